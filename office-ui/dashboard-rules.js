// What the dashboard works out before it draws: the greeting, the figure tiles by role, the state of
// each class tile, the "Needs attention" list and the times of the activity lines. No DOM here, so
// node can test it.

import { date, money, time } from './format.js';
import { dayHeading, span, status, tileTeacher } from './attendance-rules.js';

export const RECHECK_MS = 30_000;

// The sentence for one count: its singular form when n is 1, else the plural; {n} is the count.
export function counted(n, one, many) {
  return (n === 1 ? one : many).replaceAll('{n}', String(n));
}

const GREETINGS = [
  { before: 12, text: 'Good morning' },
  { before: 17, text: 'Good afternoon' },
  { before: 24, text: 'Good evening' },
];

export function greeting(name, now = new Date()) {
  const hour = now.getHours();
  const { text } = GREETINGS.find((g) => hour < g.before);
  const first = String(name ?? '').trim().split(/\s+/)[0];
  return `${text}, ${first}`;
}

export function dayLine(day) {
  const holiday = day.holiday ? ` · Holiday: ${day.holiday}` : '';
  return `${dayHeading(day.today)}${holiday}`;
}

// ---- today's classes

export function classStates(day, now = new Date()) {
  return day.classes.map((c) => status(c, day, now));
}

export function sameStates(drawn, now) {
  return drawn.length === now.length && drawn.every((s, i) => s.cls === now[i].cls && s.label === now[i].label);
}

export function classTile(c, state) {
  const room = c.batch.room ? ` · ${c.batch.room}` : '';
  return {
    batchId: c.batch.id,
    code: c.batch.code,
    cls: state.cls,
    label: state.label,
    when: `${span(c.startTime, c.endTime)}${room}`,
    teacher: tileTeacher(c),
    count: c.session ? `${c.session.present}/${c.students} present` : '',
  };
}

export function noClassesText(day) {
  return day.holiday ? 'Holiday today: no classes.' : 'No classes today.';
}

// ---- figure tiles

const OWNER_TILES = [
  (d) => ({ label: 'Fees collected this year', value: money(d.collectedYear), small: `${money(d.collectedToday)} today` }),
  (d) => ({
    label: 'Overdue fees',
    value: money(d.overdueAmount),
    bad: d.overdueAmount !== 0,
    small: counted(d.studentsBehind, '{n} student behind', '{n} students behind'),
  }),
  (d) => ({ label: 'Salary due this month', value: money(d.salaryDue), small: `${d.salaryUnpaid} unpaid` }),
];

const OFFICE_TILES = [
  (d) => ({ label: 'Collected today', value: money(d.collectedToday), small: counted(d.paymentsToday, '{n} receipt', '{n} receipts') }),
  (d) => ({ label: 'Students behind on fees', value: String(d.studentsBehind), bad: d.studentsBehind !== 0, small: 'to follow up' }),
  (d) => ({ label: 'Phones waiting', value: String(d.phonesWaiting), small: 'teacher phones to approve' }),
];

function attendanceTile(day, states) {
  const taken = day.classes.filter((c) => c.session).length;
  const late = states.filter((s) => s.cls === 'bad').length;
  return {
    label: 'Attendance today',
    value: `${taken} / ${states.length}`,
    small: late ? `${late} late` : 'classes taken',
    smallBad: late > 0,
  };
}

export function figureTiles(d, owner, states) {
  return [...(owner ? OWNER_TILES : OFFICE_TILES).map((tile) => tile(d)), attendanceTile(d.day, states)];
}

// ---- absent today

export function absentHeading(rows) {
  return rows.length ? `Absent today (${rows.length})` : 'Absent today';
}

export const WA_HINT = "WhatsApp opens on this PC with the message typed in the parent's language. Press Send in WhatsApp.";

export function noAbsentText(day) {
  return day.classes.some((c) => c.session)
    ? 'Everyone was present in the classes taken so far.'
    : 'Absent students appear here once attendance is taken.';
}

export function absentLine(row) {
  return {
    name: row.name,
    batch: `${row.batchCode} · ${time(row.startTime)}`,
    parent: `${row.parentName || 'Parent'}${row.parentPhone ? '' : ' · no number'}`,
    canMessage: Boolean(row.parentPhone),
  };
}

// ---- needs attention
// An item: { tone, strong (a part shown in bold, first), text, button: { label, go, batchId } }.

