import { test, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { receiptFacts, receiptFigures, receiptHtml } from '../receipt.js';
import { paymentsTable } from '../fee-ui.js';
import { auth } from '../lib.js';

const HOSTILE = `<img src=x onerror="alert('x')">`;
const ESCAPED = '&lt;img src=x onerror=&quot;alert(&#39;x&#39;)&quot;&gt;';

const payment = (fields = {}) => ({
  id: 9,
  studentId: 1,
  student: 'Ravi Menon',
  class: '10',
  amount: 3000,
  mode: 'upi',
  reference: 'UPI-881',
  receiptNo: 'R-2026-0007',
  paidAt: '2026-07-01T10:15:00',
  takenBy: 'Asha Menon',
  cancelledAt: null,
  cancelReason: null,
  cancelledBy: null,
  ...fields,
});

const receipt = (fields = {}, paymentFields = {}) => ({
  payment: payment(paymentFields),
  parentName: 'Suma Menon',
  year: '2026–27',
  batches: [{ code: 'M10' }, { code: 'P10' }],
  total: 12000,
  paidToDate: 3000,
  balance: 9000,
  ...fields,
});

const centre = { name: 'Bright Future', address: 'Near the bus stand\nThrissur', phone: '9847012345', accent: '#3D3BF3', logo: null };

test('the receipt lists the student, parent, year, batches and how it was paid', () => {
  const facts = (r) => receiptFacts(r).map(({ label, value }) => `${label}: ${value}`);
  assert.deepEqual(facts(receipt()), [
    'Student: Ravi Menon · Class 10',
    'Parent: Suma Menon',
    'Academic year: 2026–27',
    'Batches: M10, P10',
    'Paid by: UPI · UPI-881',
  ]);
  assert.deepEqual(facts(receipt({ parentName: null, batches: [] }, { mode: 'cash', reference: null })), [
    'Student: Ravi Menon · Class 10',
    'Academic year: 2026–27',
    'Batches: —',
    'Paid by: Cash',
  ]);
});

test('the receipt’s figures: the year’s fee, what is paid to date and what remains', () => {
  assert.deepEqual(
    receiptFigures(receipt()).map(({ label, value, strong }) => [label, value, Boolean(strong)]),
    [
      ['Yearly fee', '₹12,000', false],
      ['Paid to date', '₹3,000', false],
      ['Balance remaining', '₹9,000', true],
    ],
  );
});

test('the receipt shows the centre, the number and date, the amount, and who received it', () => {
  const html = receiptHtml(receipt(), centre);
  for (const part of ['Bright Future', 'Near the bus stand\nThrissur', 'Phone 98470 12345', 'RECEIPT', 'R-2026-0007', '1 Jul 2026', 'Amount received', '₹3,000', 'Received by Asha Menon', 'Signature ____________']) {
    assert.ok(html.includes(part), part);
  }
  assert.ok(!html.includes('CANCELLED'));
  assert.ok(!receiptHtml(receipt(), { ...centre, phone: null }).includes('Phone'));
  assert.ok(receiptHtml(receipt({}, { takenBy: null }), centre).includes('Received by —'));
  assert.ok(
    receiptHtml(receipt({}, { cancelledAt: '2026-07-02T09:00:00', cancelReason: 'Entered twice' }), centre).includes(
      'CANCELLED · Entered twice',
    ),
  );
});

test('every record text on the receipt is escaped', () => {
  const html = receiptHtml(
    receipt(
      { parentName: HOSTILE, year: HOSTILE, batches: [{ code: HOSTILE }] },
      { student: HOSTILE, class: HOSTILE, reference: HOSTILE, receiptNo: HOSTILE, takenBy: HOSTILE, cancelledAt: 'x', cancelReason: HOSTILE },
    ),
    { ...centre, name: HOSTILE, address: HOSTILE, phone: HOSTILE },
  );
  assert.ok(!html.includes('<img'), 'no markup from a record');
  assert.equal(html.split(ESCAPED).length - 1, 12);
});

afterEach(() => {
  auth.user = null;
});

test('the payments table escapes its texts and offers Cancel only to an owner on a live payment of the current year', () => {
  const list = [
    payment({ id: 1, student: HOSTILE, reference: HOSTILE, takenBy: HOSTILE }),
    payment({ id: 2, cancelledAt: '2026-07-02T09:00:00', cancelReason: HOSTILE }),
  ];
  auth.user = { id: 1, name: 'Asha', role: 'owner' };
  const html = paymentsTable(list);
  assert.ok(!html.includes('<img'));
  assert.equal(html.split(ESCAPED).length - 1, 4);
  assert.ok(html.includes('Cancelled: '));
  assert.deepEqual(html.match(/data-cancel="\d+"/g), ['data-cancel="1"']);
  assert.equal(html.match(/data-receipt=/g).length, 2);
  // The cancelled payment's row, and under it the row of its reason.
  assert.match(html, /<tr class="cancelled with-reason">(?:(?!<tr).)*data-receipt="2"(?:(?!<tr).)*<\/tr><tr class="cancelled reason">/s);

  assert.ok(!paymentsTable(list, true, true).includes('data-cancel'), 'read-only year');
  assert.ok(!paymentsTable(list, false).includes('<th>Student</th>'), 'without the student column');
  auth.user = { id: 2, name: 'Ravi', role: 'office' };
  assert.ok(!paymentsTable(list).includes('data-cancel'), 'office staff');
  assert.equal(paymentsTable([]), '<p class="empty">No payments yet.</p>');
});
