// What the Attendance screen works out before it draws: dates and months, the state of a class tile,
// which register opens, the tallies and the texts of the register, the month table and the blank
// sheets. No DOM here, so node can test it.

import { DAYS, DAYS_LONG, date, days, phone, time } from './format.js';
import { isLow } from './student-rules.js';

export const pad = (n) => String(n).padStart(2, '0');

// A local calendar date as "YYYY-MM-DD".
export function isoOf(day) {
  return `${day.getFullYear()}-${pad(day.getMonth() + 1)}-${pad(day.getDate())}`;
}

// Noon keeps a day whole where a clock change falls at midnight.
function localNoon(iso) {
  const [year, month, day] = String(iso).split('-').map(Number);
  return new Date(year, month - 1, day, 12);
}

export function addDays(iso, n) {
  const day = localNoon(iso);
  day.setDate(day.getDate() + n);
  return isoOf(day);
}

export function weekday(iso) {
  return localNoon(iso).getDay();
}

export function mins(hhmm) {
  const [hour, minute] = String(hhmm).split(':').map(Number);
  return hour * 60 + minute;
}

export function nowMins(now = new Date()) {
  return now.getHours() * 60 + now.getMinutes();
}

// The "HH:MM" of a moment "YYYY-MM-DDTHH:MM:SS", as a person reads it.
export function clock(moment) {
  return time(String(moment ?? '').slice(11, 16));
}

export const MONTHS = [
  'January', 'February', 'March', 'April', 'May', 'June',
  'July', 'August', 'September', 'October', 'November', 'December',
];

export function monthName(month) {
  const [year, number] = String(month).split('-');
  const name = MONTHS[Number(number) - 1];
  return name ? `${name} ${year}` : String(month);
}

// Minutes at work as "7h 05m"; nothing at all reads as a dash.
export function hours(minutes) {
  if (!minutes) return '—';
  return `${Math.floor(minutes / 60)}h ${pad(minutes % 60)}m`;
}

export function plural(n, word, many = `${word}s`) {
  return `${n} ${n === 1 ? word : many}`;
}

// ---- the day and its tiles

const STARTED_LATE_AFTER = 10;

// The tile's state. A day still to come has nothing late on it, whatever the time of day.
export function status(c, day, now = new Date()) {
  if (c.session) return { cls: 'ok', label: 'Taken' };
  if (day.holiday) return { cls: 'muted', label: 'Holiday' };
  if (day.date < day.today) return { cls: 'bad', label: 'Not taken' };
  if (day.date > day.today) return { cls: 'muted', label: 'Later today' };
  const start = mins(c.startTime);
  if (nowMins(now) >= start + STARTED_LATE_AFTER) return { cls: 'bad', label: 'Not taken' };
  if (nowMins(now) >= start) return { cls: 'warn', label: 'Started' };
  return { cls: 'muted', label: 'Later today' };
}

// The register to open: the one asked for when it is on the day, else the first late class still
// to be taken, else the first not taken, else the first; null on a day without classes.
export function openBatch(day, wanted, now = new Date()) {
  if (day.classes.some((c) => c.batch.id === wanted)) return wanted;
  const open = day.classes.filter((c) => !c.session);
  const late = open.find((c) => status(c, day, now).cls === 'bad');
  return (late ?? open[0] ?? day.classes[0])?.batch.id ?? null;
}

export function tileTeacher(c) {
  if (!c.session) return c.batch.teacherName;
  return c.session.isSubstitute ? `${c.session.teacherName} (substitute)` : c.session.teacherName;
}

export function tileCount(c) {
  return c.session ? `${c.session.present}/${c.students} present` : plural(c.students, 'student');
}

export const span = (start, end) => `${time(start)} – ${time(end)}`;

export function dayHeading(iso) {
  return `${DAYS_LONG[weekday(iso)]}, ${date(iso)}`;
}

// The notice after the holiday's name.
export function holidayTail(day) {
  return day.classes.length ? ", so attendance can't be taken." : '.';
}

export function emptyDay(day) {
  return {
    title: day.date === day.today ? 'No classes today' : 'No classes on this day',
    line: day.holiday ? null : "Classes appear here on the days set in each batch's timetable.",
  };
}

const FULL_DATE = /^\d{4}-\d{2}-\d{2}$/;

// The day a date box asks for, or null when it asks for no move.
export function pickedDay(value, shown) {
  return FULL_DATE.test(value) && value !== shown ? value : null;
}

// ---- the register

export function startAbsent(sheet) {
  return new Set(sheet.students.filter((s) => !s.present).map((s) => s.id));
}

export function takenBy(sheet) {
  return sheet.session?.teacherId ?? sheet.batch.teacherId;
}

