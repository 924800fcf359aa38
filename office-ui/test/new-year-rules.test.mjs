import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  NO_PASSWORD,
  backupOutcome,
  backupQuestion,
  carryLine,
  copiedLine,
  movesToSend,
  untickedText,
} from '../new-year-rules.js';

test('what is copied, in the singular for one', () => {
  const tail = ' are copied into the new year with every date a year later, with no students. Check fees and teachers, then add students to them.';
  const cases = [
    [1, 1, '1 batch and 1 instalment plan'],
    [4, 3, '4 batches and 3 instalment plans'],
    [0, 2, '0 batches and 2 instalment plans'],
  ];
  for (const [batches, plans, head] of cases) assert.equal(copiedLine({ batches, plans }), head + tail);
});

test('what carries forward', () => {
  const tail = ' in all. That moves to the new year as opening balances, cleared first by their next payments.';
  assert.equal(carryLine({ carryStudents: 1, carryAmount: 500 }), `1 student owes ₹500${tail}`);
  assert.equal(carryLine({ carryStudents: 12, carryAmount: 125000 }), `12 students owe ₹1,25,000${tail}`);
  assert.equal(carryLine({ carryStudents: 0, carryAmount: 0 }), 'Nobody owes fees, so nothing carries forward.');
});

test('the moves go in the plan’s order: a ticked box leaves, a text box goes as typed', () => {
  const moves = [
    { from: '9', to: '10', students: 4 },
    { from: '12', to: null, students: 2 },
    { from: 'LKG', to: 'LKG', students: 1 },
  ];
  const rows = [
    { leaves: false, text: ' 10 A ' },
    { leaves: true, text: '' },
    { leaves: true, text: 'UKG' },
  ];
  assert.deepEqual(movesToSend(moves, rows), [
    { from: '9', to: ' 10 A ' },
    { from: '12', to: null },
    { from: 'LKG', to: null },
  ]);
  assert.equal(untickedText(moves[1], ''), '12');
  assert.equal(untickedText(moves[1], 'Plus Two'), 'Plus Two');
});

test('the start goes on only after a backup somewhere, or with no backup password set', () => {
  const cases = [
    ['written to one place', { run: { written: ['E:\\'], unchanged: [], failed: [['D:\\', 'Disk full.']] } }, { go: true }],
    ['unchanged in one place', { run: { written: [], unchanged: ['E:\\'], failed: [] } }, { go: true }],
    ['no backup password', { error: { kind: 'failed', message: NO_PASSWORD } }, { go: true }],
    [
      'every place failed',
      { run: { written: [], unchanged: [], failed: [['E:\\', 'The drive is full.'], ['F:\\', 'Access denied']] } },
      { go: false, reason: 'E:\\: The drive is full; F:\\: Access denied' },
    ],
    ['no place at all', { run: { written: [], unchanged: [], failed: [] } }, { go: false, reason: 'there was no place to write it' }],
    ['an answer without lists', { run: null }, { go: false, reason: 'there was no place to write it' }],
    [
      'the command is not in the core yet',
      { error: 'Command backup_now not found' },
      { go: false, reason: 'Command backup_now not found' },
    ],
    [
      'another failure',
      { error: { kind: 'failed', message: 'The export failed.' } },
      { go: false, reason: 'The export failed' },
    ],
    [
      'a message only like the password one',
      { error: { kind: 'failed', message: 'Set the backup password first' } },
      { go: false, reason: 'Set the backup password first' },
    ],
  ];
  for (const [name, answer, expected] of cases) assert.deepEqual(backupOutcome(answer), expected, name);
  assert.equal(
    backupQuestion('The export failed'),
    "The backup didn't work: The export failed. Start the new year without a backup?",
  );
});
