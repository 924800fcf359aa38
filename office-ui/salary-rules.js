// The Salary screen's and the check-in tab's rules, free of the DOM so that node can test them.

import { date, money } from './format.js';

export const PAY = { per_class: 'Per class', per_hour: 'Per hour', monthly: 'Monthly' };
const RATE_UNIT = { per_hour: ' an hour', per_class: ' a class' };
const MINUS = '\u2212';
const DASH = '—';

const MONTH_NAME = new Intl.DateTimeFormat('en-IN', { month: 'long', year: 'numeric', timeZone: 'UTC' });

// "2026-06" as "June 2026".
export function monthName(month) {
  const [year, number] = String(month).split('-').map(Number);
  return MONTH_NAME.format(new Date(Date.UTC(year, number - 1, 1)));
}

// The month `by` months away, as "YYYY-MM".
export function shift(month, by) {
  const [year, number] = String(month).split('-').map(Number);
  const moved = new Date(Date.UTC(year, number - 1 + by, 1));
  return `${moved.getUTCFullYear()}-${String(moved.getUTCMonth() + 1).padStart(2, '0')}`;
}

export const lineKey = (line) => `${line.kind}:${line.id}`;

// A line counts on the tiles when it pays something or is paid.
const isLive = (line) => line.gross !== 0 || line.paid !== null;

export function tilesOf(page) {
  const live = page.lines.filter(isLive);
  const total = live.reduce((sum, line) => sum + line.net, 0);
  const paid = live.filter((line) => line.paid).reduce((sum, line) => sum + line.net, 0);
  const unpaid = live.filter((line) => !line.paid && line.gross > 0).length;
  const given = page.advances.reduce((sum, advance) => sum + advance.amount, 0);
  return [
    { label: 'Total salary', value: money(total), small: `${live.length} people` },
    { label: 'Paid', value: money(paid) },
    { label: 'Still to pay', value: money(total - paid), small: `${unpaid} unpaid`, bad: total - paid !== 0 },
    { label: 'Advances given this month', value: money(given) },
  ];
}

// The month after is offered only up to the current month.
export const canGoForward = (page) => page.month < page.thisMonth;

export function payLine(line) {
  return `${PAY[line.payType] ?? line.payType} · ${money(line.rate)}${RATE_UNIT[line.payType] ?? ''}`;
}

// The deductions cell: the sum (or a dash) and the small lines below it.
export function deductionsOf(line) {
  const sum = line.leaveDeduction + line.advances;
  const notes = [];
  if (line.leaveDeduction !== 0) notes.push({ text: `leave ${money(line.leaveDeduction)}` });
  if (line.advances !== 0) notes.push({ text: `advance ${money(line.advances)}` });
  if (line.advanceLeft !== 0) notes.push({ text: `${money(line.advanceLeft)} advance carried over`, bad: true });
  return { text: sum !== 0 ? `${MINUS} ${money(sum)}` : DASH, notes };
}

// The buttons of a line, in order.
export function lineActions(line, page) {
  const actions = [];
  if (line.payType === 'monthly' && !line.paid)
    actions.push({ act: 'leave', label: line.leaveDays > 0 ? `Leave (${line.leaveDays})` : 'Leave' });
  actions.push({ act: 'payslip', label: 'Payslip' });
  if (line.paid) {
    const day = line.paid.paidAt.slice(0, 10);
    actions.push({ act: 'paid', label: `Paid ${date(day, true)}`, title: `Paid ${date(day)}` });
    actions.push({ act: 'undo', label: 'Undo', title: 'Marked paid by mistake?' });
  } else if (line.gross > 0 && page.month <= page.thisMonth) {
    actions.push({ act: 'pay', label: 'Mark paid' });
  }
  return actions;
}

// A day of leave costs a 26th of the month's pay, to the nearest rupee (halves up).
export const perDay = (rate) => Math.floor((rate + 13) / 26);

export const firstName = (name) => String(name).split(' ')[0];

// The leave calendar: empty cells for the weekdays before the 1st (Sunday first), then the days.
export function calendarOf(month, marked) {
  const [year, number] = month.split('-').map(Number);
  const offset = new Date(Date.UTC(year, number - 1, 1)).getUTCDay();
  const length = new Date(Date.UTC(year, number, 0)).getUTCDate();
  const chosen = new Set(marked);
  const days = Array.from({ length }, (_, i) => {
    const iso = `${month}-${String(i + 1).padStart(2, '0')}`;
    return { day: i + 1, iso, marked: chosen.has(iso) };
  });
  return { offset, days };
}

// The advance form's date: today when it lies in the month shown, else the month's first day.
export const advanceDateFor = (month, today) => (today.startsWith(`${month}-`) ? today : `${month}-01`);

// The advance form's person key split into its kind and id; nothing chosen gives null and 0.
export function personOf(key) {
  if (!key) return { kind: null, id: 0 };
  const [kind, id] = key.split(':');
  return { kind, id: Number(id) };
}

// The payslip's sum table rows, in order.
export function payslipRows(line) {
  const rows = [{ label: 'Gross pay', value: money(line.gross) }];
  if (line.leaveDeduction !== 0)
    rows.push({
      label: `Unpaid leave (${line.leaveDays} ${line.leaveDays === 1 ? 'day' : 'days'})`,
      value: `${MINUS} ${money(line.leaveDeduction)}`,
    });
  if (line.advances !== 0) rows.push({ label: 'Advance recovered', value: `${MINUS} ${money(line.advances)}` });
  return rows;
}

export const payslipPaidText = (line) => (line.paid ? `Paid on ${date(line.paid.paidAt.slice(0, 10))}` : 'Not yet paid');

// ---- the check-in tab

// The current month and the eleven before it, newest first.
export function checkinMonths(thisMonth) {
  return Array.from({ length: 12 }, (_, i) => shift(thisMonth, -i));
}

// Minutes at work as "7h 05m", or a dash for none.
export function hours(minutes) {
  if (!minutes) return DASH;
  return `${Math.floor(minutes / 60)}h ${String(minutes % 60).padStart(2, '0')}m`;
}

export function forgotText(count) {
  if (!count) return DASH;
  return `${count} ${count === 1 ? 'day' : 'days'}`;
}

export const isIn = (person) => Boolean(person.checkIn) && !person.checkOut;

// A person's entry in the name list: disabled without a PIN or with a locked one.
export function personOption(person) {
  const base = `${person.name} · ${person.role}`;
  if (!person.hasPin) return { label: `${base} (no PIN)`, disabled: true };
  if (person.pinLocked) return { label: `${base} (PIN locked)`, disabled: true };
  return { label: base, disabled: false };
}

// The first person who may be chosen, or -1.
export const firstEnabled = (people) => people.findIndex((person) => !personOption(person).disabled);

// Where today stands for a person: the text and its pill class.
export function todayStatus(person, time) {
  if (person.pinLocked) return { text: 'PIN locked', cls: 'bad' };
  if (isIn(person)) return { text: `In since ${time(person.checkIn.slice(11, 16))}`, cls: 'ok' };
  if (person.checkIn)
    return { text: `${time(person.checkIn.slice(11, 16))} – ${time(person.checkOut.slice(11, 16))}`, cls: 'muted' };
  return { text: 'Not in yet', cls: '' };
}
