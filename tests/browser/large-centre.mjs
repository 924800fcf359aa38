// A realistic centre for walking every screen: 150 students in 21 batches, five weeks of classes
// held with their marks, payments (one cancelled with a long reason), salaries, advances, check-ins,
// a phone waiting for approval, long Malayalam names, names with words of 18 and 19 letters (two
// office staff among them, who have no PIN), an 80-character name without a space, one of 42 as a
// teacher, a student and office staff who took the newest payments, and every other text its form
// takes at or near its longest, all at once: batch nos. with and without dashes, rooms, extra names,
// subjects, classes, a job title, a plan, a holiday, a reference and a note.

import { calendar, hashPin, sqlText } from './harness.mjs';

export const CLERK = { name: 'Ravi Kumar Thekkumpurathu', pin: '4826' };
// First in the list by name, so that it is drawn on every screen that lists students.
export const NO_SPACES = 'Abdulrahmanshafeequepoovathingalkunnummalvalappilputhanpurayilkizhakkethilmanzil';
export const MALAYALAM = 'അനന്തകൃഷ്ണൻ ശ്രീനിവാസൻ നമ്പൂതിരിപ്പാട് വടക്കേമഠം';
export const LONG_TEACHER = 'Sreelakshmi Vadakkekara Puthenpurayil Madhavikutty';
// Words of 15 and 18 letters, as real names of the south have them: a column too narrow for one
// breaks it, or pushes its table out of the card.
const LONG_WORDS_TEACHER = 'K. Balasubramanian';
const LONG_WORDS = ['Abhirami Thiruvananthapuram', 'Adithya Venkatasubrahmanyam'];
const MALAYALAM_LONG_WORD = 'പത്മനാഭൻ തിരുവനന്തപുരത്തുകാരൻ';
// Words of 19 letters, the longest of real names, which a column holds whole where it can.
const LONGEST_WORDS_TEACHER = 'Satyanarayanamurthy Venkatasubrahmanyam';
// A name of 42 letters without a space, as a form takes it: a teacher's, a student's and a clerk's.
const NO_SPACE_NAME = 'Kunnummalvalappilputhanpurayilabdulrahiman';
const LONGEST_PARENT = 'Venkatesan Satyanarayanamurthy Puthenveettil Kizhakkethil Vadakkedathu Tharavadu';
// Texts at the longest their forms take (a subject 40 characters, a room 30, a batch no. 20, a
// class 20, an extra name 30, a job title and a plan name 60, a reference 40, a note 100).
const LONGEST_SUBJECT = 'Accountancy with Computerised Accounting';
const LONGEST_JOB = 'Front office, accounts and parent enquiries (morning shifts)';
const LONGEST_PLAN = 'Four instalments, due in June, September, December and March';
const LONGEST_HOLIDAY = 'Sree Narayana Guru Jayanthi and Thiruvonam, centre is closed';
const LONGEST_REFERENCE = 'CHQ 004512 Federal Bank, Thrissur Branch';
const LONGEST_NOTE = 'Festival advance for Onam, to be taken back in two equal parts from the October and November salary';
const CANCEL_REASON =
  'Entered against the wrong student: the parent paid for the younger sister, whose receipt follows in the book';

const STUDENTS = 150;
const FIRST_NAMES = ['Anu', 'Joel', 'Nila', 'Fathima', 'Arjun', 'Devika', 'Rahul', 'Sneha', 'Aswin', 'Meenakshi'];
const LAST_NAMES = ['Thomas', 'Mathew', 'Das', 'Beevi', 'Menon', 'Pillai', 'Nair', 'Varghese', 'Kurian', 'Krishnan'];
const MALAYALAM_NAMES = [
  MALAYALAM,
  'ശ്രീലക്ഷ്മി രാധാകൃഷ്ണൻ പുത്തൻപുരയിൽ',
  // 80 characters
  'മുഹമ്മദ് ഫൈസൽ കുന്നുമ്മൽ വളപ്പിൽ പുത്തൻപുരയിൽ കിഴക്കേതിൽ തറവാട്ടിൽ അബ്ദുൽ റഹ്മാൻ',
];

