import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  absentLine,
  attentionItems,
  backupAttention,
  classStates,
  classTile,
  counted,
  dayLine,
  figureTiles,
  greeting,
  itemText,
  noAbsentText,
  sameStates,
  when,
} from '../dashboard-rules.js';

const at = (moment) => new Date(moment);
const batch = (id, fields = {}) => ({ id, code: `B${id}`, name: 'Maths', teacherId: 1, teacherName: 'Anil Kumar', room: null, ...fields });
const dayClass = (id, startTime, fields = {}) => ({ batch: batch(id), startTime, endTime: '18:00', students: 12, session: null, ...fields });
const session = { id: 9, teacherId: 2, teacherName: 'Meera Nair', isSubstitute: true, present: 11, absent: 1, savedAt: '2026-12-09T09:40:00', fromPhone: true };
const day = (fields = {}) => ({ date: '2026-12-09', today: '2026-12-09', holiday: null, classes: [], ...fields });
const backup = (fields = {}) => ({ hasPassword: true, lastAt: '2026-12-09T10:00:00', failing: [], driveFound: true, ...fields });
const answer = (fields = {}) => ({
  day: day(),
  absent: [],
  activity: [],
  collectedYear: 0,
  overdueAmount: 0,
  salaryDue: 0,
  salaryUnpaid: 0,
  collectedToday: 0,
  paymentsToday: 0,
  studentsBehind: 0,
  phonesWaiting: 0,
  pinsLocked: [],
  backup: null,
  network: [],
  ...fields,
});
const texts = (items) => items.map(itemText);

test('backup items: no password says only that; failing roots, a stale or missing backup and no drive each add one', () => {
  const now = at('2026-12-09T12:00:00');
  const noPassword = "Backups aren't set up yet. Set a backup password so your data is copied every hour.";
  const noDrive = 'Backups stay on this PC only. Set up Google Drive for Desktop so they reach the cloud.';
  const cases = [
    ['none for office staff', null, []],
    ['all well', backup(), []],
    ['no password, whatever else', backup({ hasPassword: false, lastAt: null, failing: ['E:\\Quorva'], driveFound: false }), [['bad', noPassword]]],
    ['two roots failing', backup({ failing: ['E:\\Quorva', 'C:\\Users\\a\\My Drive\\Quorva'] }), [['bad', 'The last backup to E:\\Quorva, C:\\Users\\a\\My Drive\\Quorva failed.']]],
    ['24 hours old', backup({ lastAt: '2026-12-08T12:00:00' }), []],
    ['25 hours old', backup({ lastAt: '2026-12-08T11:00:00' }), []],
    ['26 hours old', backup({ lastAt: '2026-12-08T10:00:00' }), [['warn', 'No backup since 8 Dec 2026.']]],
    ['never made', backup({ lastAt: null }), [['warn', 'No backup has been made yet.']]],
    ['no drive', backup({ driveFound: false }), [['warn', noDrive]]],
    [
      'all at once, in order',
      backup({ lastAt: null, failing: ['F:\\Quorva'], driveFound: false }),
      [['bad', 'The last backup to F:\\Quorva failed.'], ['warn', 'No backup has been made yet.'], ['warn', noDrive]],
    ],
  ];
  for (const [name, given, expected] of cases) {
    assert.deepEqual(backupAttention(given, now).map((item) => [item.tone, item.text]), expected, name);
  }
});

test('an activity time is the clock alone today, the short date and clock on another day, in any time zone', () => {
  const zone = process.env.TZ;
  try {
    for (const tz of ['Asia/Kolkata', 'UTC']) {
      process.env.TZ = tz;
      assert.equal(when('2026-12-09T16:05:00', '2026-12-09'), '4:05 PM', tz);
      assert.equal(when('2026-12-08T23:59:00', '2026-12-09'), '8 Dec, 11:59 PM', tz);
      assert.equal(when('2026-12-09T00:00:00', '2026-12-09'), '12:00 AM', tz);
      assert.equal(when('2025-12-09T09:00:00', '2026-12-09'), '9 Dec, 9:00 AM', tz);
    }
  } finally {
    if (zone === undefined) delete process.env.TZ;
    else process.env.TZ = zone;
  }
});

test('the greeting turns at noon and at five, and names the first word of the name', () => {
  const cases = [
    ['11:59', 'Good morning, Asha'],
    ['12:00', 'Good afternoon, Asha'],
    ['16:59', 'Good afternoon, Asha'],
    ['17:00', 'Good evening, Asha'],
    ['00:00', 'Good morning, Asha'],
  ];
  for (const [clock, expected] of cases) assert.equal(greeting('  Asha  Menon ', at(`2026-12-09T${clock}:00`)), expected, clock);
  assert.equal(dayLine(day()), 'Wednesday, 9 Dec 2026');
  assert.equal(dayLine(day({ holiday: 'Onam' })), 'Wednesday, 9 Dec 2026 · Holiday: Onam');
});

