import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  amountOf,
  amountProblem,
  amountToOffer,
  cancelText,
  detailTiles,
  dueNotice,
  emptyText,
  feePillOf,
  instalmentPillOf,
  leftNote,
  optionalModule,
  partsText,
  paymentInput,
  referenceFor,
  rowActions,
  rowsFor,
  shownTab,
  tabsOf,
  tilesOf,
  yearIdFor,
  yearOptions,
} from '../fee-rules.js';

// A FeeRow as the core sends it, with the fields a case changes.
const feeRow = (fields = {}) => ({
  studentId: 1,
  name: 'Ravi Menon',
  class: '10',
  parentName: 'Suma Menon',
  parentPhone: '9876543210',
  msgLang: null,
  active: true,
  yearlyFee: 12000,
  discount: 0,
  opening: 0,
  paper: 0,
  total: 12000,
  paid: 0,
  balance: 12000,
  overdue: 0,
  dueNow: 0,
  dueSince: null,
  nextDue: null,
  nextAmount: 0,
  status: 'onTrack',
  ...fields,
});

test('the fee pill follows the status, with the amount or next date it names', () => {
  const cases = [
    [{ status: 'paidInFull' }, 'ok', 'Paid in full'],
    [{ status: 'overdue', overdue: 3000 }, 'bad', 'Overdue ₹3,000'],
    [{ status: 'dueToday', dueNow: 125000 }, 'warn', 'Due today ₹1,25,000'],
    [{ status: 'onTrack', nextDue: '2026-12-05' }, 'brand', 'On track · next 5 Dec'],
    [{ status: 'onTrack', nextDue: '1999-12-05' }, 'brand', 'On track · next 5 Dec 1999'],
    [{ status: 'onTrack', nextDue: null }, 'brand', 'On track'],
    [{ status: 'noFee' }, 'muted', 'No fee yet'],
    [{ status: 'toString' }, 'muted', 'No fee yet'],
    [{ status: undefined }, 'muted', 'No fee yet'],
  ];
  for (const [fields, style, text] of cases) {
    assert.deepEqual(feePillOf(feeRow(fields)), { style, text }, String(fields.status));
  }
});

test('an instalment shows its pill, and what is left when an overdue line is part paid', () => {
  const cases = [
    [{ status: 'paid', amount: 3000, paid: 3000 }, 'ok Paid', ''],
    [{ status: 'partPaid', amount: 3000, paid: 1000 }, 'brand Part paid', ''],
    [{ status: 'overdue', amount: 3000, paid: 1000 }, 'bad Overdue', ' · ₹2,000 left'],
    [{ status: 'overdue', amount: 3000, paid: 0 }, 'bad Overdue', ''],
    [{ status: 'dueToday', amount: 3000, paid: 500 }, 'warn Due today', ''],
    [{ status: 'notDue', amount: 3000, paid: 0 }, 'muted Not due yet', ''],
  ];
  for (const [line, pill, left] of cases) {
    const { style, text } = instalmentPillOf(line);
    assert.equal(`${style} ${text}`, pill, line.status);
    assert.equal(leftNote(line), left, line.status);
  }
});

test('the amount offered is what is due now, else the next instalment, else the balance', () => {
  const cases = [
    ['3,000 due today and 2,000 next', { dueNow: 3000, nextAmount: 2000, balance: 9000 }, 3000],
    ['nothing due now', { dueNow: 0, nextAmount: 2000, balance: 9000 }, 2000],
    ['neither', { dueNow: 0, nextAmount: 0, balance: 700 }, 700],
    ['paid in full', { dueNow: 0, nextAmount: 0, balance: 0 }, 0],
  ];
  for (const [name, fields, amount] of cases) assert.equal(amountToOffer(feeRow(fields)), amount, name);
});

test('the due notice names the amount and, when known, since when', () => {
  assert.equal(dueNotice(feeRow({ dueNow: 3000, dueSince: '2026-06-15' })), '₹3,000 is due since 15 Jun 2026.');
  assert.equal(dueNotice(feeRow({ dueNow: 3000 })), '₹3,000 is due.');
  assert.equal(dueNotice(feeRow({ dueNow: 0, dueSince: '2026-06-15' })), null);
});

test('the reference box follows the mode', () => {
  assert.equal(referenceFor('cash'), null);
  assert.deepEqual(referenceFor('upi'), { label: 'UPI reference', hint: 'Optional' });
  assert.deepEqual(referenceFor('cheque'), { label: 'Cheque number', hint: '' });
  assert.equal(referenceFor('constructor'), null);
});

