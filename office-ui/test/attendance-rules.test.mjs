import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  addDays,
  approvalAsked,
  classHead,
  dayHeading,
  emptyDay,
  heldText,
  holidayTail,
  hours,
  markCell,
  monthLegend,
  monthName,
  openBatch,
  parentParts,
  percentCell,
  pickedDay,
  reportBatch,
  reportMonth,
  saveInput,
  savedLabel,
  sheetSchedule,
  startAbsent,
  status,
  tally,
  teacherChoices,
  tileCount,
  tileTeacher,
  weekday,
  yearMonths,
} from '../attendance-rules.js';

const at = (hhmm) => new Date(`2026-12-09T${hhmm}:00`);
const session = (fields = {}) => ({
  id: 1,
  teacherId: 2,
  teacherName: 'Meera Nair',
  isSubstitute: false,
  present: 9,
  absent: 1,
  savedAt: '2026-12-09T16:42:10',
  fromPhone: false,
  ...fields,
});
const batch = (id, fields = {}) => ({ id, code: `B${id}`, name: `Class 10 Maths ${id}`, teacherId: 1, teacherName: 'Anil Kumar', ...fields });
const dayClass = (id, startTime, fields = {}) => ({ batch: batch(id), startTime, endTime: '23:00', students: 10, session: null, ...fields });
const day = (fields = {}) => ({ date: '2026-12-09', today: '2026-12-09', holiday: null, classes: [], ...fields });

test('a tile turns from later to started at its start and to not taken ten minutes on', () => {
  const c = dayClass(1, '16:00');
  const cases = [
    ['15:59', 'muted', 'Later today'],
    ['16:00', 'warn', 'Started'],
    ['16:09', 'warn', 'Started'],
    ['16:10', 'bad', 'Not taken'],
    ['23:59', 'bad', 'Not taken'],
  ];
  for (const [now, cls, label] of cases) assert.deepEqual(status(c, day(), at(now)), { cls, label }, now);
});

test('a tile’s state on a saved class, a holiday, a past day and a day still to come', () => {
  const late = at('20:00');
  const cases = [
    ['saved, even on a holiday', dayClass(1, '16:00', { session: session() }), day({ holiday: 'Onam' }), 'ok', 'Taken'],
    ['holiday', dayClass(1, '16:00'), day({ holiday: 'Onam' }), 'muted', 'Holiday'],
    ['a past day, before the start time', dayClass(1, '21:00'), day({ date: '2026-12-08' }), 'bad', 'Not taken'],
    ['a day to come, long after the start time', dayClass(1, '16:00'), day({ date: '2026-12-10' }), 'muted', 'Later today'],
  ];
  for (const [name, c, d, cls, label] of cases) assert.deepEqual(status(c, d, late), { cls, label }, name);
});

test('the register opened: the one asked for, else the first late one untaken, else the first untaken, else the first', () => {
  const taken = dayClass(1, '09:00', { session: session() });
  const later = dayClass(2, '18:00');
  const late = dayClass(3, '15:00');
  const started = dayClass(4, '15:55');
  const now = at('16:00');
  const cases = [
    ['asked for and listed', [taken, later, late], 2, 2],
    ['asked for but not listed', [taken, started, late], 9, 3],
    ['nothing late', [taken, started, later], null, 4],
    ['everything taken', [taken, dayClass(5, '10:00', { session: session() })], null, 1],
    ['no classes', [], 1, null],
  ];
  for (const [name, classes, wanted, expected] of cases) {
    assert.equal(openBatch(day({ classes }), wanted, now), expected, name);
  }
});

test('days move by the calendar over month, year and leap-day ends', () => {
  const cases = [
    ['2026-12-31', 1, '2027-01-01'],
    ['2027-01-01', -1, '2026-12-31'],
    ['2026-06-30', 1, '2026-07-01'],
    ['2028-02-28', 1, '2028-02-29'],
    ['2028-02-29', 1, '2028-03-01'],
    ['2028-03-01', -1, '2028-02-29'],
    ['2027-02-28', 1, '2027-03-01'],
    ['2026-12-09', 0, '2026-12-09'],
    ['2026-12-09', 30, '2027-01-08'],
  ];
  for (const [from, n, to] of cases) assert.equal(addDays(from, n), to, `${from} ${n}`);
  assert.equal(weekday('2026-12-09'), 3);
  assert.equal(dayHeading('2026-12-09'), 'Wednesday, 9 Dec 2026');
});