test('counts read in the singular only for one', () => {
  for (const [n, expected] of [[0, '0 receipts'], [1, '1 receipt'], [2, '2 receipts']]) {
    assert.equal(counted(n, '{n} receipt', '{n} receipts'), expected);
  }
});

test('figure tiles differ by role and end with the attendance of the day', () => {
  const now = at('2026-12-09T16:30:00');
  const d = answer({
    day: day({ classes: [dayClass(1, '09:00', { session }), dayClass(2, '16:00'), dayClass(3, '18:00')] }),
    collectedYear: 1234567,
    overdueAmount: 45000,
    salaryDue: 82000,
    salaryUnpaid: 4,
    collectedToday: 1500,
    paymentsToday: 1,
    studentsBehind: 1,
    phonesWaiting: 2,
  });
  const states = classStates(d.day, now);
  const shown = (owner) => figureTiles(d, owner, states).map((t) => [t.label, t.value, t.small, Boolean(t.bad), Boolean(t.smallBad)]);
  assert.deepEqual(shown(true), [
    ['Fees collected this year', '₹12,34,567', '₹1,500 today', false, false],
    ['Overdue fees', '₹45,000', '1 student behind', true, false],
    ['Salary due this month', '₹82,000', '4 unpaid', false, false],
    ['Attendance today', '1 / 3', '1 late', false, true],
  ]);
  assert.deepEqual(shown(false), [
    ['Collected today', '₹1,500', '1 receipt', false, false],
    ['Students behind on fees', '1', 'to follow up', true, false],
    ['Phones waiting', '2', 'teacher phones to approve', false, false],
    ['Attendance today', '1 / 3', '1 late', false, true],
  ]);
  const calm = answer({ day: day({ classes: [dayClass(1, '09:00', { session })] }) });
  assert.deepEqual(figureTiles(calm, true, classStates(calm.day, now)).slice(1), [
    { label: 'Overdue fees', value: '₹0', bad: false, small: '0 students behind' },
    { label: 'Salary due this month', value: '₹0', small: '0 unpaid' },
    { label: 'Attendance today', value: '1 / 1', small: 'classes taken', smallBad: false },
  ]);
});

test('a class tile names the room, the teacher who took it and the count once saved', () => {
  const now = at('2026-12-09T16:30:00');
  const taken = dayClass(1, '09:00', { session, batch: batch(1, { room: 'Room 2' }) });
  const waiting = dayClass(2, '18:00');
  const d = day({ classes: [taken, waiting] });
  const [a, b] = classStates(d, now).map((state, i) => classTile(d.classes[i], state));
  assert.deepEqual(a, {
    batchId: 1,
    code: 'B1',
    cls: 'ok',
    label: 'Taken',
    when: '9:00 AM – 6:00 PM · Room 2',
    teacher: 'Meera Nair (substitute)',
    count: '11/12 present',
  });
  assert.deepEqual([b.when, b.teacher, b.count, b.label], ['6:00 PM – 6:00 PM', 'Anil Kumar', '', 'Later today']);
});

test('the drawn states differ once any tile changes', () => {
  const d = day({ classes: [dayClass(1, '09:00', { session }), dayClass(2, '16:00')] });
  const drawn = classStates(d, at('2026-12-09T15:59:00'));
  assert.equal(sameStates(drawn, classStates(d, at('2026-12-09T15:59:30'))), true);
  assert.equal(sameStates(drawn, classStates(d, at('2026-12-09T16:00:00'))), false);
  assert.equal(sameStates(drawn, classStates(day({ classes: [dayClass(1, '09:00', { session })] }), at('2026-12-09T15:59:00'))), false);
});

test('an absent line names the parent or "Parent", says when there is no number, and only a number gets a button', () => {
  const row = { studentId: 4, name: 'Nila Das', class: '10', parentName: null, parentPhone: null, msgLang: null, batchId: 2, batchCode: 'P10', startTime: '16:00' };
  assert.deepEqual(absentLine(row), { name: 'Nila Das', batch: 'P10 · 4:00 PM', parent: 'Parent · no number', canMessage: false });
  assert.deepEqual(absentLine({ ...row, parentName: 'Suma', parentPhone: '9847000001' }).parent, 'Suma');
  assert.equal(absentLine({ ...row, parentPhone: '9847000001' }).canMessage, true);
  assert.equal(noAbsentText(day({ classes: [dayClass(1, '09:00', { session })] })), 'Everyone was present in the classes taken so far.');
  assert.equal(noAbsentText(day({ classes: [dayClass(1, '09:00')] })), 'Absent students appear here once attendance is taken.');
});