const HOUR_MS = 3_600_000;
const STALE_AFTER_HOURS = 25;

const NO_PASSWORD = "Backups aren't set up yet. Set a backup password so your data is copied every hour.";
const NO_DRIVE = 'Backups stay on this PC only. Set up Google Drive for Desktop so they reach the cloud.';

// "YYYY-MM-DDTHH:MM:SS" without a zone reads as local time.
function hoursSince(at, now) {
  return (now.getTime() - new Date(at).getTime()) / HOUR_MS;
}

export function backupAttention(backup, now = new Date()) {
  if (!backup) return [];
  if (!backup.hasPassword) return [{ tone: 'bad', text: NO_PASSWORD }];
  const items = [];
  if (backup.failing.length) items.push({ tone: 'bad', text: `The last backup to ${backup.failing.join(', ')} failed.` });
  if (!backup.lastAt) items.push({ tone: 'warn', text: 'No backup has been made yet.' });
  else if (hoursSince(backup.lastAt, now) > STALE_AFTER_HOURS) {
    items.push({ tone: 'warn', text: `No backup since ${date(backup.lastAt.slice(0, 10))}.` });
  }
  if (!backup.driveFound) items.push({ tone: 'warn', text: NO_DRIVE });
  return items;
}

const NETWORK_TEXTS = {
  public: "Teachers' phones can't reach this PC until it's set to Private.",
  ip_changed: 'Teachers need to scan the new QR code.',
};
const NETWORK_OTHER = "Teachers' phones can't reach it.";

const SALARY_FROM_DAY = 25;

const button = (label, go, batchId) => ({ label, go, batchId });

function lateItems(day, states) {
  return day.classes
    .filter((c, i) => states[i].cls === 'bad')
    .map((c) => ({
      tone: 'bad',
      strong: c.batch.code,
      text: ` started at ${time(c.startTime)} and attendance isn't taken yet.`,
      button: button('Take attendance', 'class', c.batch.id),
    }));
}

function countItems(d) {
  const items = [];
  if (d.phonesWaiting > 0) {
    items.push({
      tone: 'warn',
      text: counted(d.phonesWaiting, '{n} teacher phone is waiting for approval.', '{n} teacher phones are waiting for approval.'),
      button: button('Review', 'teachers'),
    });
  }
  if (d.studentsBehind > 0) {
    items.push({
      tone: 'warn',
      text: counted(d.studentsBehind, '{n} student is behind on fees.', '{n} students are behind on fees.'),
      button: button('See who', 'fees'),
    });
  }
  return items;
}

function pinItems(d, owner) {
  return d.pinsLocked.map((name) => ({
    tone: 'bad',
    text: `${name}'s PIN is locked after 5 wrong tries.`,
    button: owner ? button('Unlock', 'teachers') : null,
  }));
}

function salaryItems(d, owner, now) {
  if (!owner || !(d.salaryUnpaid > 0) || now.getDate() < SALARY_FROM_DAY) return [];
  return [
    {
      tone: 'warn',
      text: counted(d.salaryUnpaid, '{n} salary is still to pay this month.', '{n} salaries are still to pay this month.'),
      button: button('Salary', 'salary'),
    },
  ];
}

function networkItems(d, owner) {
  return d.network.map((warning) => ({
    tone: 'bad',
    strong: warning.title,
    text: `. ${NETWORK_TEXTS[warning.kind] ?? NETWORK_OTHER}${owner ? '' : ' Tell the owner.'}`,
    button: owner ? button('Fix', 'phones') : null,
  }));
}

export function attentionItems(d, owner, states, now = new Date()) {
  const backups = backupAttention(d.backup, now).map((item) => ({ ...item, button: button('Backups', 'backups') }));
  return [
    ...lateItems(d.day, states),
    ...countItems(d),
    ...pinItems(d, owner),
    ...salaryItems(d, owner, now),
    ...backups,
    ...networkItems(d, owner),
  ];
}

// The whole sentence of an item, as read aloud.
export const itemText = (item) => `${item.strong ?? ''}${item.text}`;

// ---- recent activity

// The time of a line: the clock time when it falls on today, else the short date and the time.
export function when(at, today) {
  const day = String(at ?? '').slice(0, 10);
  const clock = time(String(at ?? '').slice(11, 16));
  return day === today ? clock : `${date(day, true)}, ${clock}`;
}
