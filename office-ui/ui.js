// Formats, dialogs, form wiring, date boxes and the photo picker that every screen uses.

import { holdFocus } from './dialog-focus.js';
import { esc, initials } from './lib.js';
import {
  PHOTO_SIDE,
  blankToNull,
  centredSquare,
  errorBoxText,
  errorText,
  isoToTyped,
  numbersKept,
  photoFileProblem,
  problemTarget,
  toWhole,
  typedToIso,
} from './format.js';

export {
  DAYS,
  DAYS_LONG,
  LANGS,
  MONTHS,
  STATUS,
  date,
  days,
  money,
  phone,
  split,
  time,
} from './format.js';

// A value that reads wrong when broken over lines (a phone number, an amount, a time, a date),
// escaped and kept on one line.
export function oneLine(text) {
  return `<span class="nowrap">${esc(text)}</span>`;
}

// A phrase kept whole where its line holds it, and wrapped between its words where it is longer;
// a number in it stays with the word before it.
export function phrase(text) {
  return `<span class="phrase">${esc(numbersKept(text))}</span>`;
}

// The whole page given over to one failure that nothing on it can get past: a heading and the text.
export function failurePage(heading, error) {
  const block = document.createElement('div');
  block.className = 'failure';
  const title = document.createElement('h1');
  title.textContent = heading;
  const detail = document.createElement('p');
  detail.className = 'muted';
  detail.textContent = errorText(error);
  block.append(title, detail);
  document.body.replaceChildren(block);
}

export function avatar(person, size = 36) {
  const box = `width:${size}px;height:${size}px`;
  if (person?.photo) return `<img class="avatar" src="${esc(person.photo)}" alt="" style="${box}">`;
  const font = `font-size:${Math.round(size * 0.36)}px`;
  return `<span class="avatar" style="${box};${font}">${esc(initials(person?.name))}</span>`;
}

// ---- dialogs

const FIRST_FIELD = 'input:not([type="hidden"]):not([type="file"]):not([type="date"]), select, textarea';
let dialogCount = 0;

export function modal({ title, body, wide, onClose }) {
  const headingId = `modal-title-${++dialogCount}`;
  const wrap = document.createElement('div');
  wrap.className = 'modal-wrap';
  wrap.innerHTML = `<div class="modal${wide ? ' wide' : ''}" role="dialog" aria-modal="true" aria-labelledby="${headingId}">
    <div class="modal-h"><h2 id="${headingId}">${esc(title)}</h2>
      <button type="button" class="modal-x" aria-label="Close">×</button></div>
    <div class="modal-b">${body ?? ''}</div></div>`;
  const el = wrap.firstElementChild;
  const releaseFocus = holdFocus(el);
  let closed = false;

  function close() {
    if (closed) return;
    closed = true;
    wrap.remove();
    document.removeEventListener('keydown', onKey);
    releaseFocus();
    onClose?.();
  }
  function onKey(event) {
    if (event.key !== 'Escape') return;
    // The sign-in gate removes dialogs without closing them; such a dialog is gone for good.
    if (!wrap.isConnected) {
      closed = true;
      document.removeEventListener('keydown', onKey);
      return;
    }
    close();
  }

  el.querySelector('.modal-x').addEventListener('click', close);
  wrap.addEventListener('mousedown', (event) => {
    if (event.target === wrap) close();
  });
  document.addEventListener('keydown', onKey);
  document.body.append(wrap);
  dateFields(wrap);
  labelFields(wrap);
  // A dialog without a field to type in (one that only reads) takes the focus itself.
  (el.querySelector(`:is(${FIRST_FIELD}):not(:disabled)`) ?? el).focus();
  return { el, close };
}

// ---- forms

const SUBMIT = 'button[type="submit"], input[type="submit"], button:not([type])';
// A field with a problem is marked with a class of its own, so that clearing the problems never
// touches the red of a pill or a total that a screen drew for its own reasons.
const FIELD_ERROR = 'has-error';
const BAD_INPUT = ['input', 'select', 'textarea']
  .map((tag) => `.${FIELD_ERROR} ${tag}:not([type="hidden"]):not([type="file"]):not([data-date-field])`)
  .join(', ');