test('an academic year’s months, its first to its last', () => {
  assert.deepEqual(yearMonths({ startsOn: '2026-06-01', endsOn: '2027-03-31' }), [
    '2026-06', '2026-07', '2026-08', '2026-09', '2026-10', '2026-11', '2026-12', '2027-01', '2027-02', '2027-03',
  ]);
  assert.deepEqual(yearMonths({ startsOn: '2026-11-15', endsOn: '2027-01-10' }), ['2026-11', '2026-12', '2027-01']);
  assert.deepEqual(yearMonths({ startsOn: '2026-06-01', endsOn: '2026-06-30' }), ['2026-06']);
});

test('the report keeps its month and batch while offered, else today’s month and the first running batch', () => {
  const months = ['2026-06', '2026-07', '2026-08'];
  assert.equal(reportMonth(months, '2026-06', '2026-07-04'), '2026-06');
  assert.equal(reportMonth(months, '2025-06', '2026-07-04'), '2026-07');
  assert.equal(reportMonth(months, null, '2027-05-01'), '2026-06');
  const batches = [batch(1, { status: 'upcoming' }), batch(2, { status: 'running' }), batch(3, { status: 'running' })];
  assert.equal(reportBatch(batches, 3), 3);
  assert.equal(reportBatch(batches, 9), 2);
  assert.equal(reportBatch([batch(1, { status: 'ended' })], null), 1);
  assert.equal(reportBatch([], null), null);
});

test('month names in full, and hours at work', () => {
  assert.equal(monthName('2026-12'), 'December 2026');
  assert.equal(monthName('2027-01'), 'January 2027');
  assert.deepEqual([0, 5, 60, 425, 6000].map(hours), ['—', '0h 05m', '1h 00m', '7h 05m', '100h 00m']);
});

test('tiles name who took a saved class and count it; otherwise the batch’s teacher and its students', () => {
  assert.equal(tileTeacher(dayClass(1, '16:00')), 'Anil Kumar');
  assert.equal(tileTeacher(dayClass(1, '16:00', { session: session({ isSubstitute: true }) })), 'Meera Nair (substitute)');
  assert.equal(tileTeacher(dayClass(1, '16:00', { session: session() })), 'Meera Nair');
  assert.equal(tileCount(dayClass(1, '16:00', { students: 1 })), '1 student');
  assert.equal(tileCount(dayClass(1, '16:00', { students: 0 })), '0 students');
  assert.equal(tileCount(dayClass(1, '16:00', { session: session() })), '9/10 present');
});

test('the day’s notices and its empty card', () => {
  assert.equal(holidayTail(day({ classes: [dayClass(1, '16:00')] })), ", so attendance can't be taken.");
  assert.equal(holidayTail(day()), '.');
  assert.deepEqual(emptyDay(day()), {
    title: 'No classes today',
    line: "Classes appear here on the days set in each batch's timetable.",
  });
  assert.deepEqual(emptyDay(day({ date: '2026-12-08', holiday: 'Onam' })), { title: 'No classes on this day', line: null });
});

test('a date box moves only to a whole date other than the one shown', () => {
  assert.equal(pickedDay('2026-12-10', '2026-12-09'), '2026-12-10');
  for (const value of ['', '2026-12-09', '2026-1-9']) assert.equal(pickedDay(value, '2026-12-09'), null, value);
});

