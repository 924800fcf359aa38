// The WhatsApp buttons' own rules: the button's HTML, its key, which earlier opening marks it, and
// the texts of a marked button. No DOM here, so node can test it.

import { esc } from './lib.js';
import { LANGS, time } from './format.js';

const LABELS = { absent: 'WhatsApp', fee: 'Remind' };

const CHAT_ICON =
  '<svg viewBox="0 0 24 24" width="14" height="14" fill="none" stroke="currentColor" stroke-width="2" ' +
  'stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">' +
  '<path d="M20.5 11.6a8.4 8.4 0 0 1-12.4 7.4L3.5 20.5l1.5-4.4a8.4 8.4 0 1 1 15.5-4.5z"/>' +
  '<path d="M9 8.8c.3 2.7 2.4 5 5.2 5.6l1.2-1.3 2 1"/></svg>';

const attr = (name, value) => ` ${name}="${esc(value)}"`;

// One button; s carries the student (studentId, else id), msgLang and parentName.
export function waButtons(kind, s, opts = {}) {
  const studentId = s.studentId ?? s.id;
  const batch = opts.batchId != null ? attr('data-batch', opts.batchId) : '';
  const day = opts.date ? attr('data-date', opts.date) : '';
  const title = `Opens WhatsApp with the message typed for ${s.parentName || 'the parent'}`;
  const attrs = [
    attr('data-wa', kind),
    attr('data-student', studentId),
    batch,
    day,
    attr('data-lang', s.msgLang ?? ''),
    attr('title', title),
  ].join('');
  return `<button type="button" class="wa-btn"${attrs}>${CHAT_ICON}<span class="wa-t">${esc(baseLabel(kind))}</span><span class="wa-lang"></span></button>`;
}

export function waKey(kind, studentId, batchId) {
  return `${kind}:${studentId}:${kind === 'absent' ? batchId ?? '' : ''}`;
}

// data is a button's dataset: wa, student, batch, date, lang.
export const buttonKey = (data) => waKey(data.wa, data.student, data.batch);

// Each key holds its newest opening; the list comes oldest first.
export function openedMap(sent) {
  const opened = new Map();
  for (const message of sent) opened.set(waKey(message.kind, message.studentId, message.batchId), message);
  return opened;
}

// The opening that marks a button: any of the period for a fee, the class's own date for an absence.
export function markOf(data, opened) {
  const opening = opened.get(buttonKey(data));
  if (!opening) return null;
  return data.wa === 'fee' || opening.date === data.date ? opening : null;
}

export function waClock(at) {
  return time(String(at ?? '').slice(11, 16));
}

export function langOf(data, setup) {
  return data.lang || setup.defaultLang;
}

export const baseLabel = (kind) => LABELS[kind] ?? kind;

export function spokenLabel(label, lang) {
  return `${label} in ${LANGS[lang] ?? lang}`;
}

export function sentLabel(at) {
  return `Sent ${waClock(at)}`;
}

export function sentTitle(at, by) {
  return `Opened in WhatsApp at ${waClock(at)}${by ? ` by ${by}` : ''}. Click to open it again.`;
}

export function openInput(data) {
  return {
    kind: data.wa,
    studentId: Number(data.student),
    batchId: data.batch ? Number(data.batch) : null,
    date: data.date || null,
  };
}

export const OPENED_TOAST = 'WhatsApp opened with the message typed. Press Send there.';

// ---- the Settings tab

export const FILL_INS = ['parent', 'student', 'batch', 'time', 'date', 'amount', 'due', 'year', 'centre'];

export const KINDS = [
  { kind: 'absent', title: 'Absent from class' },
  { kind: 'fee', title: 'Fee reminder' },
];

// Sample details for the previews; the centre's own name when it has one.
export function sampleFill(centreName) {
  return {
    parent: 'Lakshmi Nair',
    student: 'Arjun Nair',
    batch: 'Class 10 · Maths',
    time: '4:00 PM',
    date: '9 Dec 2026',
    amount: '₹3,500',
    due: '5 Dec 2026',
    year: '2026-27',
    centre: centreName || 'Your centre',
  };
}

// The text with each braced fill-in name replaced by its sample, in one pass: a sample is never
// replaced again, and a braced word that is no fill-in stays as typed.
export function preview(text, fill) {
  return String(text ?? '').replace(/\{([^{}]*)\}/g, (braced, name) =>
    Object.hasOwn(fill, name) && FILL_INS.includes(name) ? fill[name] : braced,
  );
}

// The six boxes of the form as templates, in the order drawn, bodies as typed.
export function templatesOf(bodyOf) {
  return KINDS.flatMap(({ kind }) => Object.keys(LANGS).map((lang) => ({ kind, lang, body: bodyOf(`${kind}.${lang}`) })));
}
