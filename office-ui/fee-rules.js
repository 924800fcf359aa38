// What the fee screens work out before they draw: the pills, the amount a payment form offers,
// which rows a tab and a search show, the Fees screen's tiles and tabs, and what a payment sends.
// No DOM here, so node can test it.

import { date, money } from './format.js';

export const MODES = { cash: 'Cash', upi: 'UPI', cheque: 'Cheque' };

const own = (table, key) => (Object.hasOwn(table, key ?? '') ? table[key] : undefined);

export function modeName(mode) {
  return own(MODES, mode) ?? String(mode ?? '');
}

// A date without its year when the year is one of this century's, as in 9 Dec.
export function shortDate(iso) {
  return date(iso).replace(/ 20\d\d$/, '');
}

// ---- pills: { style, text }

const FEE_PILLS = {
  paidInFull: () => ({ style: 'ok', text: 'Paid in full' }),
  overdue: (row) => ({ style: 'bad', text: `Overdue ${money(row.overdue)}` }),
  dueToday: (row) => ({ style: 'warn', text: `Due today ${money(row.dueNow)}` }),
  onTrack: (row) => ({ style: 'brand', text: row.nextDue ? `On track · next ${shortDate(row.nextDue)}` : 'On track' }),
};
const NO_FEE = { style: 'muted', text: 'No fee yet' };

export function feePillOf(row) {
  return own(FEE_PILLS, row?.status)?.(row) ?? NO_FEE;
}

const INSTALMENT_PILLS = {
  paid: { style: 'ok', text: 'Paid' },
  partPaid: { style: 'brand', text: 'Part paid' },
  overdue: { style: 'bad', text: 'Overdue' },
  dueToday: { style: 'warn', text: 'Due today' },
  notDue: { style: 'muted', text: 'Not due yet' },
};

export function instalmentPillOf(line) {
  return own(INSTALMENT_PILLS, line?.status) ?? INSTALMENT_PILLS.notDue;
}

// What is still owed on an overdue line that has been paid in part.
export function leftNote(line) {
  return line.status === 'overdue' && line.paid > 0 ? ` · ${money(line.amount - line.paid)} left` : '';
}

// ---- the payment form

// What is due now, else the next instalment, else whatever is left.
export function amountToOffer(row) {
  return [row.dueNow, row.nextAmount, row.balance].find((amount) => amount) ?? 0;
}

export function dueNotice(row) {
  if (!(row.dueNow > 0)) return null;
  const since = row.dueSince ? ` since ${date(row.dueSince)}` : '';
  return `${money(row.dueNow)} is due${since}.`;
}

// Cash needs no reference; the label follows the mode chosen.
const REFERENCE = {
  upi: { label: 'UPI reference', hint: 'Optional' },
  cheque: { label: 'Cheque number', hint: '' },
};

export function referenceFor(mode) {
  return own(REFERENCE, mode) ?? null;
}

// The typed amount as a number, fractions kept so that the form refuses them rather than rounding
// them away unseen; what does not read as a number is 0.
export function amountOf(text) {
  const number = Number(String(text ?? '').replace(/[,\s₹]/g, ''));
  return Number.isFinite(number) ? number : 0;
}

// Payments are whole rupees. The core's reading of its arguments would refuse a fraction in words
// meant for developers, so the form says it first, beside the amount.
export function amountProblem(amount) {
  return Number.isInteger(amount) ? null : 'Enter the amount paid.';
}

// The date box holds "" both when nothing was typed and when the typed text is no real date; the
// core reads a missing date as today, so a mistyped date goes as typed, for the core to refuse.
export function datePaid(iso, typed) {
  return iso || String(typed ?? '').trim() || null;
}

export function paymentInput(studentId, { amount, mode, reference, date: iso, typedDate }) {
  return {
    studentId,
    amount: amountOf(amount),
    mode,
    reference: mode === 'cash' || !reference ? null : reference,
    date: datePaid(iso, typedDate),
  };
}

export function paymentTiles(row) {
  return [
    { label: 'Yearly fee', value: money(row.total), smalls: [] },
    { label: 'Paid so far', value: money(row.paid), smalls: [] },
    { label: 'Balance', value: money(row.balance), smalls: [] },
  ];
}

// ---- a student's fee detail

export function detailTiles(row) {
  const smalls = [];
  if (row.discount > 0) smalls.push(`after ${money(row.discount)} discount`);
  if (row.paper > 0) smalls.push(`${money(row.paper)} was due before Quorva (paper records)`);
  if (row.opening > 0) smalls.push(`includes ${money(row.opening)} opening balance`);
  return [
    { label: row.paper > 0 ? 'To collect in Quorva' : 'Yearly fee', value: money(row.total), smalls },
    { label: 'Paid', value: money(row.paid), smalls: [] },
    { label: 'Balance', value: money(row.balance), smalls: [] },
  ];
}

