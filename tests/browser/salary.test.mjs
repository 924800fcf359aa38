// The Salary screen, the payslip on paper and the Attendance page's check-in tab, against the real
// core. Data is seeded around today, so the month shown is always the current one.
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';
import {
  OWNER,
  button,
  field,
  fieldMessage,
  hashPin,
  menuLabels,
  openOffice,
  recordToasts,
  setUpThroughCore,
  shows,
  signIn,
  sqlText,
  toastShown,
  view,
} from './harness.mjs';

const CLERK = { name: 'Ravi Kumar', pin: '4826' };
const HOSTILE = `<img src=x onerror="document.title='pwned'"> Binu`;

const dialog = (page, name) => page.getByRole('dialog', { name, exact: true });
const row = (scope, text) => scope.locator('tbody tr', { hasText: text });
const two = (n) => String(n).padStart(2, '0');
const now = new Date();
const THIS_MONTH = `${now.getFullYear()}-${two(now.getMonth() + 1)}`;
const MONTH_NAME = new Intl.DateTimeFormat('en-IN', { month: 'long', year: 'numeric' }).format(now);

// The clerk (office, PIN), Meera on ₹26,000 a month, a staff member whose name is markup, a teacher
// paid per class, and a monthly teacher without a PIN.
async function seed() {
  return `
    INSERT INTO staff (id, name, job_title, access_role, phone, monthly_salary, pin_hash)
      VALUES (1, ${sqlText(CLERK.name)}, 'Front desk', 'office', '9447012345', 12000, ${sqlText(await hashPin(CLERK.pin))});
    INSERT INTO staff (id, name, access_role, monthly_salary) VALUES (2, ${sqlText(HOSTILE)}, 'office', 9000);
    INSERT INTO teachers (id, name, pay_type, pay_rate, pin_hash) VALUES
      (1, 'Meera Nair', 'monthly', 26000, ${sqlText(await hashPin('1357'))}),
      (2, 'Per Class', 'per_class', 500, NULL),
      (3, 'Nila Das', 'monthly', 20000, NULL);
    INSERT INTO teacher_subjects (teacher_id, subject) VALUES (1, 'Maths');`;
}

async function openAs(t, who, hash = '#salary') {
  const office = await openOffice(t, { seedSql: await seed() });
  await setUpThroughCore(office);
  await office.page.addInitScript(() => {
    window.prints = 0;
    window.print = () => {
      window.prints += 1;
    };
  });
  await office.page.addInitScript(recordToasts);
  await office.page.goto(new URL(hash, office.url).href);
  await signIn(office.page, who.name, who.pin);
  return office;
}

async function ok(office, cmd, args = {}) {
  const envelope = await office.invoke(cmd, args);
  assert.ok('ok' in envelope, `${cmd}: ${JSON.stringify(envelope)}`);
  return envelope.ok;
}