const TEACHERS = [
  [1, 'Meera Nair', 'per_class', 500],
  [2, LONG_TEACHER, 'monthly', 18000],
  [3, 'Joseph K', 'per_hour', 450],
  [4, 'ബിന്ദു ശിവരാമകൃഷ്ണൻ വടക്കേടത്ത്', 'monthly', 22000],
  [5, 'Asha Menon', 'per_class', 600],
  [6, LONG_WORDS_TEACHER, 'per_hour', 400],
  [7, 'Venkatasubramanian Thiruvananthapuram', 'monthly', 20000],
  [8, LONGEST_WORDS_TEACHER, 'per_class', 550],
  [9, NO_SPACE_NAME, 'per_class', 500],
];

// Class, subject, teacher, weekdays, start and end: 21 batches meeting three days a week (one all
// six, one every day), mornings and evenings; some with a long batch no., room or extra name.
const BATCHES = [
  ['8', 'Maths', 1, [2, 4, 6], '07:00', '08:00'],
  ['8', 'English', 5, [1, 3, 5], '16:00', '17:00'],
  ['9', 'Maths', 1, [1, 3, 5], '07:00', '08:00'],
  ['9', 'Science', 3, [2, 4, 6], '16:00', '17:30'],
  ['10', 'Maths', 1, [2, 4, 6], '16:00', '17:00'],
  ['10', 'Physics', 3, [1, 3, 5], '17:30', '18:30'],
  ['10', 'Chemistry', 4, [2, 4, 6], '18:00', '19:00'],
  ['10', 'English', 5, [1, 3, 5], '06:30', '07:30'],
  ['11', 'Physics', 3, [2, 4, 6], '07:00', '08:30'],
  ['11', 'Chemistry', 4, [1, 3, 5], '16:00', '17:30'],
  ['11', 'Maths', 2, [1, 2, 3, 4, 5, 6], '17:30', '18:30'],
  // Every day, so that a class is held today whatever the day.
  ['11', 'English', 5, [0, 1, 2, 3, 4, 5, 6], '05:30', '06:15'],
  ['11', 'Biology', 8, [2, 4, 6], '18:30', '19:30', { code: 'PLUS1-BIOLOGY-EVE', room: 'Main Block, Second Floor' }],
  ['12', 'Physics', 3, [1, 3, 5], '07:00', '08:30'],
  ['12', 'Chemistry', 4, [2, 4, 6], '16:00', '17:30'],
  ['12', 'Maths', 2, [1, 3, 5], '17:30', '19:00'],
  // A batch no. of 20 with dashes beside an extra name with a word of 18 letters and a teacher of
  // 19-letter words; one of 20 without a dash under a teacher of 42 letters without a space.
  ['12', 'Biology', 8, [2, 4, 6], '06:30', '07:30', { code: 'ENTRANCE-2027-THIRUV', label: 'Thiruvananthapuram repeaters' }],
  ['Plus One', 'Accountancy', 9, [1, 3, 5], '10:00', '11:00', { code: 'PLUSTWOCOMMERCE2027A' }],
  ['Plus One', 'Economics', 6, [2, 4, 6], '10:00', '11:00'],
  ['Plus Two', LONGEST_SUBJECT, 5, [2, 4, 6], '11:00', '12:00', { code: 'PLUS2-COMMERCE-A', room: 'Main Block, Upstairs Room 204' }],
  [
    'Plus Two Science (B)',
    'Computer Science',
    7,
    [1, 3, 5],
    '11:00',
    '12:00',
    { code: 'PLUS2-COMP-SCIENCE-B', room: 'Annexe, Second Floor, Room 204', label: 'Sunday crash course, repeaters' },
  ],
];
const CLASSES = [...new Set(BATCHES.map(([cls]) => cls))];

function studentName(i) {
  if (i === 3) return NO_SPACES;
  if (i === 9) return NO_SPACE_NAME;
  // Next in the list by name.
  if (i === 5 || i === 7) return LONG_WORDS[(i - 5) / 2];
  if (i % 10 === 1) return MALAYALAM_NAMES[Math.floor(i / 10) % MALAYALAM_NAMES.length];
  return `${FIRST_NAMES[i % 10]} ${LAST_NAMES[Math.floor(i / 10) % 10]}`;
}

const values = (rows) => rows.map((row) => `(${row.join(', ')})`).join(',\n      ');