export const isBehind = (row) => row.status === 'overdue' || row.status === 'dueToday';

// Which buttons a student's row (or fee detail) carries.
export function rowActions(row, readOnly) {
  return {
    remind: !readOnly && isBehind(row) && Boolean(row.parentPhone),
    pay: !readOnly && row.balance > 0,
  };
}

export function cancelText(payment) {
  return (
    `${money(payment.amount)} from ${payment.student} on ${date(paidOn(payment))}.` +
    ' The payment stays on record marked as cancelled, and the amount goes back onto the balance.'
  );
}

export function paidOn(payment) {
  return String(payment.paidAt ?? '').slice(0, 10);
}

// ---- the Fees screen

export const livePayments = (payments) => payments.filter((payment) => !payment.cancelledAt);

export function matches(row, text) {
  const wanted = String(text ?? '').trim().toLowerCase();
  if (!wanted) return true;
  return [row.name, row.parentName].some((value) => String(value ?? '').toLowerCase().includes(wanted));
}

export function rowsFor(tab, rows, text) {
  const shown = tab === 'overdue' ? rows.filter(isBehind) : rows;
  return shown.filter((row) => matches(row, text));
}

// What the student table says when it has no rows.
export function emptyText(tab, text) {
  if (String(text ?? '').trim()) return 'Nobody matches.';
  return tab === 'overdue' ? 'Nobody is behind on fees. 🎉' : 'No students in batches yet.';
}

// An archived year has no fee plans to show.
export function shownTab(tab, readOnly) {
  return readOnly && tab === 'plans' ? 'all' : tab;
}

export function tabsOf(page) {
  const count = (n) => ` (${n})`;
  const tabs = [
    { key: 'overdue', label: (page.readOnly ? 'Unpaid' : 'Overdue and due today') + count(page.students.filter(isBehind).length) },
    { key: 'all', label: `All students${count(page.students.length)}` },
    { key: 'payments', label: `Payments${count(livePayments(page.payments).length)}` },
  ];
  if (!page.readOnly) tabs.push({ key: 'plans', label: 'Fee plans' });
  return tabs;
}

export function receiptsText(n) {
  return `${n} receipt${n === 1 ? '' : 's'} · match with cash and UPI`;
}

const sumOf = (rows, field) => rows.reduce((sum, row) => sum + row[field], 0);

// Office staff take payments but never see the year's money.
export function tilesOf(page, owner) {
  const { totals, students } = page;
  const today = { label: 'Collected today', value: money(totals.collectedToday), small: receiptsText(totals.paymentsToday) };
  if (page.readOnly && owner) {
    return [
      { label: 'Collected that year', value: money(totals.collectedYear), small: '' },
      { label: 'Moved to the next year', value: money(sumOf(students, 'balance')), small: 'unpaid, now opening balances' },
    ];
  }
  if (page.readOnly) {
    const owed = students.filter((row) => row.balance > 0).length;
    return [{ label: 'Students who still owed', value: String(owed), small: 'moved to the next year' }];
  }
  if (owner) {
    return [
      { label: 'Collected this year', value: money(totals.collectedYear), small: '' },
      { label: 'Overdue', value: money(totals.overdueAmount), small: `${totals.studentsBehind} students behind` },
      today,
    ];
  }
  return [today, { label: 'Students behind', value: String(totals.studentsBehind), small: 'to follow up' }];
}

export function yearOptions(years, shownId) {
  return years.map((year) => ({
    value: String(year.id),
    label: year.current ? `${year.name} (current)` : year.name,
    selected: year.id === shownId,
  }));
}

// The current year is always asked for as null, so the screen follows it into a new year.
export function yearIdFor(id, years) {
  return years.find((year) => year.id === id)?.current ? null : id;
}

// The plans tab's line of a plan's parts, as in 15 Jun 50% · 1 Oct 50%.
export function partsText(parts) {
  return (parts ?? []).map((part) => `${shortDate(part.due)} ${part.percent}%`).join(' · ');
}

// ---- optional modules

// A module loaded once, when first needed. While it is missing the caller gets null and draws
// without it, and onFail hears why only the first time.
export function optionalModule(load, onFail) {
  let pending = null;
  return () => {
    pending ??= load().catch((error) => {
      onFail(error);
      return null;
    });
    return pending;
  };
}