// One save at a time: a submit while the form's save is on its way is dropped, whatever sent it.
export function onSubmit(form, save) {
  let saving = false;
  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    if (saving) return;
    saving = true;
    clearErrors(form);
    const button = form.querySelector(SUBMIT);
    if (button) button.disabled = true;
    try {
      await save(form);
    } catch (error) {
      showErrors(form, error);
    } finally {
      saving = false;
      if (button) button.disabled = false;
    }
  });
}

// Whether a problem is shown at the element (or one around it).
export function hasFieldError(element) {
  return element.closest(`.${FIELD_ERROR}`) !== null;
}

export function clearErrors(form) {
  form.querySelectorAll('.err').forEach((note) => note.remove());
  form.querySelectorAll(`.${FIELD_ERROR}`).forEach((element) => element.classList.remove(FIELD_ERROR));
  const box = form.querySelector('.form-err');
  if (box) box.hidden = true;
}

function errorBox(form) {
  const existing = form.querySelector('.form-err');
  if (existing) return existing;
  const box = document.createElement('div');
  box.className = 'form-err';
  box.setAttribute('role', 'alert');
  box.hidden = true;
  const actions = form.querySelector('.form-actions');
  if (actions) actions.before(box);
  else form.append(box);
  return box;
}

function addFormError(form, message) {
  const box = errorBox(form);
  box.textContent = errorBoxText(box.textContent, box.hidden, message);
  box.hidden = false;
}

function markedElement(form, field) {
  return form.querySelector(`[data-f="${CSS.escape(field)}"]`);
}

function errNote(message) {
  const note = document.createElement('div');
  note.className = 'err';
  note.textContent = message;
  return note;
}

export function showErrors(form, error) {
  if (error?.kind !== 'invalid') {
    addFormError(form, errorText(error));
    return;
  }
  for (const [field, message] of error.problems ?? []) {
    const target = problemTarget(field, (name) => markedElement(form, name) !== null);
    if (target === null) {
      addFormError(form, message);
      continue;
    }
    const holder = markedElement(form, target);
    holder.classList.add(FIELD_ERROR);
    holder.append(errNote(message));
  }
  const firstBad = form.querySelector(`.${FIELD_ERROR}`);
  if (!firstBad) return;
  firstBad.scrollIntoView({ block: 'nearest' });
  form.querySelector(BAD_INPUT)?.focus();
}

// ---- labels and hints: a field's control is named by its label's text alone (never by the hint
// or a problem shown inside the same label) and described by the hint.

const LABELLED_CONTROL = 'input:not([type="hidden"]):not([type="file"]):not([type="date"]), select, textarea';
const GROUP = '[role="group"], [role="radiogroup"]';
let labelCount = 0;

const idOf = (element) => {
  element.id ||= `field-text-${++labelCount}`;
  return element.id;
};

// Run after dateFields, so that a date's control is the box the user types in.
export function labelFields(root) {
  for (const field of root.querySelectorAll('.field:not([data-labelled])')) {
    const group = field.matches(GROUP);
    const control = group ? field : field.querySelector(LABELLED_CONTROL);
    if (!control) continue;
    field.dataset.labelled = 'done';
    const label = field.querySelector(':scope > .label');
    if (label && !group && field.tagName === 'LABEL') control.setAttribute('aria-labelledby', idOf(label));
    const hint = field.querySelector(':scope > .hint');
    if (hint) control.setAttribute('aria-describedby', idOf(hint));
  }
}

// An owner's form shown to someone who may only read it: nothing can change, and no example
// text stands in an empty box where it could pass for stored data.
export function readOnlyFields(root) {
  for (const control of root.querySelectorAll('input, select, textarea')) {
    control.disabled = true;
    control.removeAttribute('placeholder');
  }
  for (const button of root.querySelectorAll('.date-field .cal')) button.disabled = true;
}

function namedInput(form, name) {
  return form.elements.namedItem(name);
}

export function val(form, name) {
  const input = namedInput(form, name);
  return input ? blankToNull(input.value) : null;
}

export function num(form, name) {
  return toWhole(namedInput(form, name)?.value);
}

// ---- date boxes: the web view's own date input follows the Windows region and often shows
// the month first, which office staff misread; they type DD/MM/YYYY instead.

