// The centre form's draft and the rules around it; no DOM here, so node can test it.

import { DEFAULT_ACCENT } from './lib.js';

// Every swatch keeps enough contrast with white text on buttons.
export const ACCENTS = ['#3D3BF3', '#1E3A8A', '#0F766E', '#15803D', '#B45309', '#B91C1C', '#9F1239', '#7E22CE'];

export const LOGO_MAX_PX = 256;
export const LOGO_TYPES = ['image/png', 'image/jpeg', 'image/webp', 'image/svg+xml'];
const LOGO_MAX_BYTES = 8 * 1024 * 1024;

const FIELDS = ['name', 'address', 'phone', 'accent', 'logo'];

export function newDraft(centre) {
  const draft = { name: '', address: '', phone: '', accent: DEFAULT_ACCENT, logo: null };
  for (const field of FIELDS) {
    if (centre && centre[field] != null) draft[field] = centre[field];
  }
  return draft;
}

// The texts of the set-up's miniatures.
export function previewTexts(draft) {
  const lines = [draft.address, draft.phone].map(text => String(text ?? '').trim()).filter(Boolean);
  return {
    name: String(draft.name ?? '').trim() || "Your centre's name",
    addr: lines.join('\n') || 'Address and phone',
  };
}

// The swatch that shows as chosen for an accent, or null for a custom colour.
export function chosenSwatch(accent) {
  const upper = String(accent ?? '').toUpperCase();
  return ACCENTS.find(colour => colour === upper) ?? null;
}

// The colour input speaks lower case; the core stores upper case.
export function accentFromPicker(value) {
  return String(value).toUpperCase();
}

export function pickerValue(accent) {
  return String(accent ?? '').toLowerCase();
}

// Why a chosen file cannot become a logo, or null when it may be tried.
export function logoRefusal(file) {
  if (!LOGO_TYPES.includes(file.type)) return 'Choose a PNG or JPEG picture.';
  if (file.size > LOGO_MAX_BYTES) return 'That picture is over 8 MB. Choose a smaller one.';
  return null;
}

// Logos are only ever made smaller. A drawing without a size counts as LOGO_MAX_PX on that side.
export function logoSize(naturalWidth, naturalHeight) {
  const width = naturalWidth || LOGO_MAX_PX;
  const height = naturalHeight || LOGO_MAX_PX;
  const scale = Math.min(1, LOGO_MAX_PX / Math.max(width, height));
  // A very thin picture must not shrink to a side of 0: that canvas gives no picture at all.
  return {
    width: Math.max(1, Math.round(width * scale)),
    height: Math.max(1, Math.round(height * scale)),
  };
}
