// What the Batches screen works out without the DOM: a new batch's starting values, the teacher
// choices and the fee preview. Dates are "YYYY-MM-DD" texts, so text order is date order.

import { date, money, split } from './format.js';

export const activeTeachers = (teachers) => teachers.filter((t) => t.active);

export function newBatch(page) {
  const teacher = activeTeachers(page.teachers)[0];
  const { startsOn, endsOn } = page.year;
  return {
    id: null,
    code: '',
    class: '',
    subject: '',
    label: null,
    room: null,
    teacherId: teacher?.id ?? null,
    days: [1, 3, 5],
    startTime: '16:00',
    endTime: '17:00',
    capacity: null,
    startDate: page.today > startsOn ? page.today : startsOn,
    endDate: endsOn,
    yearlyFee: null,
    planId: page.plans[0]?.id ?? null,
    students: 0,
  };
}

// A batch keeps its own teacher in the list even after the teacher has left.
export function teacherChoices(teachers, batch) {
  return teachers
    .filter((t) => t.active || (batch?.id != null && t.id === batch.teacherId))
    .map((t) => ({ value: t.id, label: `${t.name} · ${t.subjects.join(', ')}` }));
}

// Calendar months touched from the first day's month to the last day's, both counted.
export function monthsBetween(sd, ed) {
  const [ys, ms] = sd.split('-').map(Number);
  const [ye, me] = ed.split('-').map(Number);
  return (ye - ys) * 12 + (me - ms) + 1;
}

// The preview's lines and whether it warns. A line is { text } or { lead, items: [{ label, amount }] }.
export function previewOf({ fee, plan, sd, ed }) {
  const lines = [];
  let bad = false;
  if (sd && ed) {
    if (ed > sd) {
      const n = monthsBetween(sd, ed);
      lines.push({ text: `Runs ${date(sd)} to ${date(ed)} (${n} ${n === 1 ? 'month' : 'months'}).` });
    } else {
      lines.push({ text: 'The end date must be after the start date.' });
      bad = true;
    }
  }
  if (plan && fee > 0) {
    const items = split(fee, plan.parts).map((part) => ({
      label: sd && part.due < sd ? 'on joining' : date(part.due, true),
      amount: money(part.amount),
    }));
    lines.push({ lead: `Parents pay ${money(fee)} as: `, items });
    const late = ed ? plan.parts.filter((part) => part.due > ed).map((part) => date(part.due)) : [];
    if (late.length) {
      lines.push({ text: `This plan has a due date after the batch ends (${late.join(', ')}).` });
      bad = true;
    }
  }
  return { lines, bad };
}
