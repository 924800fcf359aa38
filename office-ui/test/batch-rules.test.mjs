import { test } from 'node:test';
import assert from 'node:assert/strict';
import { monthsBetween, newBatch, previewOf, teacherChoices } from '../batch-rules.js';
import { pageHtml, table } from '../pages/batches.js';

const YEAR = { id: 1, name: '2026–27', startsOn: '2026-06-01', endsOn: '2027-03-31' };
const teacher = (id, name, active, subjects = ['Maths']) => ({ id, name, active, subjects });
const TEACHERS = [teacher(1, 'Gone Before', false), teacher(2, 'Meera Nair', true, ['Maths', 'Physics']), teacher(3, 'Anil', true)];
const PLANS = [
  { id: 7, name: '2 instalments', parts: [{ due: '2026-06-10', percent: 50 }, { due: '2026-10-10', percent: 50 }], batches: 0 },
  { id: 8, name: 'Full year', parts: [{ due: '2026-06-01', percent: 100 }], batches: 0 },
];
const page = (today, fields = {}) => ({ year: YEAR, today, batches: [], plans: PLANS, teachers: TEACHERS, ...fields });

test('a new batch starts on the later of today and the year\'s first day, with the first active teacher and plan', () => {
  for (const [today, start] of [
    ['2026-05-20', '2026-06-01'],
    ['2026-06-01', '2026-06-01'],
    ['2026-09-14', '2026-09-14'],
  ]) {
    assert.equal(newBatch(page(today)).startDate, start, today);
  }
  const b = newBatch(page('2026-09-14'));
  assert.equal(b.id, null);
  assert.equal(b.teacherId, 2);
  assert.equal(b.planId, 7);
  assert.deepEqual(b.days, [1, 3, 5]);
  assert.deepEqual([b.startTime, b.endTime, b.endDate], ['16:00', '17:00', '2027-03-31']);
  assert.equal(b.capacity, null);
  assert.equal(newBatch(page('2026-09-14', { plans: [] })).planId, null);
});

test('teacher choices: the active ones, plus a batch\'s own teacher who has left, in list order', () => {
  assert.deepEqual(teacherChoices(TEACHERS, null), [
    { value: 2, label: 'Meera Nair · Maths, Physics' },
    { value: 3, label: 'Anil · Maths' },
  ]);
  assert.deepEqual(teacherChoices(TEACHERS, { id: 4, teacherId: 1 }).map((t) => t.value), [1, 2, 3]);
  // A new batch has no teacher of its own yet, whatever its starting values say.
  assert.deepEqual(teacherChoices(TEACHERS, { id: null, teacherId: 1 }).map((t) => t.value), [2, 3]);
});

test('a batch runs for the calendar months it touches', () => {
  for (const [sd, ed, n] of [
    ['2026-06-01', '2027-03-31', 10],
    ['2026-06-15', '2026-07-14', 2],
    ['2026-06-01', '2026-06-30', 1],
    ['2026-12-31', '2027-01-01', 2],
  ]) {
    assert.equal(monthsBetween(sd, ed), n, `${sd} to ${ed}`);
  }
});

const texts = ({ lines }) => lines.map((line) => line.text ?? `${line.lead}${line.items.map((i) => `${i.label} ${i.amount}`).join(' · ')}`);