test('an owner marks a salary paid and undoes it, marks leave, and records and removes an advance', async (t) => {
  const office = await openAs(t, OWNER);
  const { page } = office;
  await shows(view(page), `Salary · ${MONTH_NAME}`);
  assert.equal(await page.getByRole('button', { name: /›$/ }).count(), 0);
  const meera = row(view(page), 'Meera Nair');
  await shows(meera, 'Teacher · Maths');
  const hostile = row(view(page), HOSTILE);
  await hostile.waitFor();
  assert.notEqual(await page.title(), 'pwned');

  await button(meera, 'Mark paid').click();
  await toastShown(page, 'Meera Nair: ₹26,000 marked paid');
  await meera.locator('.pill.ok', { hasText: /^Paid / }).waitFor();
  await button(meera, 'Undo').click();
  const undo = dialog(page, "Undo Meera Nair's payment?");
  await shows(undo, `₹26,000 for ${MONTH_NAME} goes back to unpaid, and the figures are worked out again from today's records.`);
  await button(undo, 'Undo payment').click();
  await toastShown(page, 'Payment undone');
  await button(meera, 'Mark paid').waitFor();

  await button(meera, 'Leave').click();
  const calendar = dialog(page, 'Unpaid leave · Meera Nair');
  await shows(calendar, `Click the days Meera was on unpaid leave in ${MONTH_NAME}. Each day takes ₹1,000 (a month's pay ÷ 26) off.`);
  for (const day of ['1', '2']) {
    const cell = calendar.locator('.cal-day', { hasText: new RegExp(`^${day}$`) });
    await cell.click();
    await calendar.locator('.cal-day.on', { hasText: new RegExp(`^${day}$`) }).waitFor();
  }
  await button(calendar, 'Done').click();
  await button(meera, 'Leave (2)').waitFor();
  await shows(meera, 'leave ₹2,000');
  assert.deepEqual(await ok(office, 'leave_days', { kind: 'teacher', id: 1, month: THIS_MONTH }), [`${THIS_MONTH}-01`, `${THIS_MONTH}-02`]);

  await button(page, '+ Record an advance').click();
  const form = dialog(page, 'Record an advance');
  await button(form, 'Save advance').click();
  await fieldMessage(form, 'person', 'Choose who the advance is for.');
  await fieldMessage(form, 'amount', 'Enter the amount (₹1 to ₹1,00,00,000).');
  await form.locator('select[name="person"]').selectOption({ label: `${HOSTILE} · Office staff` });
  await field(form, 'amount').fill('1,500');
  await field(form, 'note').fill('  <b>bus</b>   fare ');
  await button(form, 'Save advance').click();
  await toastShown(page, `₹1,500 advance to ${HOSTILE} saved`);
  const advances = view(page).locator('.card.advances');
  await shows(advances, '<b>bus</b> fare');
  await shows(view(page), 'Advances given this month');
  await shows(hostile, 'advance ₹1,500');
  await button(advances, 'Remove').click();
  await toastShown(page, 'Advance removed');
  await shows(advances, 'No advances this month. An advance is taken off the next salary that is marked paid; if it is more than that salary, the rest carries over.');
  assert.notEqual(await page.title(), 'pwned');
  assert.equal(await page.locator('img[src="x"]').count(), 0);
});

test('an office user has no Salary entry, and #salary opens the dashboard', async (t) => {
  const { page } = await openAs(t, CLERK);
  const labels = await menuLabels(page);
  assert.ok(!labels.includes('Salary'), labels.join(', '));
  assert.ok(labels.includes('Attendance'));
  assert.equal(await page.getByRole('heading', { name: /^Salary/ }).count(), 0);
});

test('the payslip prints alone, with the badge, PAYSLIP, the sums and the signature', async (t) => {
  const office = await openAs(t, OWNER);
  const { page } = office;
  await ok(office, 'leave_set', { kind: 'teacher', id: 1, date: `${THIS_MONTH}-01`, on: true });
  await ok(office, 'advance_add', { advance: { kind: 'teacher', id: 1, amount: 30000, date: `${THIS_MONTH}-01` } });
  await page.evaluate(() => {
    location.hash = '#students';
  });
  await page.getByRole('heading', { name: 'Students' }).first().waitFor();
  await page.evaluate(() => {
    location.hash = '#salary';
  });
  const meera = row(view(page), 'Meera Nair');
  await shows(meera, '₹5,000 advance carried over');
  await button(meera, 'Payslip').click();
  const slip = dialog(page, 'Payslip · Meera Nair');
  for (const text of ['PAYSLIP', MONTH_NAME, 'Gross pay', 'Unpaid leave (1 day)', 'Advance recovered', 'Net pay', 'Not yet paid', 'Signature ____________', 'Advance still to recover: ₹5,000']) {
    await shows(slip, text);
  }
  await button(slip, 'Print').click();
  await page.waitForFunction(() => window.prints === 1);

  await page.emulateMedia({ media: 'print' });
  const printed = page.locator('#print .receipt');
  const box = await printed.boundingBox();
  assert.ok(box.width <= 680, `the payslip is ${box.width} px wide`);
  if (process.env.QUORVA_SHOTS) {
    await mkdir(process.env.QUORVA_SHOTS, { recursive: true });
    await page.screenshot({ path: path.join(process.env.QUORVA_SHOTS, 'payslip.png'), fullPage: true });
  }
  assert.equal(await page.locator('.modal-wrap').isVisible(), false);
  assert.equal(await view(page).isVisible(), false);
  const sums = await printed.locator('.receipt-sum td:last-child').evaluateAll((cells) =>
    cells.map((cell) => Math.round(cell.getBoundingClientRect().right)),
  );
  assert.equal(new Set(sums).size, 1, `amounts end at ${sums}`);
  assert.ok((await printed.innerText()).includes('− ₹1,000'));
  await page.emulateMedia({ media: 'screen' });
});

