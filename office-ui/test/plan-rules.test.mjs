import { test } from 'node:test';
import assert from 'node:assert/strict';
import { exampleLine, partsLine, percentOf, startingParts, totalOf, usedText, usesNote } from '../plan-rules.js';

const parts = (...list) => list.map(([due, percent]) => ({ due, percent }));

test('a plan row shows its parts and what ₹12,000 becomes', () => {
  const two = parts(['2026-06-10', 50], ['2026-10-10', 50]);
  assert.equal(partsLine(two), '10 Jun · 50%\u00a0\u00a0|\u00a0\u00a010 Oct · 50%');
  assert.equal(exampleLine(two), 'e.g. ₹12,000: ₹6,000 + ₹6,000');
  assert.equal(exampleLine(parts(['2026-06-01', 40], ['2026-09-01', 30], ['2026-12-01', 30])), 'e.g. ₹12,000: ₹4,800 + ₹3,600 + ₹3,600');
  assert.equal(partsLine(parts(['2026-06-01', 100])), '1 Jun · 100%');
});

test('how many batches use a plan', () => {
  for (const [n, used, note] of [
    [0, 'Not used', null],
    [1, '1 batch', '1 batch uses this plan. Changes apply to all their students.'],
    [3, '3 batches', '3 batches use this plan. Changes apply to all their students.'],
  ]) {
    assert.equal(usedText(n), used);
    if (note) assert.equal(usesNote(n), note);
  }
});

test('a typed percent is a whole number, 0 when it is not a number', () => {
  for (const [typed, percent] of [['50', 50], [' 33 ', 33], ['12.5', 13], ['12.4', 12], ['', 0], ['abc', 0], [undefined, 0], ['-5', -5]]) {
    assert.equal(percentOf(typed), percent, String(typed));
  }
  assert.equal(totalOf(parts(['', 50], ['', 30], ['', 0])), 80);
  assert.equal(totalOf([]), 0);
});

test('a new plan starts as two halves from the year\'s first day; an edit works on a copy', () => {
  assert.deepEqual(startingParts(null, { startsOn: '2026-06-01' }), parts(['2026-06-01', 50], ['', 50]));
  const plan = { parts: parts(['2026-06-01', 100]) };
  const copy = startingParts(plan, { startsOn: '2026-06-01' });
  copy[0].percent = 60;
  copy.push({ due: '', percent: 40 });
  assert.deepEqual(plan.parts, parts(['2026-06-01', 100]), 'cancelling the dialog leaves the plan as it was');
});