const sheet = (fields = {}) => ({
  batch: batch(4, { room: null }),
  date: '2026-12-09',
  startTime: '16:00',
  endTime: '17:00',
  problem: null,
  session: null,
  students: [
    { id: 7, name: 'Anu', present: true, left: false, parentName: null, parentPhone: null },
    { id: 3, name: 'Binu', present: false, left: false, parentName: 'Suma', parentPhone: '9876543210' },
    { id: 5, name: 'Chinnu', present: false, left: true, parentName: null, parentPhone: null },
  ],
  teachers: [
    { id: 1, name: 'Anil Kumar' },
    { id: 2, name: 'Meera Nair' },
  ],
  ...fields,
});

test('the register starts from its saved marks and sends the absent in register order', () => {
  const s = sheet();
  const absent = startAbsent(s);
  assert.deepEqual([...absent].sort(), [3, 5]);
  assert.equal(tally(s.students, absent), '1 present · 2 absent');
  absent.delete(3);
  absent.add(7);
  absent.add(99);
  assert.equal(tally(s.students, absent), '1 present · 2 absent', 'an id off the register counts for nothing');
  assert.deepEqual(saveInput(s, 2, new Set([5, 7])), { batchId: 4, date: '2026-12-09', teacherId: 2, absent: [7, 5] });
});

test('"Taken by" names the regular teacher and the substitutes; the saved pill says when and whence', () => {
  assert.deepEqual(
    teacherChoices(sheet()).map((t) => t.label),
    ['Anil Kumar (regular teacher)', 'Meera Nair (substitute)'],
  );
  assert.equal(savedLabel(session()), 'Saved 4:42 PM');
  assert.equal(savedLabel(session({ savedAt: '2026-12-09T00:05:00', fromPhone: true })), 'Saved 12:05 AM from phone');
  assert.deepEqual(parentParts(sheet().students[1]), { who: 'Suma', number: '98765 43210' });
  assert.deepEqual(parentParts(sheet().students[0]), { who: 'Parent', number: 'no number' });
});

test('only a refusal on ownerApproval opens the owner’s dialog', () => {
  const message = 'This attendance was saved more than 30 minutes ago, so the owner needs to approve the change.';
  assert.equal(approvalAsked({ kind: 'invalid', problems: [['ownerApproval', message]] }), message);
  assert.equal(approvalAsked({ kind: 'invalid', problems: [['teacherId', 'Choose who took the class.']] }), null);
  assert.equal(approvalAsked({ kind: 'failed', message }), null);
  assert.equal(approvalAsked('Command attendance_save not found'), null);
});

test('the month table: heads, marks, percents and the legend', () => {
  assert.deepEqual(classHead({ date: '2026-12-09', teacherName: 'Meera', isSubstitute: true }), {
    day: 'Wed',
    number: 9,
    star: '*',
    title: 'Meera (substitute)',
  });
  assert.equal(classHead({ date: '2026-12-10', teacherName: 'Anil', isSubstitute: false }).title, 'Anil');
  assert.deepEqual([true, false, null].map((mark) => markCell(mark).text), ['✓', '✗', '·']);
  assert.deepEqual([74, 75, 100, 0, null].map(percentCell), [
    { text: '74%', low: true },
    { text: '75%', low: false },
    { text: '100%', low: false },
    { text: '0%', low: true },
    { text: '—', low: false },
  ]);
  assert.equal(heldText(1), '1 class held');
  assert.equal(heldText(0), '0 classes held');
  assert.equal(monthLegend([]), '✓ present · ✗ absent · dot: not in the batch that day. Below 75% is shown in red.');
  assert.equal(
    monthLegend([{ isSubstitute: false }, { isSubstitute: true }]),
    '✓ present · ✗ absent · dot: not in the batch that day · * taken by a substitute (hover to see who). Below 75% is shown in red.',
  );
});

test('a blank sheet’s line of days and hours', () => {
  const row = { days: [1, 3, 5], startTime: '16:00', endTime: '17:30', room: null };
  assert.equal(sheetSchedule(row), 'Mon, Wed, Fri · 4:00 PM – 5:30 PM');
  assert.equal(sheetSchedule({ ...row, days: [1, 2, 3, 4, 5], room: 'Room 2' }), 'Mon – Fri · 4:00 PM – 5:30 PM · Room 2');
});