function batchRows(cal) {
  return BATCHES.map(([cls, subject, teacher, , , , long = {}], i) => {
    const code = long.code ?? `${subject.slice(0, 3).toUpperCase()}-${cls.replace('Plus ', 'P')}`;
    const room = long.room ?? (i % 3 === 2 ? null : `Room ${(i % 7) + 1}`);
    const capacity = i % 4 === 0 ? 30 : 'NULL';
    const [label, start, end] = [long.label ? sqlText(long.label) : 'NULL', `'${cal.startsOn}'`, `'${cal.endsOn}'`];
    return [i + 1, 1, sqlText(code), sqlText(cls), sqlText(subject), label, teacher, room ? sqlText(room) : 'NULL', capacity, start, end, 18000 + (i % 5) * 1500, 1 + (i % 2)];
  });
}

function timetableRows() {
  return BATCHES.flatMap(([, , , days, start, end], i) => days.map((day) => [i + 1, day, `'${start}'`, `'${end}'`]));
}

// Every student joins the batches of the class; the class is spread evenly over the students.
function studentRows(cal) {
  const rows = [];
  const members = [];
  for (let i = 1; i <= STUDENTS; i += 1) {
    const cls = CLASSES[i % CLASSES.length];
    const parent = i % 17 === 0 ? 'NULL' : sqlText(i === 7 ? LONGEST_PARENT : `${LAST_NAMES[i % 10]} ${FIRST_NAMES[(i + 3) % 10]}`);
    // The student without a space in her name has a discount, whose line widens her fee's column.
    const discount = i === 3 ? 10000 : 0;
    rows.push([i, sqlText(studentName(i)), sqlText(cls), parent, `'98${String(47000000 + i).padStart(8, '0')}'`, `'${cal.startsOn}'`, discount, i % 40 === 0 ? 0 : 1]);
    BATCHES.forEach(([batchClass], b) => {
      if (batchClass === cls) members.push([b + 1, i, 18000 + (b % 5) * 1500, `'${cal.startsOn}'`]);
    });
  }
  return { rows, members };
}

// A payment from every other student, at various amounts and modes, taken by office staff (one with
// a word of 18 letters in her name; the newest by the one whose name has no space, so that they
// stand on the first screen) or with nobody noted, and one cancelled.
function paymentRows(cal) {
  const modes = ["'cash'", "'upi'", "'cheque'"];
  const rows = [];
  for (let i = 1; i <= STUDENTS; i += 2) {
    const day = String(1 + (i % 28)).padStart(2, '0');
    const reference = i % 3 === 1 ? sqlText(`UPI${String(i * 7919).padStart(12, '0')}`) : i === 5 ? sqlText(LONGEST_REFERENCE) : 'NULL';
    const takenBy = day === '28' ? 4 : [1, 2, 'NULL'][((i - 1) / 2) % 3];
    rows.push([i, i, 1, 6000 + (i % 4) * 1500, modes[i % 3], reference, sqlText(`R-2026-${String(i).padStart(4, '0')}`), `'${cal.lastMonth}-${day}T1${i % 8}:20:00'`, 'NULL', 'NULL', takenBy]);
  }
  // The newest, so that it is the first row of the payments.
  rows[2][7] = `'${cal.lastMonth}-28T19:30:00'`;
  rows[2][8] = `'${cal.lastMonth}-28T19:45:00'`;
  rows[2][9] = sqlText(CANCEL_REASON);
  return rows;
}

// Classes held on each meeting day of the last five weeks up to yesterday, with every member
// marked, one in nine absent.
const HELD = `
    WITH RECURSIVE back(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM back WHERE n < 35),
      days(day) AS (SELECT date('now', 'localtime', '-' || n || ' days') FROM back)
    INSERT INTO sessions (batch_id, teacher_id, is_substitute, date, start_time, end_time, saved_at)
      SELECT b.id, b.teacher_id, CASE WHEN b.id = 5 AND days.day = (SELECT max(day) FROM days WHERE strftime('%w', day) = '6') THEN 1 ELSE 0 END,
        days.day, t.start_time, t.end_time, days.day || 'T' || t.end_time || ':00'
      FROM days JOIN timetable t ON t.weekday = CAST(strftime('%w', days.day) AS INTEGER)
      JOIN batches b ON b.id = t.batch_id WHERE days.day >= b.start_date;
    INSERT INTO student_attendance (session_id, student_id, present)
      SELECT s.id, m.student_id, CASE WHEN (s.id + m.student_id) % 9 = 0 THEN 0 ELSE 1 END
      FROM sessions s JOIN batch_students m ON m.batch_id = s.batch_id;`;

