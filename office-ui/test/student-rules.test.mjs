import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  attendanceSummary,
  batchFee,
  classChoices,
  classSuggestions,
  countText,
  feeButtons,
  feeLine,
  feePreview,
  isFull,
  isLow,
  leftLine,
  listCase,
  monthName,
  noBatchesText,
  offeredBatches,
  profileFacts,
} from '../student-rules.js';

const batch = (id, fields = {}) => ({
  id,
  code: `B${id}`,
  class: '10',
  status: 'running',
  capacity: null,
  students: 0,
  yearlyFee: 12000,
  ...fields,
});

// A student in batch 1 now, who left batch 2 earlier this year; both at the fees they joined at.
const student = {
  batches: [
    { id: 1, code: 'M10', fee: 9000, joinedOn: '2026-06-01', leftOn: null },
    { id: 2, code: 'P10', fee: 8000, joinedOn: '2026-06-01', leftOn: '2026-07-15' },
  ],
};

test('class choices are distinct and sorted with numbers compared by value', () => {
  const batches = ['10', '9', 'Plus One', '8', '10', '11'].map((c, i) => batch(i, { class: c }));
  assert.deepEqual(classChoices(batches), ['8', '9', '10', '11', 'Plus One']);
  assert.deepEqual(classSuggestions(batches), ['10', '9', 'Plus One', '8', '11'], 'the form keeps batch order');
});

test('the count says student or students', () => {
  assert.deepEqual([0, 1, 2].map(countText), ['0 students', '1 student', '2 students']);
});

test('the list area picks the first case that holds', () => {
  const none = { text: '', class: '', batchId: null, includeInactive: false };
  const cases = [
    ['no batch, even with rows and filters', [], [{}], { ...none, text: 'ravi' }, 'noBatch'],
    ['rows', [batch(1)], [{}], none, 'rows'],
    ['a search text matched nothing', [batch(1)], [], { ...none, text: 'ravi' }, 'noMatch'],
    ['a class matched nothing', [batch(1)], [], { ...none, class: '9' }, 'noMatch'],
    ['a batch matched nothing', [batch(1)], [], { ...none, batchId: 1 }, 'noMatch'],
    ['only the left box is ticked', [batch(1)], [], { ...none, includeInactive: true }, 'noStudents'],
    ['a search of blanks is no filter', [batch(1)], [], { ...none, text: '   ' }, 'noStudents'],
  ];
  for (const [name, batches, rows, q, expected] of cases) assert.equal(listCase(batches, rows, q), expected, name);
});

test('a batch is priced at the fee its membership keeps, else at its fee now', () => {
  assert.equal(batchFee(batch(1), student), 9000, 'in the batch now');
  assert.equal(batchFee(batch(2), student), 8000, 'rejoining a batch left earlier keeps the first fee');
  assert.equal(batchFee(batch(3), student), 12000, 'never joined');
  assert.equal(batchFee(batch(1), null), 12000, 'a new student');
});

test('a batch is full for a new member only', () => {
  const cases = [
    ['no capacity', batch(3, { capacity: null, students: 99 }), false],
    ['room left', batch(3, { capacity: 10, students: 9 }), false],
    ['at capacity', batch(3, { capacity: 10, students: 10 }), true],
    ['over capacity', batch(3, { capacity: 10, students: 11 }), true],
    ['at capacity but the student is in it now', batch(1, { capacity: 10, students: 10 }), false],
    ['at capacity and the student left it', batch(2, { capacity: 10, students: 10 }), true],
  ];
  for (const [name, b, full] of cases) assert.equal(isFull(b, student), full, name);
});

test('the form offers running and coming batches of the typed class, and always the ticked ones', () => {
  const batches = [
    batch(1, { class: '10' }),
    batch(2, { class: '10', status: 'ended' }),
    batch(3, { class: '9', status: 'upcoming' }),
    batch(4, { class: 'Plus One' }),
  ];
  const ids = (typed, ticked = []) => offeredBatches(batches, new Set(ticked), typed).map((b) => b.id);
  assert.deepEqual(ids(''), [1, 3, 4], 'empty class: every batch not ended');
  assert.deepEqual(ids('   '), [1, 3, 4]);
  assert.deepEqual(ids('10'), [1]);
  assert.deepEqual(ids(' plus one '), [4], 'trimmed, any letter case');
  assert.deepEqual(ids('9', [1]), [1, 3], 'a ticked batch stays whatever the class');
  assert.deepEqual(ids('9', [2]), [2, 3], 'a ticked batch stays even when ended');
  assert.deepEqual(ids('12'), []);
  assert.equal(noBatchesText('12'), 'No batches for this class yet.');
  assert.equal(noBatchesText(' '), 'Enter the class to see its batches.');
});