test('the preview names the run, the instalments and a due date after the end', () => {
  const [two, full] = PLANS;
  assert.deepEqual(previewOf({ fee: 12000, plan: two, sd: '2026-06-01', ed: '2027-03-31' }), {
    lines: [
      { text: 'Runs 1 Jun 2026 to 31 Mar 2027 (10 months).' },
      { lead: 'Parents pay ₹12,000 as: ', items: [{ label: '10 Jun', amount: '₹6,000' }, { label: '10 Oct', amount: '₹6,000' }] },
    ],
    bad: false,
  });
  assert.deepEqual(texts(previewOf({ fee: 12000, plan: full, sd: '2026-06-01', ed: '2026-06-30' })), [
    'Runs 1 Jun 2026 to 30 Jun 2026 (1 month).',
    'Parents pay ₹12,000 as: 1 Jun ₹12,000',
  ]);

  // Joining after a part fell due: that part is paid on joining.
  const late = previewOf({ fee: 9000, plan: two, sd: '2026-07-01', ed: '2026-09-30' });
  assert.deepEqual(texts(late), [
    'Runs 1 Jul 2026 to 30 Sep 2026 (3 months).',
    'Parents pay ₹9,000 as: on joining ₹4,500 · 10 Oct ₹4,500',
    'This plan has a due date after the batch ends (10 Oct 2026).',
  ]);
  assert.equal(late.bad, true);
  // A due date on the last day itself is not after it.
  assert.equal(previewOf({ fee: 9000, plan: two, sd: '2026-06-01', ed: '2026-10-10' }).bad, false);
});

test('the preview warns about dates in the wrong order and stays quiet without a fee or plan', () => {
  for (const ed of ['2026-06-01', '2026-05-31']) {
    assert.deepEqual(previewOf({ fee: 0, plan: null, sd: '2026-06-01', ed }), {
      lines: [{ text: 'The end date must be after the start date.' }],
      bad: true,
    });
  }
  for (const input of [
    { fee: 0, plan: PLANS[0], sd: '', ed: '' },
    { fee: 12000, plan: undefined, sd: '', ed: '' },
    { fee: 12000, plan: PLANS[0], sd: '2026-06-01', ed: '' },
  ]) {
    const shown = previewOf(input);
    assert.equal(shown.bad, false);
    assert.equal(shown.lines.filter((line) => line.text?.startsWith('Runs')).length, 0);
  }
  // Without a start date no part counts as paid on joining.
  assert.deepEqual(texts(previewOf({ fee: 12000, plan: PLANS[0], sd: '', ed: '' })), ['Parents pay ₹12,000 as: 10 Jun ₹6,000 · 10 Oct ₹6,000']);
  assert.deepEqual(previewOf({ fee: 0, plan: null, sd: '', ed: '' }), { lines: [], bad: false });
});

const row = (fields = {}) => ({
  id: 1,
  code: 'B-10-MAT',
  name: 'Class 10 · Maths',
  teacherName: 'Meera Nair',
  days: [1, 3, 5],
  startTime: '16:00',
  endTime: '17:30',
  room: null,
  capacity: null,
  startDate: '2026-06-01',
  endDate: '2027-03-31',
  yearlyFee: 12000,
  planName: '2 instalments',
  students: 4,
  status: 'running',
  ...fields,
});

// A cell's text with its lines and bold parts marked by "|"; inline spans leave no mark.
const cells = (html) =>
  [...html.matchAll(/<td[^>]*>([\s\S]*?)<\/td>/g)].map((m) =>
    m[1].replace(/<\/?span[^>]*>/g, '').replace(/<[^>]+>/g, '|').replace(/\s+/g, ' ').replace(/\|+/g, '|').trim(),
  );