// The tab as the Attendance page opens it: the module loaded on demand and drawn into a box of its
// own, apart from whatever screen the router shows.
async function openCheckinTab(page) {
  await page.locator('#nav a').first().waitFor();
  await page.evaluate(async () => {
    const module = await import('./pages/attendance-checkin.js');
    let box = document.getElementById('ci-box');
    if (!box) {
      box = document.createElement('div');
      box.id = 'ci-box';
      document.body.append(box);
    }
    window.ciState ??= { ciMonth: null };
    await module.checkinTab(box, window.ciState);
  });
  return page.locator('#ci-box');
}

test('the check-in tab: a wrong PIN, a check-in, people without a PIN and the month', async (t) => {
  const office = await openAs(t, CLERK, '#dashboard');
  const { page } = office;
  const tab = await openCheckinTab(page);
  await shows(tab, 'Check in or out');
  const names = await tab.locator('select[name="person"] option').evaluateAll((options) =>
    options.map((o) => [o.textContent, o.disabled]),
  );
  assert.deepEqual(names, [
    [`${HOSTILE} · Office staff (no PIN)`, true],
    ['Asha Menon · Owner', false],
    ['Meera Nair · Teacher', false],
    ['Nila Das · Teacher (no PIN)', true],
    ['Ravi Kumar · Front desk', false],
  ]);
  // The first entry can't be chosen, so the first person who can is.
  assert.equal(await tab.locator('select[name="person"]').inputValue(), '1');
  assert.equal(await page.evaluate(() => document.activeElement?.name), 'pin');
  await tab.locator('select[name="person"]').selectOption({ label: 'Meera Nair · Teacher' });

  await field(tab, 'pin').fill('0000');
  await button(tab, 'Check in').click();
  await fieldMessage(tab, 'pin', 'Wrong PIN. 4 tries left before it locks.');
  assert.equal(await field(tab, 'pin').inputValue(), '');
  await field(tab, 'pin').fill('1357');
  await button(tab, 'Check in').click();
  await toastShown(page, /^Meera Nair checked in at \d+:\d\d [AP]M$/);
  await tab.locator('.checkin-today li', { hasText: 'Meera Nair' }).getByText(/^In since /).waitFor();
  await tab.locator('select[name="person"]').selectOption({ label: 'Meera Nair · Teacher' });
  await button(tab, 'Check out').waitFor();
  await tab.locator('select[name="person"]').selectOption({ label: 'Ravi Kumar · Front desk' });
  await button(tab, 'Check in').waitFor();

  const month = tab.locator('.card', { hasText: 'Forgot to check out' });
  const meera = row(month, 'Meera Nair');
  assert.deepEqual(await meera.locator('td').allInnerTexts(), ['Meera Nair', '1', '—', '—']);
  assert.equal(await month.locator('select[name="ci-month"] option').count(), 12);
  assert.equal(await month.locator('select[name="ci-month"] option').first().textContent(), MONTH_NAME);
  await shows(tab.locator('.checkin-today'), HOSTILE);
  assert.notEqual(await page.title(), 'pwned');
  assert.equal(await page.locator('img[src="x"]').count(), 0);
});

test('the check-in tab with nobody to check in shows the way to the Staff screen', async (t) => {
  const office = await openAs(t, CLERK, '#dashboard');
  const { page } = office;
  // Whoever is signed in is an active staff member, so an empty list is answered by a stand-in.
  await page.route('**/invoke', async (route) => {
    const { cmd } = route.request().postDataJSON();
    if (cmd === 'checkin_people') return route.fulfill({ json: { ok: [] } });
    return route.continue();
  });
  const tab = await openCheckinTab(page);
  await shows(tab, 'Nobody checks in yet');
  await shows(tab, 'Office staff and monthly-paid teachers check in here with their PIN. Add them on the Staff screen.');
  await page.getByRole('link', { name: 'Go to Staff' }).click();
  await page.waitForFunction(() => location.hash === '#teachers');
});