// Every item at once: a late class, phones, fees, two locked PINs, salaries, a backup and two network warnings.
function everything(fields = {}) {
  return answer({
    day: day({ classes: [dayClass(1, '09:00', { session }), dayClass(7, '16:00', { batch: batch(7, { code: 'M10' }) }), dayClass(3, '18:00')] }),
    phonesWaiting: 1,
    studentsBehind: 3,
    pinsLocked: ['Meera Nair', 'Ravi Kumar'],
    salaryUnpaid: 2,
    backup: backup({ lastAt: '2026-12-25T10:00:00', driveFound: false }),
    network: [
      { kind: 'public', title: 'The network is Public', text: '', fixPage: 'phones' },
      { kind: 'offline', title: 'No network', text: '', fixPage: 'phones' },
    ],
    ...fields,
  });
}

const itemsAt = (d, owner, moment) => {
  const now = at(moment);
  return attentionItems(d, owner, classStates(d.day, now), now);
};

test('the owner’s attention list comes in its order, each with its button', () => {
  const items = itemsAt(everything(), true, '2026-12-25T16:30:00');
  assert.deepEqual(
    items.map((item) => [item.tone, itemText(item), item.button?.label, item.button?.go]),
    [
      ['bad', "M10 started at 4:00 PM and attendance isn't taken yet.", 'Take attendance', 'class'],
      ['warn', '1 teacher phone is waiting for approval.', 'Review', 'teachers'],
      ['warn', '3 students are behind on fees.', 'See who', 'fees'],
      ['bad', "Meera Nair's PIN is locked after 5 wrong tries.", 'Unlock', 'teachers'],
      ['bad', "Ravi Kumar's PIN is locked after 5 wrong tries.", 'Unlock', 'teachers'],
      ['warn', '2 salaries are still to pay this month.', 'Salary', 'salary'],
      ['warn', 'Backups stay on this PC only. Set up Google Drive for Desktop so they reach the cloud.', 'Backups', 'backups'],
      ['bad', "The network is Public. Teachers' phones can't reach this PC until it's set to Private.", 'Fix', 'phones'],
      ['bad', "No network. Teachers' phones can't reach it.", 'Fix', 'phones'],
    ],
  );
  assert.equal(items[0].strong, 'M10');
  assert.equal(items[0].button.batchId, 7);
  assert.equal(items.at(-1).strong, 'No network');
});

test('the salary item waits for the 25th and never shows to office staff', () => {
  const salary = (items) => texts(items).filter((text) => text.includes('salar'));
  const d = everything({ salaryUnpaid: 1 });
  assert.deepEqual(salary(itemsAt(d, true, '2026-12-24T23:59:00')), []);
  assert.deepEqual(salary(itemsAt(d, true, '2026-12-25T00:00:00')), ['1 salary is still to pay this month.']);
  assert.deepEqual(salary(itemsAt(d, true, '2026-12-31T12:00:00')), ['1 salary is still to pay this month.']);
  assert.deepEqual(salary(itemsAt(d, false, '2026-12-31T12:00:00')), []);
  assert.deepEqual(salary(itemsAt(everything({ salaryUnpaid: 0 }), true, '2026-12-31T12:00:00')), []);
});

test('office staff are told to tell the owner, and get neither Fix nor Unlock', () => {
  const items = itemsAt(everything({ backup: null }), false, '2026-12-25T16:30:00');
  const network = items.filter((item) => item.button === null && !itemText(item).includes('PIN'));
  assert.deepEqual(texts(network), [
    "The network is Public. Teachers' phones can't reach this PC until it's set to Private. Tell the owner.",
    "No network. Teachers' phones can't reach it. Tell the owner.",
  ]);
  assert.deepEqual(
    items.filter((item) => itemText(item).includes('PIN')).map((item) => item.button),
    [null, null],
  );
  const labels = items.map((item) => item.button?.label);
  assert.equal(labels.includes('Fix') || labels.includes('Unlock') || labels.includes('Backups'), false);
  assert.equal(items.length, 7);
});

test('nothing to attend to gives an empty list; an ip change asks for the new QR code', () => {
  const calm = answer({ day: day({ classes: [dayClass(1, '09:00', { session })] }), backup: backup() });
  assert.deepEqual(itemsAt(calm, true, '2026-12-09T16:30:00'), []);
  const moved = answer({ network: [{ kind: 'ip_changed', title: "This PC's address changed", text: '', fixPage: 'phones' }] });
  assert.deepEqual(texts(itemsAt(moved, true, '2026-12-09T16:30:00')), ["This PC's address changed. Teachers need to scan the new QR code."]);
});