test('a payment sends the typed amount, the reference only when it counts, and the date', () => {
  const typed = { amount: '₹ 12,500', mode: 'upi', reference: 'UPI-881', date: '2026-07-01', typedDate: '01/07/2026' };
  const cases = [
    ['as typed', typed, { amount: 12500, reference: 'UPI-881', date: '2026-07-01' }],
    ['cash drops a typed reference', { ...typed, mode: 'cash' }, { reference: null }],
    ['an empty UPI reference is none', { ...typed, reference: '' }, { reference: null }],
    ['a cheque keeps its number', { ...typed, mode: 'cheque', reference: '004512' }, { reference: '004512' }],
    ['a fraction is kept, for the form to refuse', { ...typed, amount: '100.50' }, { amount: 100.5 }],
    ['text is 0', { ...typed, amount: 'five' }, { amount: 0 }],
    ['blank is 0', { ...typed, amount: '  ' }, { amount: 0 }],
    ['no date typed means today', { ...typed, date: '', typedDate: '' }, { date: null }],
    ['a date that does not exist goes as typed', { ...typed, date: '', typedDate: ' 30/02/2026 ' }, { date: '30/02/2026' }],
  ];
  for (const [name, input, expected] of cases) {
    const sent = paymentInput(7, input);
    assert.equal(sent.studentId, 7, name);
    assert.equal(sent.mode, input.mode, name);
    for (const [key, value] of Object.entries(expected)) assert.equal(sent[key], value, `${name}: ${key}`);
  }
});

test('a fraction of a rupee is refused with the amount message; whole amounts go to the core', () => {
  const cases = [
    ['100.50', 'Enter the amount paid.'],
    ['₹ 1,250.75', 'Enter the amount paid.'],
    ['0.5', 'Enter the amount paid.'],
    ['100.00', null],
    ['12,500', null],
    ['five', null],
    ['-300', null],
  ];
  for (const [typed, problem] of cases) assert.equal(amountProblem(amountOf(typed)), problem, typed);
});

test('a row carries Remind and Take payment only where they can be used', () => {
  const cases = [
    ['overdue with a parent phone', {}, false, { remind: true, pay: true }],
    ['due today', { status: 'dueToday' }, false, { remind: true, pay: true }],
    ['no parent phone', { parentPhone: null }, false, { remind: false, pay: true }],
    ['on track', { status: 'onTrack' }, false, { remind: false, pay: true }],
    ['nothing left to pay', { balance: 0 }, false, { remind: true, pay: false }],
    ['an archived year', {}, true, { remind: false, pay: false }],
  ];
  for (const [name, fields, readOnly, expected] of cases) {
    assert.deepEqual(rowActions(feeRow({ status: 'overdue', ...fields }), readOnly), expected, name);
  }
});

test('the detail strip says how the sum was reached', () => {
  const [first, paid, balance] = detailTiles(feeRow({ discount: 1000, paper: 3000, opening: 500, total: 9500, paid: 2000, balance: 7500 }));
  assert.deepEqual(first, {
    label: 'To collect in Quorva',
    value: '₹9,500',
    smalls: ['after ₹1,000 discount', '₹3,000 was due before Quorva (paper records)', 'includes ₹500 opening balance'],
  });
  assert.deepEqual([paid.label, paid.value, balance.label, balance.value], ['Paid', '₹2,000', 'Balance', '₹7,500']);
  assert.deepEqual(detailTiles(feeRow())[0], { label: 'Yearly fee', value: '₹12,000', smalls: [] });
});

test('the cancel dialog says what goes back onto the balance', () => {
  const payment = { amount: 3000, student: 'Anu <b>', paidAt: '2026-07-01T10:15:00' };
  assert.equal(
    cancelText(payment),
    '₹3,000 from Anu <b> on 1 Jul 2026. The payment stays on record marked as cancelled, and the amount goes back onto the balance.',
  );
});

// ---- the Fees screen

const rows = [
  feeRow({ studentId: 1, name: 'Ravi Menon', parentName: 'Suma Menon', status: 'overdue' }),
  feeRow({ studentId: 2, name: 'Anu Thomas', parentName: null, status: 'dueToday' }),
  feeRow({ studentId: 3, name: 'Joel Mathew', parentName: 'Mathew J', status: 'onTrack' }),
  feeRow({ studentId: 4, name: 'ÉLISE', parentName: 'Anne', status: 'paidInFull', balance: 0 }),
];
const ids = (list) => list.map((row) => row.studentId);