test('the batch table shows one row per batch, with its two lines', () => {
  const html = table([row(), row({ id: 2, code: 'P1-PHY', room: 'Hall 2', capacity: 20, status: 'ended', days: [1, 2, 3, 4, 5], students: 0 })]);
  assert.deepEqual([...html.matchAll(/<th(?: [^>]*)?>(.*?)<\/th>/g)].map((m) => m[1]), [
    'Batch no.', 'Teacher', 'Days &amp; time', 'Period', 'Students', 'Yearly fee', 'Instalments',
  ]);
  const rows = html.split('<tr class=').slice(1);
  assert.deepEqual(cells(rows[0]), [
    '|B-10-MAT|Class 10 · Maths|',
    'Meera Nair',
    'Mon, Wed, Fri|4:00 PM – 5:30 PM|',
    '1 Jun – 31 Mar 2027|Running|',
    '4',
    '₹12,000',
    '2 instalments',
  ]);
  assert.deepEqual(cells(rows[1]).slice(0, 5), ['|P1-PHY|Class 10 · Maths · Hall 2|', 'Meera Nair', 'Mon – Fri|4:00 PM – 5:30 PM|', '1 Jun – 31 Mar 2027|Ended|', '0 / 20']);
  // A time or date range breaks, where it must, only after its dash; each end stays whole.
  for (const [from, to] of [['4:00 PM', '5:30 PM'], ['1 Jun', '31 Mar 2027']]) {
    const range = `<span class="range"><span class="nowrap">${from} –</span> <span class="nowrap">${to}</span></span>`;
    assert.ok(rows[0].includes(range), from);
  }
  assert.match(rows[0], /<td class="right nowrap">₹12,000<\/td>/);
  // Each row is one tab stop.
  assert.match(rows[0], /^"clickable" tabindex="0" data-i="0"/);
  assert.match(rows[1], /^"clickable gone" tabindex="0" data-i="1"/);
  assert.match(rows[1], /<span class="muted"> \/ 20<\/span>/);
  // A room moves to the next line whole, its number with it.
  assert.ok(rows[1].includes('Class 10 · Maths · <span class="phrase">Hall\u00a02</span>'));
});

test('texts from the records are escaped in the table', () => {
  const html = table([row({ code: '<B>', name: 'A & B', teacherName: '"Q"', room: "R'1", planName: '<i>' })]);
  assert.doesNotMatch(html, /<B>|<i>|"Q"|R'1/);
  for (const text of ['&lt;B&gt;', 'A &amp; B · ', 'R&#39;1', '&quot;Q&quot;', '&lt;i&gt;']) assert.ok(html.includes(text), text);
});

test('the page: teachers first, then batches, and only an owner gets the buttons', () => {
  const strip = (html) => html.replace(/<[^>]+>/g, ' ').replace(/\s+/g, ' ').trim();
  const gone = [teacher(1, 'Gone', false)];
  const cases = [
    // every teacher gone: the batches are not listed, whatever exists
    [{ teachers: gone, batches: [row()] }, true, 'Batches Academic year 2026–27 · 1 Jun 2026 to 31 Mar 2027 Add batch Add a teacher first Every batch needs a teacher. Go to Staff'],
    [{ teachers: gone, batches: [row()] }, false, 'Batches Academic year 2026–27 · 1 Jun 2026 to 31 Mar 2027 Add a teacher first Every batch needs a teacher. The owner adds teachers and batches.'],
    [{ batches: [] }, true, 'Batches Academic year 2026–27 · 1 Jun 2026 to 31 Mar 2027 Add batch No batches yet A batch is one class and subject, e.g. Class 10 Maths, with its own days, time and yearly fee. Add batch'],
    [{ batches: [] }, false, 'Batches Academic year 2026–27 · 1 Jun 2026 to 31 Mar 2027 No batches yet A batch is one class and subject, e.g. Class 10 Maths, with its own days, time and yearly fee. The owner adds batches.'],
  ];
  for (const [fields, owner, text] of cases) assert.equal(strip(pageHtml(page('2026-09-14', fields), owner)), text);

  const noTeacher = pageHtml(page('2026-09-14', { teachers: gone }), true);
  assert.match(noTeacher, /data-act="add" disabled>Add batch/);
  assert.match(noTeacher, /<a class="btn primary" href="#teachers">Go to Staff<\/a>/);
  const listed = pageHtml(page('2026-09-14', { batches: [row()] }), true);
  assert.match(listed, /data-act="add">Add batch/);
  assert.match(listed, /<table class="tbl batches">/);
  assert.equal(pageHtml(page('2026-09-14', { batches: [row()] }), false).includes('Add batch'), false);
});