test('the fee preview', () => {
  assert.deepEqual(feePreview([], 0), { message: 'Choose at least one batch to see the yearly fee.' });
  assert.deepEqual(feePreview([9000, 8000], 0), { yearly: '₹17,000', detail: '' });
  assert.deepEqual(feePreview([9000, 8000], 2000), { yearly: '₹15,000', detail: '(₹17,000 − ₹2,000 discount)' });
  assert.deepEqual(feePreview([9000], 10000), { yearly: '₹0', detail: '(₹9,000 − ₹10,000 discount)' });
});

test('the profile facts, with their stand-ins for what is missing', () => {
  const base = {
    class: '10',
    admissionDate: '2026-06-03',
    parentName: 'Suma',
    parentPhone: '9876543210',
    mobile: null,
    address: null,
    bloodGroup: null,
    msgLang: null,
  };
  const facts = (s) => Object.fromEntries(profileFacts(s).map(({ label, lines }) => [label, lines]));
  assert.deepEqual(facts(base), {
    Class: ['10'],
    Admission: ['3 Jun 2026'],
    'Parent / guardian': ['Suma', '98765 43210'],
    "Student's mobile": ['—'],
    Address: ['—'],
    'Blood group': ['—'],
    'WhatsApp language': ['Centre default'],
  });
  const full = facts({ ...base, mobile: '9123456789', address: 'Line 1\nLine 2', bloodGroup: 'O+', msgLang: 'ml' });
  assert.deepEqual(full["Student's mobile"], ['91234 56789']);
  assert.deepEqual(full.Address, ['Line 1', 'Line 2']);
  assert.deepEqual(full['Blood group'], ['O+']);
  assert.deepEqual(full['WhatsApp language'], ['Malayalam']);
});

test('batches left this year are listed with the short date', () => {
  assert.equal(leftLine(student), 'Left: P10 15 Jul');
  const twice = { batches: [...student.batches, { id: 5, code: 'C10', fee: 1, leftOn: '2026-08-02' }] };
  assert.equal(leftLine(twice), 'Left: P10 15 Jul, C10 2 Aug');
  assert.equal(leftLine({ batches: [student.batches[0]] }), '');
});

test('the fee line and buttons of the profile', () => {
  const summary = { total: 12000, paid: 5000, balance: 7000, nextDue: '2026-09-10', nextAmount: 3000, status: 'onTrack' };
  assert.equal(feeLine(summary), 'Paid ₹5,000 · ₹7,000 balance · next ₹3,000 on 10 Sep');
  assert.equal(feeLine({ ...summary, status: 'overdue' }), 'Paid ₹5,000 · ₹7,000 balance');
  assert.equal(feeLine({ ...summary, nextDue: null }), 'Paid ₹5,000 · ₹7,000 balance');
  assert.equal(feeLine({ ...summary, total: 0 }), '');

  assert.deepEqual(feeButtons(summary, 0), { details: true, pay: true });
  assert.deepEqual(feeButtons({ total: 0, balance: 0 }, 0), { details: false, pay: false });
  assert.deepEqual(feeButtons({ total: 0, balance: 0 }, 1), { details: true, pay: false }, 'a payment shows details');
  assert.deepEqual(feeButtons({ ...summary, balance: 0 }, 2), { details: true, pay: false });
});

test('attendance adds up over the months and rounds a half up', () => {
  assert.deepEqual(attendanceSummary([]), { present: 0, held: 0, percent: null });
  const months = [
    { month: '2026-06', present: 1, held: 4, percent: 25 },
    { month: '2026-07', present: 0, held: 4, percent: 0 },
  ];
  assert.deepEqual(attendanceSummary(months), { present: 1, held: 8, percent: 13 }, '12.5 % shows as 13 %');
  assert.equal(attendanceSummary([{ present: 2, held: 3 }]).percent, 67);
  assert.deepEqual(['2026-01', '2026-12'].map(monthName), ['Jan', 'Dec']);
  assert.deepEqual([74, 75, 0, 100].map(isLow), [true, false, true, false]);
});