test('a tab and a search pick the rows; the search is trimmed and blind to case, on name and parent', () => {
  const cases = [
    ['overdue', '', [1, 2]],
    ['all', '', [1, 2, 3, 4]],
    ['all', '  MATHEW ', [3]],
    ['all', 'menon', [1]],
    ['all', 'suma', [1]],
    ['all', 'élise', [4]],
    ['overdue', 'mathew', []],
    ['all', 'thomas k', []],
  ];
  for (const [tab, text, expected] of cases) assert.deepEqual(ids(rowsFor(tab, rows, text)), expected, `${tab} "${text}"`);
});

test('an empty table says why', () => {
  assert.equal(emptyText('overdue', ''), 'Nobody is behind on fees. 🎉');
  assert.equal(emptyText('all', ''), 'No students in batches yet.');
  assert.equal(emptyText('overdue', 'zz'), 'Nobody matches.');
  assert.equal(emptyText('all', 'zz'), 'Nobody matches.');
  assert.equal(emptyText('all', '   '), 'No students in batches yet.');
});

const payments = [{ cancelledAt: null }, { cancelledAt: '2026-07-02T09:00:00' }, { cancelledAt: null }];
const totals = { collectedYear: 54000, collectedToday: 3000, overdueAmount: 9000, studentsBehind: 2, paymentsToday: 1 };
const page = (fields = {}) => ({ readOnly: false, students: rows, payments, totals, ...fields });

test('the tabs count who is behind, every row and the payments not cancelled', () => {
  assert.deepEqual(tabsOf(page()), [
    { key: 'overdue', label: 'Overdue and due today (2)' },
    { key: 'all', label: 'All students (4)' },
    { key: 'payments', label: 'Payments (2)' },
    { key: 'plans', label: 'Fee plans' },
  ]);
  assert.deepEqual(
    tabsOf(page({ readOnly: true })).map((tab) => tab.label),
    ['Unpaid (2)', 'All students (4)', 'Payments (2)'],
  );
  assert.equal(shownTab('plans', true), 'all');
  assert.equal(shownTab('plans', false), 'plans');
  assert.equal(shownTab('payments', true), 'payments');
});

test('owners see the year’s money; office staff see today and who is behind', () => {
  const shown = (p, owner) => tilesOf(p, owner).map(({ label, value, small }) => [label, value, small]);
  const today = ['Collected today', '₹3,000', '1 receipt · match with cash and UPI'];
  assert.deepEqual(shown(page(), true), [
    ['Collected this year', '₹54,000', ''],
    ['Overdue', '₹9,000', '2 students behind'],
    today,
  ]);
  assert.deepEqual(shown(page(), false), [today, ['Students behind', '2', 'to follow up']]);
  assert.equal(tilesOf(page({ totals: { ...totals, paymentsToday: 2 } }), false)[0].small, '2 receipts · match with cash and UPI');
  assert.equal(tilesOf(page({ totals: { ...totals, paymentsToday: 0 } }), false)[0].small, '0 receipts · match with cash and UPI');

  const archived = page({ readOnly: true, students: [feeRow({ balance: 500 }), feeRow({ balance: 0 }), feeRow({ balance: 1500 })] });
  assert.deepEqual(shown(archived, true), [
    ['Collected that year', '₹54,000', ''],
    ['Moved to the next year', '₹2,000', 'unpaid, now opening balances'],
  ]);
  assert.deepEqual(shown(archived, false), [['Students who still owed', '2', 'moved to the next year']]);
});

test('the year picker names the current year, and choosing it asks for the current year again', () => {
  const years = [
    { id: 3, name: '2027–28', current: true },
    { id: 1, name: '2026–27', current: false },
  ];
  assert.deepEqual(yearOptions(years, 1), [
    { value: '3', label: '2027–28 (current)', selected: false },
    { value: '1', label: '2026–27', selected: true },
  ]);
  assert.equal(yearIdFor(3, years), null);
  assert.equal(yearIdFor(1, years), 1);
});

test('a plan’s parts read as short dates and percents', () => {
  assert.equal(
    partsText([
      { due: '2026-06-15', percent: 50 },
      { due: '2026-10-01', percent: 50 },
    ]),
    '15 Jun 50% · 1 Oct 50%',
  );
  assert.equal(partsText(undefined), '');
});

test('an optional module is asked for once; while missing it gives null and reports once', async () => {
  const failures = [];
  let loads = 0;
  const missing = optionalModule(async () => {
    loads += 1;
    throw new Error('Failed to fetch dynamically imported module');
  }, (error) => failures.push(error.message));
  assert.equal(await missing(), null);
  assert.equal(await missing(), null);
  assert.equal(loads, 1);
  assert.deepEqual(failures, ['Failed to fetch dynamically imported module']);

  const module = { waButtons: () => '' };
  const present = optionalModule(async () => module, () => assert.fail('nothing failed'));
  assert.equal(await present(), module);
});
