// What the Staff screen works out before it draws: pay texts, phone pills, moments, the subject
// chips' rule and the texts of phone decisions. No DOM here, so node can test it.

import { date, money, time } from './format.js';

export const SUBJECTS = [
  'Maths',
  'Physics',
  'Chemistry',
  'Biology',
  'Science',
  'English',
  'Malayalam',
  'Hindi',
  'Arabic',
  'Social Science',
  'Computer Science',
  'Accountancy',
  'Business Studies',
  'Economics',
];

export const PAY = [
  { value: 'monthly', label: 'Monthly salary', rateLabel: 'Amount per month', unit: 'month' },
  { value: 'per_hour', label: 'Per hour', rateLabel: 'Amount per hour', unit: 'hour' },
  { value: 'per_class', label: 'Per class', rateLabel: 'Amount per class', unit: 'class' },
];

const payOf = (payType) => PAY.find((pay) => pay.value === payType);

export function rateLabel(payType) {
  return payOf(payType)?.rateLabel ?? '';
}

export function payText(teacher) {
  const unit = payOf(teacher.payType)?.unit;
  return unit ? `${money(teacher.payRate)} / ${unit}` : money(teacher.payRate);
}

export const DEVICE_STATUS = {
  pending: { tone: 'warn', text: 'Waiting' },
  approved: { tone: 'ok', text: 'Approved' },
  rejected: { tone: 'bad', text: 'Blocked' },
};

export function phonesOf(phones, teacherId) {
  return phones.filter((phone) => phone.teacherId === teacherId);
}

// Every teacher's phones at once, in the list's order, for a table that needs each row's.
export function phonesPerTeacher(phones) {
  const mine = new Map();
  for (const phone of phones) {
    if (!mine.has(phone.teacherId)) mine.set(phone.teacherId, []);
    mine.get(phone.teacherId).push(phone);
  }
  return mine;
}

// A waiting phone outranks approved ones: it is what the owner has to act on.
export function phonePill(phones) {
  if (phones.some((phone) => phone.status === 'pending')) return { tone: 'warn', text: 'Phone waiting' };
  const approved = phones.filter((phone) => phone.status === 'approved').length;
  if (!approved) return null;
  return { tone: 'ok', text: approved === 1 ? 'Phone ✓' : `${approved} phones ✓` };
}

// A local moment YYYY-MM-DDTHH:MM:SS as the office reads it, against today's local date.
export function when(stamp, today) {
  const [day, clock = ''] = String(stamp).split('T');
  const at = time(clock.slice(0, 5));
  return day === today ? `today at ${at}` : `on ${date(day)} at ${at}`;
}

export function activeCount(people) {
  return people.filter((person) => person.active).length;
}

// The subjects after adding typed text: blanks and a subject already chosen, in any letter
// case, add nothing.
export function addSubject(subjects, typed) {
  const subject = String(typed ?? '').trim();
  if (!subject) return subjects;
  const lower = subject.toLowerCase();
  if (subjects.some((chosen) => chosen.toLowerCase() === lower)) return subjects;
  return [...subjects, subject];
}

export function decisionMessage(approve, teacherName) {
  return `Phone ${approve ? 'approved' : 'blocked'} for ${teacherName}`;
}

// A refusal made before a command ran arrives as plain text rather than an error record.
export function decisionErrorText(error) {
  const text = typeof error === 'string' ? error : error?.message;
  return text || "Couldn't change the phone";
}

export function readOnlyTitle(title) {
  return title.startsWith('Edit ') ? title.slice('Edit '.length) : title;
}