export async function largeCentre() {
  const cal = calendar();
  const { rows: students, members } = studentRows(cal);
  const staff = [
    [1, sqlText(CLERK.name), "'Front office and accounts'", "'office'", "'9447012345'", sqlText(await hashPin(CLERK.pin)), 15000],
    [2, "'Lakshmi Venkatasubramanian'", sqlText(LONGEST_JOB), "'office'", "'9447012346'", 'NULL', 14000],
    [3, sqlText(MALAYALAM_LONG_WORD), "'Reception'", "'office'", "'9447012347'", 'NULL', 12000],
    [4, sqlText(NO_SPACE_NAME), "'Accounts'", "'office'", "'9447012348'", 'NULL', 13000],
  ];
  return `
    INSERT INTO staff (id, name, job_title, access_role, phone, pin_hash, monthly_salary) VALUES
      ${values(staff)};
    INSERT INTO academic_years (id, name, starts_on, ends_on, is_current) VALUES (1, '2026–27', '${cal.startsOn}', '${cal.endsOn}', 1);
    INSERT INTO instalment_plans (id, academic_year_id, name) VALUES (1, 1, 'Full year'), (2, 1, ${sqlText(LONGEST_PLAN)});
    INSERT INTO instalment_plan_parts (plan_id, seq, due_date, percent) VALUES
      (1, 1, '${cal.startsOn}', 100), (2, 1, '${cal.startsOn}', 25), (2, 2, '${cal.lastMonth}-15', 25),
      (2, 3, '${cal.endsOn.slice(0, 7)}-01', 25), (2, 4, '${cal.endsOn}', 25);
    INSERT INTO teachers (id, name, phone, pay_type, pay_rate, joined_on) VALUES
      ${values(TEACHERS.map(([id, name, type, rate]) => [id, sqlText(name), `'98470${String(id).padStart(5, '0')}'`, `'${type}'`, rate, `'${cal.lastStart}'`]))};
    INSERT INTO teacher_subjects (teacher_id, subject) VALUES
      ${values([...new Set(BATCHES.map(([, subject, teacher]) => `${teacher}|${subject}`))].map((pair) => pair.split('|')).map(([id, subject]) => [id, sqlText(subject)]))};
    INSERT INTO teacher_devices (id, teacher_id, token_hash, label, status, created_at) VALUES
      (1, 1, 'aa', 'Redmi Note 12', 'approved', '${cal.startsOn}T08:30:00'),
      (2, 2, 'bb', 'Galaxy A14 5G (Sreelakshmi)', 'pending', '${cal.today}T08:30:00');
    INSERT INTO batches (id, academic_year_id, code, class, subject, label, teacher_id, room, capacity, start_date, end_date, yearly_fee, plan_id) VALUES
      ${values(batchRows(cal))};
    INSERT INTO timetable (batch_id, weekday, start_time, end_time) VALUES
      ${values(timetableRows())};
    INSERT INTO students (id, name, class, parent_name, parent_phone, admission_date, discount, active) VALUES
      ${values(students)};
    INSERT INTO batch_students (batch_id, student_id, fee, joined_on) VALUES
      ${values(members)};
    INSERT INTO payments (id, student_id, academic_year_id, amount, mode, reference, receipt_no, paid_at, cancelled_at, cancel_reason, taken_by) VALUES
      ${values(paymentRows(cal))};
    INSERT INTO holidays (date, name) VALUES ('${cal.lastMonth}-02', 'Gandhi Jayanti'), ('${cal.lastMonth}-04', ${sqlText(LONGEST_HOLIDAY)}),
      ('${cal.endsOn.slice(0, 7)}-01', 'Vishu');
    INSERT INTO salary_payments (teacher_id, staff_id, month, gross, deductions, advances, net, paid_at) VALUES
      (1, NULL, '${cal.lastMonth}', 6500, 0, 0, 6500, '${cal.thisMonth}-01T10:00:00'),
      (NULL, 1, '${cal.lastMonth}', 15000, 0, 1000, 14000, '${cal.thisMonth}-01T10:00:00');
    INSERT INTO salary_advances (teacher_id, staff_id, amount, given_on, note) VALUES
      (2, NULL, 5000, '${cal.thisMonth}-03', ${sqlText(LONGEST_NOTE)}), (NULL, 1, 1000, '${cal.lastMonth}-10', NULL);
    INSERT INTO checkins (teacher_id, staff_id, check_in, check_out) VALUES
      (1, NULL, '${cal.today}T06:50:00', '${cal.today}T08:05:00'), (NULL, 1, '${cal.today}T09:00:00', NULL);
    ${HELD}`;
}