const CALENDAR_ICON =
  '<svg viewBox="0 0 24 24" width="16" height="16" fill="none" stroke="currentColor" stroke-width="1.8" ' +
  'stroke-linecap="round" stroke-linejoin="round" aria-hidden="true"><rect x="3.5" y="5" width="17" height="15" rx="2"/>' +
  '<path d="M3.5 10h17M8 3v4M16 3v4"/></svg>';

export function dateFields(root) {
  for (const input of root.querySelectorAll('input[type="date"]')) {
    if (input.dataset.dateField) continue;
    input.dataset.dateField = 'done';
    wrapDateInput(input);
  }
}

function wrapDateInput(input) {
  const box = document.createElement('span');
  box.className = 'date-field';
  box.innerHTML =
    '<input type="text" placeholder="DD/MM/YYYY" inputmode="numeric" autocomplete="off" spellcheck="false">' +
    `<button type="button" class="cal" title="Pick a date" aria-label="Pick a date">${CALENDAR_ICON}</button>`;
  input.replaceWith(box);
  box.append(input);
  input.tabIndex = -1;
  input.setAttribute('aria-hidden', 'true');

  const text = box.querySelector('input');
  const calendar = box.querySelector('.cal');
  text.disabled = input.disabled;
  text.readOnly = input.readOnly;
  calendar.disabled = input.disabled || input.readOnly;

  let typing = false;
  const show = () => {
    text.value = isoToTyped(input.value);
  };
  show();

  text.addEventListener('input', () => {
    input.value = typedToIso(text.value);
    typing = true;
    input.dispatchEvent(new Event('input', { bubbles: true }));
    typing = false;
  });
  text.addEventListener('blur', () => {
    if (input.value) show();
  });
  const picked = () => {
    if (!typing) show();
  };
  input.addEventListener('input', picked);
  input.addEventListener('change', picked);
  calendar.addEventListener('click', () => {
    try {
      input.showPicker?.();
    } catch {
      // Not every web view lets a script open the picker; typing still works.
    }
  });
}

// ---- photo picker

export function photoPicker(box, initial, name) {
  let photo = initial || null;
  box.innerHTML = `<div class="photo-pick">
    <div class="photo"></div>
    <div class="photo-row">
      <button type="button" class="btn small choose">Choose photo</button>
      <input type="file" accept="image/*" hidden>
      <button type="button" class="btn small ghost remove">Remove</button>
    </div></div>`;
  const place = box.querySelector('.photo');
  const chooser = box.querySelector('input[type="file"]');
  const remove = box.querySelector('.remove');

  function repaint() {
    place.innerHTML = photo ? `<img src="${esc(photo)}" alt="">` : esc(initials(name()));
    remove.hidden = !photo;
  }

  box.querySelector('.choose').addEventListener('click', () => chooser.click());
  chooser.addEventListener('change', async () => {
    const file = chooser.files[0];
    chooser.value = '';
    if (!file) return;
    try {
      photo = await fileToPhoto(file);
      repaint();
    } catch (error) {
      box.append(errNote(errorText(error)));
    }
  });
  remove.addEventListener('click', () => {
    photo = null;
    repaint();
  });
  repaint();
  return { get: () => photo, repaint };
}

function loadPicture(file) {
  const url = URL.createObjectURL(file);
  return new Promise((resolve, reject) => {
    const picture = new Image();
    picture.onload = () => resolve(picture);
    picture.onerror = () => reject(new Error("That file couldn't be opened as a picture."));
    picture.src = url;
  }).finally(() => URL.revokeObjectURL(url));
}

export async function fileToPhoto(file) {
  const problem = photoFileProblem(file);
  if (problem) throw new Error(problem);
  const picture = await loadPicture(file);
  const { x, y, side } = centredSquare(picture.naturalWidth, picture.naturalHeight);
  const canvas = document.createElement('canvas');
  canvas.width = PHOTO_SIDE;
  canvas.height = PHOTO_SIDE;
  const context = canvas.getContext('2d');
  // Transparent parts of a PNG would turn black in a JPEG.
  context.fillStyle = '#fff';
  context.fillRect(0, 0, PHOTO_SIDE, PHOTO_SIDE);
  context.drawImage(picture, x, y, side, side, 0, 0, PHOTO_SIDE, PHOTO_SIDE);
  return canvas.toDataURL('image/jpeg', 0.85);
}
