import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  advanceDateFor,
  calendarOf,
  canGoForward,
  checkinMonths,
  deductionsOf,
  firstEnabled,
  forgotText,
  hours,
  lineActions,
  monthName,
  payLine,
  payslipPaidText,
  payslipRows,
  perDay,
  personOf,
  personOption,
  shift,
  tilesOf,
  todayStatus,
} from '../salary-rules.js';
import { time } from '../format.js';

// A SalaryLine as the core sends it, with the fields a case changes.
const line = (fields = {}) => ({
  kind: 'teacher',
  id: 1,
  name: 'Meera Nair',
  title: 'Teacher · Maths',
  payType: 'monthly',
  rate: 15000,
  classes: 0,
  minutes: 0,
  leaveDays: 0,
  basis: 'Monthly',
  gross: 15000,
  leaveDeduction: 0,
  advances: 0,
  net: 15000,
  advanceLeft: 0,
  paid: null,
  ...fields,
});
const page = (lines, advances = [], month = '2026-06', thisMonth = '2026-06') => ({ month, thisMonth, lines, advances });

test('month names and moves cross the year', () => {
  assert.equal(monthName('2026-06'), 'June 2026');
  assert.equal(monthName('2026-12'), 'December 2026');
  assert.equal(shift('2026-01', -1), '2025-12');
  assert.equal(shift('2026-12', 1), '2027-01');
  assert.deepEqual(checkinMonths('2026-02').slice(0, 3), ['2026-02', '2026-01', '2025-12']);
  assert.equal(checkinMonths('2026-02').length, 12);
});

test('tiles count live lines: gross above 0 or paid, net 0 when paid still counts', () => {
  const lines = [
    line({ net: 12000 }),
    line({ id: 2, gross: 0, net: 0 }), // no classes: listed, counted nowhere
    line({ id: 3, net: 0, paid: { id: 9, paidAt: '2026-06-30T10:00:00' } }),
    line({ id: 4, net: 8000, paid: { id: 10, paidAt: '2026-06-30T10:00:00' } }),
  ];
  const tiles = tilesOf(page(lines, [{ amount: 500 }, { amount: 1500 }]));
  assert.deepEqual(
    tiles.map((t) => [t.label, t.value, t.small ?? null]),
    [
      ['Total salary', '₹20,000', '3 people'],
      ['Paid', '₹8,000', null],
      ['Still to pay', '₹12,000', '1 unpaid'],
      ['Advances given this month', '₹2,000', null],
    ],
  );
  assert.equal(tiles[2].bad, true);
  assert.equal(tilesOf(page([])).at(2).bad, false);
});

test('the month after is offered only before the current month, and Mark paid not after it', () => {
  assert.equal(canGoForward(page([], [], '2026-06', '2026-06')), false);
  assert.equal(canGoForward(page([], [], '2026-05', '2026-06')), true);
  const acts = (l, p) => lineActions(l, p).map((a) => a.label);
  assert.deepEqual(acts(line(), page([])), ['Leave', 'Payslip', 'Mark paid']);
  assert.deepEqual(acts(line({ leaveDays: 2 }), page([])), ['Leave (2)', 'Payslip', 'Mark paid']);
  assert.deepEqual(acts(line(), page([], [], '2026-07', '2026-06')), ['Leave', 'Payslip']);
  assert.deepEqual(acts(line({ payType: 'per_class', gross: 0 }), page([])), ['Payslip']);
  const paid = lineActions(line({ paid: { id: 1, paidAt: '2026-06-30T18:00:00' } }), page([]));
  assert.deepEqual(
    paid.map((a) => [a.label, a.title ?? null]),
    [
      ['Payslip', null],
      ['Paid 30 Jun', 'Paid 30 Jun 2026'],
      ['Undo', 'Marked paid by mistake?'],
    ],
  );
});