export function teacherChoices(sheet) {
  return sheet.teachers.map((t) => ({
    id: t.id,
    label: `${t.name} ${t.id === sheet.batch.teacherId ? '(regular teacher)' : '(substitute)'}`,
  }));
}

export function sheetLine(sheet) {
  const room = sheet.batch.room ? ` · ${sheet.batch.room}` : '';
  return `${span(sheet.startTime, sheet.endTime)}${room} · ${sheet.batch.teacherName}`;
}

export function savedLabel(session) {
  return `Saved ${clock(session.savedAt)}${session.fromPhone ? ' from phone' : ''}`;
}

export function tally(students, absent) {
  const away = students.filter((s) => absent.has(s.id)).length;
  return `${students.length - away} present · ${away} absent`;
}

// The save's input, the absent in register order.
export function saveInput(sheet, teacherId, absent) {
  return {
    batchId: sheet.batch.id,
    date: sheet.date,
    teacherId,
    absent: sheet.students.filter((s) => absent.has(s.id)).map((s) => s.id),
  };
}

// The message of a refusal that asks for the owner's approval, else null.
export function approvalAsked(error) {
  if (error?.kind !== 'invalid') return null;
  const problem = (error.problems ?? []).find(([field]) => field === 'ownerApproval');
  return problem ? problem[1] : null;
}

export function savedToast(sheet) {
  return `${sheet.batch.code}: ${sheet.session.present} present, ${sheet.session.absent} absent`;
}

// Those saved as absent; an unsaved class has none.
export function absentStudents(sheet) {
  return sheet.session ? sheet.students.filter((s) => !s.present) : [];
}

// Apart, so that a screen can keep the number on one line.
export function parentParts(s) {
  return { who: s.parentName || 'Parent', number: s.parentPhone ? phone(s.parentPhone) : 'no number' };
}

export function approvers(people) {
  return people.filter((p) => p.role === 'owner' && p.hasPin);
}

// ---- the month report

// The months of an academic year, first to last, as "YYYY-MM".
export function yearMonths(year) {
  const last = String(year.endsOn).slice(0, 7);
  let [y, m] = String(year.startsOn).slice(0, 7).split('-').map(Number);
  const months = [];
  for (let month = `${y}-${pad(m)}`; month <= last; month = `${y}-${pad(m)}`) {
    months.push(month);
    m += 1;
    if (m > 12) [y, m] = [y + 1, 1];
  }
  return months;
}

export function reportMonth(months, wanted, today) {
  if (months.includes(wanted)) return wanted;
  const current = String(today).slice(0, 7);
  return months.includes(current) ? current : months[0] ?? null;
}

export function reportBatch(batches, wanted) {
  if (batches.some((b) => b.id === wanted)) return wanted;
  return (batches.find((b) => b.status === 'running') ?? batches[0])?.id ?? null;
}

export function heldText(n) {
  return plural(n, 'class held', 'classes held');
}

export function classHead(held) {
  return {
    day: DAYS[weekday(held.date)],
    number: Number(held.date.slice(8, 10)),
    star: held.isSubstitute ? '*' : '',
    title: held.isSubstitute ? `${held.teacherName} (substitute)` : held.teacherName,
  };
}

const MARKS = new Map([
  [true, { text: '✓', cls: 'yes' }],
  [false, { text: '✗', cls: 'no' }],
  [null, { text: '·', cls: 'out' }],
]);

export function markCell(mark) {
  return MARKS.get(mark ?? null);
}

export function percentCell(percent) {
  if (percent == null) return { text: '—', low: false };
  return { text: `${percent}%`, low: isLow(percent) };
}

export function monthLegend(classes) {
  const star = classes.some((c) => c.isSubstitute) ? ' · * taken by a substitute (hover to see who)' : '';
  return `✓ present · ✗ absent · dot: not in the batch that day${star}. Below 75% is shown in red.`;
}

// ---- blank sheets

export const DATE_COLUMNS = 8;
export const BLANK_ROWS = 3;
export const SHEET_FOOTER =
  'Write P (present) or A (absent). Enter it in Quorva when the PC is back: Attendance › pick the date. · Powered by Quorva';

export function sheetBatches(batches) {
  return batches.filter((b) => b.status !== 'ended');
}

export function sheetOption(batch) {
  return { code: batch.code, name: batch.name, count: plural(batch.students, 'student') };
}

export function sheetStudents(sheet) {
  return sheet.students.filter((s) => !s.left);
}

export function sheetSchedule(batch) {
  const room = batch.room ? ` · ${batch.room}` : '';
  return `${days(batch.days)} · ${span(batch.startTime, batch.endTime)}${room}`;
}
