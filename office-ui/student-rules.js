// What the Students screen works out before it draws: filters, the form's batch list and fee
// preview, the profile's facts and the attendance sums. No DOM here, so node can test it.

import { LANGS, MONTHS, date, money, phone } from './format.js';

export const BLOOD = ['A+', 'A-', 'B+', 'B-', 'AB+', 'AB-', 'O+', 'O-'];

// Below this share of classes attended a percentage shows in red.
export const LOW_ATTENDANCE = 75;

// Class 9 before class 10: numbers inside the texts compare by value.
const CLASS_ORDER = new Intl.Collator('en', { numeric: true });

const distinct = (values) => [...new Set(values)];

export function classChoices(batches) {
  return distinct(batches.map((batch) => batch.class)).sort(CLASS_ORDER.compare);
}

// The form's suggestions keep the batches' own order.
export function classSuggestions(batches) {
  return distinct(batches.map((batch) => batch.class));
}

export function countText(n) {
  return `${n} student${n === 1 ? '' : 's'}`;
}

// A blank search text lists everyone in the core, so it does not count as a filter here either.
export function isFiltered(q) {
  return String(q.text ?? '').trim() !== '' || Boolean(q.class) || q.batchId != null;
}

// Which of the list area's four drawings applies, in the order they are tried.
export function listCase(batches, rows, q) {
  if (!batches.length) return 'noBatch';
  if (rows.length) return 'rows';
  return isFiltered(q) ? 'noMatch' : 'noStudents';
}

const isCurrent = (membership) => !membership.leftOn;

export function currentBatchIds(student) {
  return new Set((student?.batches ?? []).filter(isCurrent).map((membership) => membership.id));
}

// A batch is priced at the fee its membership keeps, current or left earlier, because a save that
// puts the student back in a batch keeps the first fee; a batch never joined costs its fee now.
export function batchFee(batch, student) {
  const membership = (student?.batches ?? []).find((m) => m.id === batch.id);
  return membership ? membership.fee : batch.yearlyFee;
}

export function isFull(batch, student) {
  if (batch.capacity == null) return false;
  return batch.students >= batch.capacity && !currentBatchIds(student).has(batch.id);
}

const sameClass = (a, b) => String(a).trim().toLowerCase() === String(b).trim().toLowerCase();

// Ticked batches always stay in view, whatever the class box says.
export function offeredBatches(batches, ticked, typedClass) {
  const wanted = String(typedClass ?? '').trim();
  return batches.filter(
    (batch) => ticked.has(batch.id) || (batch.status !== 'ended' && (wanted === '' || sameClass(batch.class, wanted))),
  );
}

export function noBatchesText(typedClass) {
  return String(typedClass ?? '').trim() ? 'No batches for this class yet.' : 'Enter the class to see its batches.';
}

// { message } with nothing ticked; otherwise the yearly fee and, with a discount, how it was reached.
export function feePreview(fees, discount) {
  if (!fees.length) return { message: 'Choose at least one batch to see the yearly fee.' };
  const sum = fees.reduce((total, fee) => total + fee, 0);
  const off = Math.max(0, discount);
  return {
    yearly: money(Math.max(0, sum - off)),
    detail: off > 0 ? `(${money(sum)} − ${money(off)} discount)` : '',
  };
}

// The profile's left column: a label and its lines of text.
export function profileFacts(student) {
  const orDash = (value) => (value ? [value] : ['—']);
  return [
    { label: 'Class', lines: [student.class] },
    { label: 'Admission', lines: [date(student.admissionDate)] },
    { label: 'Parent / guardian', lines: [student.parentName, phone(student.parentPhone)].filter(Boolean) },
    { label: "Student's mobile", lines: orDash(phone(student.mobile)) },
    { label: 'Address', lines: student.address ? student.address.split('\n') : ['—'] },
    { label: 'Blood group', lines: orDash(student.bloodGroup) },
    { label: 'WhatsApp language', lines: [LANGS[student.msgLang] ?? 'Centre default'] },
  ];
}

export function currentMemberships(student) {
  return student.batches.filter(isCurrent);
}

export function leftLine(student) {
  const left = student.batches.filter((membership) => !isCurrent(membership));
  if (!left.length) return '';
  return `Left: ${left.map((m) => `${m.code} ${date(m.leftOn, true)}`).join(', ')}`;
}

// The words after the fee pill; an overdue student is not told of the next instalment.
export function feeLine(summary) {
  if (!(summary.total > 0)) return '';
  const paid = `Paid ${money(summary.paid)} · ${money(summary.balance)} balance`;
  const next =
    summary.nextDue && summary.status !== 'overdue'
      ? ` · next ${money(summary.nextAmount)} on ${date(summary.nextDue, true)}`
      : '';
  return paid + next;
}

export function feeButtons(summary, paymentCount) {
  return {
    details: summary.total > 0 || paymentCount > 0,
    pay: summary.balance > 0,
  };
}

// Half a per cent goes up, as Math.round does for positive numbers.
export function percentOf(present, held) {
  return Math.round((present * 100) / held);
}

export function attendanceSummary(months) {
  const present = months.reduce((sum, month) => sum + month.present, 0);
  const held = months.reduce((sum, month) => sum + month.held, 0);
  return { present, held, percent: held ? percentOf(present, held) : null };
}

export function monthName(month) {
  return MONTHS[Number(String(month).slice(5, 7)) - 1] ?? String(month);
}

export function isLow(percent) {
  return percent < LOW_ATTENDANCE;
}