test('pay and deduction texts', () => {
  assert.equal(payLine(line({ payType: 'per_hour', rate: 300 })), 'Per hour · ₹300 an hour');
  assert.equal(payLine(line({ payType: 'per_class', rate: 1500 })), 'Per class · ₹1,500 a class');
  assert.equal(payLine(line()), 'Monthly · ₹15,000');
  assert.deepEqual(deductionsOf(line()), { text: '—', notes: [] });
  assert.deepEqual(deductionsOf(line({ leaveDeduction: 577, advances: 1000, advanceLeft: 200 })), {
    text: '\u2212 ₹1,577',
    notes: [{ text: 'leave ₹577' }, { text: 'advance ₹1,000' }, { text: '₹200 advance carried over', bad: true }],
  });
});

test('the leave calendar starts on the weekday of the 1st and marks the chosen days', () => {
  assert.equal(calendarOf('2026-02', []).offset, 0); // a Sunday
  assert.equal(calendarOf('2026-08', []).offset, 6); // a Saturday
  const june = calendarOf('2026-06', ['2026-06-03', '2026-06-17']);
  assert.equal(june.days.length, 30);
  assert.deepEqual(
    june.days.filter((d) => d.marked).map((d) => d.iso),
    ['2026-06-03', '2026-06-17'],
  );
  assert.equal(calendarOf('2028-02', []).days.length, 29);
  assert.equal(perDay(15000), 577);
  assert.equal(perDay(13), 1);
});

test('the advance form: its date and its person', () => {
  assert.equal(advanceDateFor('2026-06', '2026-06-14'), '2026-06-14');
  assert.equal(advanceDateFor('2026-05', '2026-06-14'), '2026-05-01');
  assert.deepEqual(personOf('staff:4'), { kind: 'staff', id: 4 });
  assert.deepEqual(personOf(''), { kind: null, id: 0 });
});

test('payslip rows and foot', () => {
  assert.deepEqual(payslipRows(line({ leaveDays: 1, leaveDeduction: 577 })).map((r) => r.label), [
    'Gross pay',
    'Unpaid leave (1 day)',
  ]);
  assert.deepEqual(payslipRows(line({ leaveDays: 2, leaveDeduction: 1154, advances: 500 })), [
    { label: 'Gross pay', value: '₹15,000' },
    { label: 'Unpaid leave (2 days)', value: '\u2212 ₹1,154' },
    { label: 'Advance recovered', value: '\u2212 ₹500' },
  ]);
  assert.equal(payslipPaidText(line()), 'Not yet paid');
  assert.equal(payslipPaidText(line({ paid: { id: 1, paidAt: '2026-06-30T18:00:00' } })), 'Paid on 30 Jun 2026');
});

test('check-in texts', () => {
  assert.equal(hours(0), '—');
  assert.equal(hours(511), '8h 31m');
  assert.equal(hours(65), '1h 05m');
  assert.equal(forgotText(0), '—');
  assert.equal(forgotText(1), '1 day');
  assert.equal(forgotText(3), '3 days');
  const person = (fields) => ({ name: 'Asha', role: 'Owner', hasPin: true, pinLocked: false, checkIn: null, checkOut: null, ...fields });
  assert.deepEqual(personOption(person({ hasPin: false })), { label: 'Asha · Owner (no PIN)', disabled: true });
  assert.deepEqual(personOption(person({ pinLocked: true })), { label: 'Asha · Owner (PIN locked)', disabled: true });
  assert.equal(firstEnabled([person({ hasPin: false }), person({})]), 1);
  assert.equal(firstEnabled([person({ hasPin: false })]), -1);
  assert.deepEqual(todayStatus(person({ checkIn: '2026-06-10T09:05:00' }), time), { text: 'In since 9:05 AM', cls: 'ok' });
  assert.deepEqual(todayStatus(person({ checkIn: '2026-06-10T09:05:00', checkOut: '2026-06-10T17:30:00' }), time), {
    text: '9:05 AM – 5:30 PM',
    cls: 'muted',
  });
  assert.deepEqual(todayStatus(person({ pinLocked: true, checkIn: '2026-06-10T09:05:00' }), time), { text: 'PIN locked', cls: 'bad' });
  assert.equal(todayStatus(person({}), time).text, 'Not in yet');
});
