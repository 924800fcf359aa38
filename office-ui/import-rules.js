// The wording of the Import screen, kept free of the DOM so that node can test it.

import { date } from './format.js';

// In the order a centre should import them.
export const KINDS = [
  {
    kind: 'teachers',
    title: 'Teachers',
    what: 'teachers',
    text: 'Name, phone, subjects and pay. Imported teachers have no PIN yet: set one for each on the Staff screen. Then add your batches on the Batches screen.',
  },
  {
    kind: 'students',
    title: 'Students',
    what: 'students',
    text: "Name, class, admission date, parent's phone and, if you like, their batch numbers (add the batches first).",
  },
  {
    kind: 'balances',
    title: 'Opening balances',
    what: 'opening balances',
    text: "What each student still owed, and each teacher's unpaid advance, on a cut-off date. Import students and teachers first.",
  },
];

export const ACCEPTED_FILES = '.xlsx,.xls,.csv,.ods';

export function kindOf(kind) {
  return KINDS.find((card) => card.kind === kind);
}

// "teachers" for many, "teacher" for one.
export function whatFor(what, count) {
  return count === 1 ? what.replace(/s$/, '') : what;
}

// An invalid error reads as its messages joined; any other as its message or itself.
export function errText(error) {
  if (error?.kind === 'invalid' && Array.isArray(error.problems)) {
    return error.problems.map(([, message]) => message).join(' ');
  }
  return String(error?.message ?? error);
}

// The file name at the end of a saved path, whichever separator the system used.
export function templateToast(path) {
  const file = String(path).split(/[\\/]/).pop();
  return `Template saved: ${file} in Downloads`;
}

// The cut-off field's value, or null when it is empty or no real date.
export function cutoffOf(value) {
  return /^\d{4}-\d{2}-\d{2}$/.test(String(value ?? '')) ? value : null;
}

// The notice above the preview: its tone, the bold part and the plain part after it.
export function notice(preview, cutoff) {
  const n = preview.rows.length;
  if (preview.bad > 0) {
    return {
      tone: 'bad',
      bold: n === 1 ? `${preview.bad} of 1 row has problems.` : `${preview.bad} of ${n} rows have problems.`,
      rest: ' Fix them in the file (the red cells), save it, and upload it again. Nothing is imported until every row is right.',
    };
  }
  return {
    tone: 'ok',
    bold: n === 1 ? 'All 1 row is ready to import.' : `All ${n} rows are ready to import.`,
    rest: cutoff ? ` Cut-off date: ${date(cutoff)}.` : '',
  };
}

export function importButton(preview, what) {
  const good = preview.rows.length - preview.bad;
  return `Import ${good} ${whatFor(what, good)}`;
}

export function importedToast(kind, count) {
  const card = kindOf(kind);
  const advice = kind === 'students' ? ' If this year\'s fees were partly paid on paper, import opening balances next.' : '';
  return `Imported ${count} ${whatFor(card.what, count)}.${advice}`;
}

// A row's problems, those of the whole row first and then in column order, each with the title
// of its column (null for a key that is no column); empty when the row has none.
export function rowMessages(row, columns) {
  const errors = row.errors ?? {};
  const titled = [];
  if ('row' in errors) titled.push({ title: null, message: errors.row });
  for (const column of columns) {
    if (column.key in errors) titled.push({ title: column.title, message: errors[column.key] });
  }
  const known = new Set(['row', ...columns.map((column) => column.key)]);
  for (const [key, message] of Object.entries(errors)) {
    if (!known.has(key)) titled.push({ title: null, message });
  }
  return titled;
}
