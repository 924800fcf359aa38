// The centre form, shared by the first-run set-up and the Centre tab of Settings, and the
// set-up's live preview of the brand.

import { invoke, esc, paintMark } from './lib.js';
import { onSubmit, clearErrors, showErrors, labelFields } from './ui.js';
import {
  ACCENTS, LOGO_MAX_PX, LOGO_TYPES, newDraft, previewTexts, chosenSwatch, accentFromPicker, pickerValue,
  logoRefusal, logoSize,
} from './centre-draft.js';

export { ACCENTS, LOGO_MAX_PX };

const TEXT_FIELDS = ['name', 'address', 'phone'];

function swatchHtml(colour) {
  const c = esc(colour);
  return `<button type="button" class="swatch" data-colour="${c}" title="${c}" aria-label="Colour ${c}" style="background:${c}"></button>`;
}

function formHtml(draft, submitLabel) {
  return `<form novalidate>
    <label class="field" data-f="name"><span class="label">Centre name</span>
      <input name="name" maxlength="120" autocomplete="organization" placeholder="e.g. Bright Future Tuition Centre" value="${esc(draft.name)}"></label>
    <label class="field" data-f="address"><span class="label">Address</span>
      <span class="hint">Printed on receipts and payslips.</span>
      <textarea name="address" rows="3" maxlength="300" placeholder="Building, street&#10;Town, PIN code">${esc(draft.address)}</textarea></label>
    <label class="field" data-f="phone"><span class="label">Phone</span>
      <input name="phone" type="tel" maxlength="20" placeholder="e.g. 98765 43210" value="${esc(draft.phone)}"></label>
    <div class="field" data-f="logo" role="group" aria-label="Logo"><span class="label">Logo</span>
      <span class="hint">Optional. PNG or JPEG; we shrink it for you.</span>
      <div class="logo-row">
        <div class="logo-preview"></div>
        <button type="button" class="btn" data-act="choose">Choose picture</button>
        <input type="file" name="logoFile" accept="${LOGO_TYPES.join(',')}" hidden>
        <button type="button" class="btn ghost" data-act="remove">Remove</button>
      </div></div>
    <div class="field" data-f="accent" role="group" aria-label="Colour"><span class="label">Colour</span>
      <span class="hint">Used for buttons and highlights.</span>
      <div class="swatches">${ACCENTS.map(swatchHtml).join('')}
        <span class="muted">or</span>
        <input type="color" name="accent" aria-label="Custom colour"></div></div>
    <div class="form-err" hidden></div>
    <div class="form-actions"><button type="submit" class="btn primary">${esc(submitLabel)}</button></div>
  </form>`;
}

function loadPicture(url) {
  return new Promise((resolve, reject) => {
    const picture = new Image();
    picture.onload = () => resolve(picture);
    picture.onerror = () => reject(new Error("That file couldn't be opened as a picture."));
    picture.src = url;
  });
}

// Every logo leaves here as a PNG data URL no longer than LOGO_MAX_PX on its longer side.
export async function shrinkLogo(file) {
  const refusal = logoRefusal(file);
  if (refusal) throw new Error(refusal);
  const url = URL.createObjectURL(file);
  try {
    const picture = await loadPicture(url);
    const { width, height } = logoSize(picture.naturalWidth, picture.naturalHeight);
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    canvas.getContext('2d').drawImage(picture, 0, 0, width, height);
    return canvas.toDataURL('image/png');
  } finally {
    URL.revokeObjectURL(url);
  }
}

export function centreForm(element, { centre, submitLabel, onChange = () => {}, onSaved = () => {} } = {}) {
  const draft = newDraft(centre);
  element.innerHTML = formHtml(draft, submitLabel);
  const form = element.querySelector('form');
  labelFields(form);
  const picker = form.elements.accent;
  const fileInput = form.elements.logoFile;
  const preview = form.querySelector('.logo-preview');
  const removeButton = form.querySelector('[data-act="remove"]');

  let shownLogo;
  const paintLogo = () => {
    // Repainting only on a change keeps typing smooth when the logo is a large data URL.
    if (draft.logo === shownLogo) return;
    shownLogo = draft.logo;
    preview.innerHTML = draft.logo
      ? `<img src="${esc(draft.logo)}" alt="Logo">`
      : '<span class="small muted">No logo</span>';
    removeButton.hidden = !draft.logo;
  };

  const sync = () => {
    const chosen = chosenSwatch(draft.accent);
    for (const swatch of form.querySelectorAll('.swatch')) {
      const on = swatch.dataset.colour === chosen;
      swatch.classList.toggle('on', on);
      swatch.setAttribute('aria-pressed', String(on));
    }
    picker.value = pickerValue(draft.accent);
    paintLogo();
    onChange({ ...draft });
  };

  for (const field of TEXT_FIELDS) {
    form.elements[field].addEventListener('input', event => {
      draft[field] = event.target.value;
      sync();
    });
  }
  picker.addEventListener('input', () => {
    draft.accent = accentFromPicker(picker.value);
    sync();
  });
  for (const swatch of form.querySelectorAll('.swatch')) {
    swatch.addEventListener('click', () => {
      draft.accent = swatch.dataset.colour;
      sync();
    });
  }
  removeButton.addEventListener('click', () => {
    draft.logo = null;
    sync();
  });
  form.querySelector('[data-act="choose"]').addEventListener('click', () => fileInput.click());
  fileInput.addEventListener('change', async () => {
    const file = fileInput.files[0];
    // Emptied so that choosing the same file again still fires a change.
    fileInput.value = '';
    if (!file) return;
    clearErrors(form);
    try {
      draft.logo = await shrinkLogo(file);
      sync();
    } catch (error) {
      showErrors(form, { kind: 'invalid', problems: [['logo', error.message]] });
    }
  });

  onSubmit(form, async () => {
    const answer = await invoke('save_centre', { profile: { ...draft } });
    onSaved(answer);
  });

  sync();
  form.elements.name.focus();
}

export function paintPreview(root, draft) {
  const texts = previewTexts(draft);
  for (const mark of root.querySelectorAll('[data-preview="mark"]')) paintMark(mark, draft);
  for (const name of root.querySelectorAll('[data-preview="name"]')) name.textContent = texts.name;
  for (const addr of root.querySelectorAll('[data-preview="addr"]')) addr.textContent = texts.addr;
}
