import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  activeCount,
  addSubject,
  decisionErrorText,
  decisionMessage,
  payText,
  phonePill,
  phonesPerTeacher,
  phonesOf,
  rateLabel,
  readOnlyTitle,
  when,
} from '../staff-rules.js';

const device = (teacherId, status) => ({ teacherId, status });

test('the phone pill of a teacher', () => {
  const cases = [
    ['one waiting beside two approved', ['pending', 'approved', 'approved'], { tone: 'warn', text: 'Phone waiting' }],
    ['two approved', ['approved', 'approved'], { tone: 'ok', text: '2 phones ✓' }],
    ['one approved, one blocked', ['approved', 'rejected'], { tone: 'ok', text: 'Phone ✓' }],
    ['only blocked', ['rejected'], null],
    ['no phones', [], null],
  ];
  for (const [name, statuses, pill] of cases) {
    assert.deepEqual(phonePill(statuses.map((s) => device(7, s))), pill, name);
  }
  const phones = [device(1, 'pending'), device(2, 'approved'), device(1, 'approved')];
  assert.deepEqual(phonesOf(phones, 1), [phones[0], phones[2]]);
  const grouped = phonesPerTeacher(phones);
  assert.deepEqual(grouped.get(1), [phones[0], phones[2]]);
  assert.deepEqual(grouped.get(2), [phones[1]]);
  assert.equal(grouped.get(3), undefined);
});

test('a moment is told against today', () => {
  assert.equal(when('2026-12-09T16:05:00', '2026-12-09'), 'today at 4:05 PM');
  assert.equal(when('2026-12-09T00:05:59', '2026-12-10'), 'on 9 Dec 2026 at 12:05 AM');
  assert.equal(when('2026-12-09T12:30:00', '2027-01-01'), 'on 9 Dec 2026 at 12:30 PM');
});

test('adding a typed subject', () => {
  const chosen = ['Maths', 'Social Science'];
  const cases = [
    ['Physics', [...chosen, 'Physics']],
    ['  Physics  ', [...chosen, 'Physics']],
    ['maths', chosen],
    [' SOCIAL SCIENCE ', chosen],
    ['', chosen],
    ['   ', chosen],
  ];
  for (const [typed, expected] of cases) assert.deepEqual(addSubject(chosen, typed), expected, JSON.stringify(typed));
  assert.deepEqual(addSubject([], 'Maths'), ['Maths']);
});

test('pay as the table shows it and the rate label per pay type', () => {
  assert.equal(payText({ payType: 'monthly', payRate: 25000 }), '₹25,000 / month');
  assert.equal(payText({ payType: 'per_hour', payRate: 400 }), '₹400 / hour');
  assert.equal(payText({ payType: 'per_class', payRate: 1500 }), '₹1,500 / class');
  assert.deepEqual(['monthly', 'per_hour', 'per_class'].map(rateLabel), [
    'Amount per month',
    'Amount per hour',
    'Amount per class',
  ]);
});

test('what a phone decision says', () => {
  assert.equal(decisionMessage(true, 'Anil'), 'Phone approved for Anil');
  assert.equal(decisionMessage(false, 'Anil'), 'Phone blocked for Anil');
  const fallback = "Couldn't change the phone";
  const cases = [
    [{ kind: 'failed', message: 'That phone is no longer on the list. Reload and try again.' }, 'That phone is no longer on the list. Reload and try again.'],
    ['Command device_decide not found', 'Command device_decide not found'],
    [{ kind: 'failed', message: '' }, fallback],
    [{}, fallback],
    [undefined, fallback],
  ];
  for (const [error, text] of cases) assert.equal(decisionErrorText(error), text, JSON.stringify(error));
});

test('small texts of the page', () => {
  assert.equal(readOnlyTitle('Edit Anil Kumar'), 'Anil Kumar');
  assert.equal(readOnlyTitle('Editha Nair'), 'Editha Nair', 'only the word Edit and its space');
  assert.equal(activeCount([{ active: false }, { active: false }]), 0);
  assert.equal(activeCount([{ active: true }, { active: false }]), 1);
});
