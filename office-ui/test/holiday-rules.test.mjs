import { test } from 'node:test';
import assert from 'node:assert/strict';
import { byToday, sessionsLine, weekdayOf } from '../holiday-rules.js';

test('holidays from today on are upcoming, earlier ones passed, each half in date order', () => {
  const list = ['2026-08-28', '2026-12-08', '2026-12-09', '2026-12-25'].map((date) => ({ date, name: date, sessions: 0 }));
  const { upcoming, past } = byToday(list, '2026-12-09');
  assert.deepEqual(upcoming.map((h) => h.date), ['2026-12-09', '2026-12-25']);
  assert.deepEqual(past.map((h) => h.date), ['2026-08-28', '2026-12-08']);
  assert.deepEqual(byToday([], '2026-12-09'), { upcoming: [], past: [] });
});

test('the weekday of a date, by the local calendar', () => {
  for (const [date, day] of [['2026-12-09', 'Wednesday'], ['2026-12-25', 'Friday'], ['2027-01-03', 'Sunday'], ['2028-02-29', 'Tuesday']]) {
    assert.equal(weekdayOf(date), day, date);
  }
});

test('classes already marked on a holiday', () => {
  assert.equal(sessionsLine(0), '');
  assert.equal(sessionsLine(1), '1 class was already marked that day; that record is kept.');
  assert.equal(sessionsLine(2), '2 classes were already marked that day; those records are kept.');
});
