import assert from 'node:assert/strict';
import { test } from 'node:test';
import {
  OWNER,
  button,
  field,
  fieldMessage,
  hashPin,
  holdAnswers,
  namedByLabels,
  openOffice,
  recordToasts,
  requested,
  setUpThroughCore,
  shows,
  signIn,
  sqlText,
  toastShown,
  view,
} from './harness.mjs';

const CLERK = { name: 'Ravi Kumar', pin: '4826' };

const dialog = (page, name) => page.getByRole('dialog', { name, exact: true });
const row = (scope, text) => scope.locator('tbody tr', { hasText: text });
const cellTexts = (tableRow) => tableRow.locator('td').evaluateAll((cells) => cells.map((cell) => cell.innerText.trim()));
const dateBox = (scope, name) => scope.locator(`[data-f="${name}"] input[type="text"]`);
const colourOf = (locator) => locator.evaluate((element) => getComputedStyle(element).color);

// The current academic year around today, June to March, with one teacher and no plans.
function yearAroundToday() {
  const now = new Date();
  const first = now.getMonth() >= 5 ? now.getFullYear() : now.getFullYear() - 1;
  return { first, startsOn: `${first}-06-01`, endsOn: `${first + 1}-03-31` };
}

function yearSeed({ first, startsOn, endsOn }) {
  return `
    INSERT INTO academic_years (id, name, starts_on, ends_on, is_current) VALUES (1, '${first}-${first + 1}', '${startsOn}', '${endsOn}', 1);
    INSERT INTO teachers (id, name, phone, pay_type, pay_rate) VALUES (1, 'Meera Nair', '9847011111', 'per_class', 500);
    INSERT INTO teacher_subjects (teacher_id, subject) VALUES (1, 'Maths'), (1, 'Physics');`;
}

async function ok(office, cmd, args = {}) {
  const envelope = await office.invoke(cmd, args);
  assert.ok('ok' in envelope, `${cmd}: ${JSON.stringify(envelope)}`);
  return envelope.ok;
}

// A command the core does not have yet answers with a refusal naming it.
async function missing(office, cmd) {
  const envelope = await office.invoke(cmd, {});
  return 'refused' in envelope && JSON.stringify(envelope).includes(`Command ${cmd} not found`);
}

async function openAs(t, who, seedSql, hash) {
  const office = await openOffice(t, { seedSql });
  await setUpThroughCore(office);
  await office.page.addInitScript(recordToasts);
  await office.page.goto(new URL(hash, office.url).href);
  await signIn(office.page, who.name, who.pin);
  return office;
}

async function goTo(page, hash) {
  await page.evaluate((target) => {
    location.hash = target;
  }, hash);
}

async function settingsTab(page, label) {
  await goTo(page, '#settings');
  await page.getByRole('tab', { name: label, exact: true }).click();
}

async function addPlanThroughTab(page, year) {
  await settingsTab(page, 'Academic year & instalments');
  await shows(view(page), 'No plans yet.');
  await button(page, 'Add plan').click();
  const add = dialog(page, 'Add instalment plan');
  const total = add.locator('.plan-total');
  await field(add, 'name').fill('Two parts');
  assert.equal(await dateBox(add, 'parts.0').inputValue(), `01/06/${year.first}`);
  await dateBox(add, 'parts.1').fill(`1/10/${year.first}`);
  await shows(total, 'Total 100%');

  await button(page, 'Add instalment').click();
  await add.locator('[data-f="parts.2"]').waitFor();
  await button(page, 'Add instalment').click();
  await add.locator('[data-f="parts.3"] button[aria-label="Remove"]').click();
  assert.equal(await add.locator('.part-row').count(), 3);
  await add.locator('[data-f="parts.1"] input[type="number"]').fill('40');
  await shows(total, 'Total 90%');

  // The core refuses the blank third row and the sum; each problem stands where it belongs.
  await button(page, 'Save plan').click();
  await fieldMessage(add, 'parts.2', 'Enter the due date.');
  await fieldMessage(add, 'parts', 'The instalments add up to 90%. They must add up to 100%.');
  // Clearing the old problems before the save left the total's own red alone.
  assert.equal(await colourOf(total), await colourOf(add.locator('.err').first()));

  await add.locator('[data-f="parts.2"] button[aria-label="Remove"]').click();
  assert.equal(await add.locator('[data-f="parts.1"] button[aria-label="Remove"]').isDisabled(), false);
  await add.locator('[data-f="parts.1"] input[type="number"]').fill('50');
  await shows(total, 'Total 100%');
  await button(page, 'Save plan').click();
  await toastShown(page, 'Plan saved');
  await add.waitFor({ state: 'detached' });

  for (const text of ['Two parts', '1 Jun · 50%\u00a0\u00a0|\u00a0\u00a01 Oct · 50%', 'e.g. ₹12,000: ₹6,000 + ₹6,000', 'Not used']) {
    await shows(view(page), text);
  }
}

test('an owner adds a plan and a batch meeting twice a week; a student then joins the batch', async (t) => {
  const year = yearAroundToday();
  const office = await openAs(t, OWNER, yearSeed(year), '#batches');
  const { page } = office;
  if (await missing(office, 'batches_page')) {
    await shows(view(page), 'Something went wrong: Command batches_page not found');
    t.skip('batches_page is not in the core yet');
    return;
  }
  await shows(view(page), 'No batches yet');

  if (await missing(office, 'fee_setup')) {
    // Until the tab's command lands, the plan goes in through the core.
    await settingsTab(page, 'Academic year & instalments');
    await shows(view(page), 'Something went wrong: Command fee_setup not found');
    const parts = [{ due: year.startsOn, percent: 50 }, { due: `${year.first}-10-01`, percent: 50 }];
    await ok(office, 'plan_save', { plan: { id: null, name: 'Two parts', parts } });
  } else {
    await addPlanThroughTab(page, year);
  }

  await goTo(page, '#batches');
  await shows(view(page), 'No batches yet');
  await button(page, 'Add batch').first().click();
  const add = dialog(page, 'Add batch');
  // Capitals for the batch number typed, not for the example shown in the empty box.
  const caseOf = () => field(add, 'code').evaluate((box) => getComputedStyle(box).textTransform);
  assert.equal(await caseOf(), 'none');
  await field(add, 'code').fill('b-10-mat');
  assert.equal(await caseOf(), 'uppercase');
  await field(add, 'class').fill('10');
  await field(add, 'subject').fill('Maths');
  assert.equal(await add.locator('select[name="teacherId"] option:checked').innerText(), 'Meera Nair · Maths, Physics');
  for (const [day, tick] of [['Mon', false], ['Tue', true], ['Wed', false], ['Thu', true], ['Fri', false]]) {
    await add.getByRole('checkbox', { name: day, exact: true }).setChecked(tick);
  }
  await dateBox(add, 'startDate').fill(`01/06/${year.first}`);
  await dateBox(add, 'endDate').fill(`31/03/${year.first + 1}`);
  const preview = add.locator('.batch-preview');
  await shows(preview, `Runs 1 Jun ${year.first} to 31 Mar ${year.first + 1} (10 months).`);

  await field(add, 'yearlyFee').fill('12 thousand');
  await button(page, 'Add batch').last().click();
  await fieldMessage(add, 'yearlyFee', 'Enter the yearly fee (₹1 to ₹10,00,000).');
  await namedByLabels(add, ['Batch no.', 'Extra name', 'Room', 'Most students', 'Yearly fee', 'Instalment plan', 'Batch end date']);

  await field(add, 'yearlyFee').fill('₹ 12,000');
  assert.equal(
    (await preview.innerText()).replace(/\s+/g, ' ').trim(),
    `Runs 1 Jun ${year.first} to 31 Mar ${year.first + 1} (10 months). Parents pay ₹12,000 as: 1 Jun ₹6,000 · 1 Oct ₹6,000`,
  );
  assert.equal(await preview.evaluate((box) => box.classList.contains('warn')), false);
  // A batch that ends before the second part falls due: the preview warns, the core refuses.
  await dateBox(add, 'endDate').fill(`30/09/${year.first}`);
  await shows(preview, `This plan has a due date after the batch ends (1 Oct ${year.first}).`);
  assert.equal(await preview.evaluate((box) => box.classList.contains('warn')), true);
  await dateBox(add, 'endDate').fill(`31/03/${year.first + 1}`);

  const saves = [];
  page.on('request', (request) => {
    if (request.postData()?.includes('"batch_save"')) saves.push(request.postDataJSON().args.batch);
  });
  await button(page, 'Add batch').last().click();
  await toastShown(page, 'Batch B-10-MAT added');
  await add.waitFor({ state: 'detached' });
  assert.equal(saves.length, 1);
  assert.deepEqual(
    { days: saves[0].days, fee: saves[0].yearlyFee, capacity: saves[0].capacity, label: saves[0].label, code: saves[0].code },
    { days: [2, 4], fee: 12000, capacity: null, label: null, code: 'b-10-mat' },
  );

  const batchRow = row(view(page), 'B-10-MAT');
  await batchRow.waitFor();
  assert.deepEqual(await cellTexts(batchRow), [
    'B-10-MAT\nClass 10 · Maths',
    'Meera Nair',
    'Tue, Thu\n4:00 PM – 5:00 PM',
    `1 Jun – 31 Mar ${year.first + 1}\n${dayFromToday(0) > year.endsOn ? 'Ended' : 'Running'}`,
    '0',
    '₹12,000',
    'Two parts',
  ]);

  // The Students screen offers the batch and previews its fee.
  await goTo(page, '#students');
  await button(page, 'Add student').first().click();
  const student = dialog(page, 'Add student');
  await field(student, 'name').fill('Joel Mathew');
  await field(student, 'class').fill('10');
  await student.getByRole('checkbox', { name: /B-10-MAT/ }).check();
  await shows(student.locator('.fee-preview'), '₹12,000');
  await field(student, 'parentName').fill('Mathew J');
  await field(student, 'parentPhone').fill('9995551234');
  assert.deepEqual(await student.locator('[data-f]').evaluateAll((boxes) => boxes.map((box) => box.dataset.f)), [
    'name', 'class', 'batchIds', 'parentName', 'parentPhone', 'mobile', 'bloodGroup', 'admissionDate', 'address', 'msgLang', 'discount',
  ]);
  await namedByLabels(student, ["Parent's mobile", "Student's mobile", 'Address', 'WhatsApp message language', 'Discount on the yearly fee']);
  await student.getByRole('checkbox', { name: 'Take the first payment after saving' }).uncheck();
  await button(page, 'Add student').last().click();
  await toastShown(page, 'Joel Mathew added');

  // With a member the batch can no longer be deleted from its dialog.
  await goTo(page, '#batches');
  await shows(row(view(page), 'B-10-MAT').locator('td').nth(4), '1');
  await row(view(page), 'B-10-MAT').click();
  const edit = dialog(page, 'Batch B-10-MAT');
  await shows(edit, 'Changing the yearly fee applies to students who join from now on. Students already in the batch keep the fee they joined at.');
  assert.equal(await button(page, 'Delete batch').count(), 0);
  assert.deepEqual(
    await edit.locator('input[name="days"]:checked').evaluateAll((boxes) => boxes.map((box) => box.value)),
    ['2', '4'],
  );
  await button(page, 'Cancel').click();
  await edit.waitFor({ state: 'detached' });
});

test('office staff can open a batch but not change it; an owner deletes an empty one and meets a timetable clash', async (t) => {
  const year = yearAroundToday();
  const seedSql = `${yearSeed(year)}
    INSERT INTO staff (name, job_title, access_role, phone, monthly_salary, pin_hash)
      VALUES (${sqlText(CLERK.name)}, 'Front desk', 'office', '9447012345', 18000, ${sqlText(await hashPin(CLERK.pin))});
    INSERT INTO instalment_plans (id, academic_year_id, name) VALUES (1, 1, 'Full year');
    INSERT INTO instalment_plan_parts (plan_id, seq, due_date, percent) VALUES (1, 1, '${year.startsOn}', 100);
    INSERT INTO batches (id, academic_year_id, code, class, subject, teacher_id, room, capacity, start_date, end_date, yearly_fee, plan_id)
      VALUES (1, 1, 'P1-PHY', 'Plus One', 'Physics', 1, 'Hall 2', 20, '${year.startsOn}', '${year.endsOn}', 15000, 1),
             (2, 1, 'B-9-SCI', '9', 'Science', 1, NULL, NULL, '${year.startsOn}', '${year.endsOn}', 9000, 1);
    INSERT INTO timetable (batch_id, weekday, start_time, end_time) VALUES
      (1, 1, '16:00', '17:00'), (1, 3, '16:00', '17:00'), (2, 6, '09:00', '10:30');`;

  const office = await openAs(t, CLERK, seedSql, '#batches');
  const { page } = office;
  if (await missing(office, 'batches_page')) {
    await shows(view(page), 'Something went wrong: Command batches_page not found');
    t.skip('batches_page is not in the core yet');
    return;
  }
  await shows(row(view(page), 'P1-PHY'), 'Plus One · Physics · Hall 2');
  assert.equal(await button(page, 'Add batch').count(), 0);
  await row(view(page), 'P1-PHY').click();
  const shown = dialog(page, 'Batch P1-PHY');
  await shows(shown, 'Only the owner can change batches.');
  for (const name of ['code', 'class', 'room', 'capacity', 'yearlyFee']) {
    assert.equal(await field(shown, name).first().isDisabled(), true, name);
  }
  assert.equal(await shown.locator('select:enabled, input:enabled').count(), 0);
  // An empty box shows no example text that could pass for stored data.
  assert.equal(await shown.locator('[placeholder]').count(), 0);
  assert.equal(await field(shown, 'capacity').inputValue(), '20');
  for (const name of ['Save changes', 'Delete batch', 'Cancel']) assert.equal(await button(page, name).count(), 0, name);
  await button(page, 'Close').last().click();
  await shown.waitFor({ state: 'detached' });

  // The owner, on the same data: the empty batch goes. While the owner's list is on its way, nothing of
  // the office user's screen is left to see or use.
  await page.locator('.sign-out').click();
  const { release } = await holdAnswers(page, ['dashboard', 'batches_page']);
  const dashboardAsked = requested(page, 'dashboard');
  await signIn(page, OWNER.name, OWNER.pin);
  await dashboardAsked;
  const batchesAsked = requested(page, 'batches_page');
  await goTo(page, '#batches');
  await batchesAsked;
  assert.equal(await view(page).locator('tbody tr').count(), 0);
  await release();
  await row(view(page), 'B-9-SCI').click();
  const empty = dialog(page, 'Batch B-9-SCI');
  await shows(empty.locator('.batch-preview'), 'Parents pay ₹9,000 as: 1 Jun ₹9,000');
  await button(page, 'Delete batch').click();
  await toastShown(page, 'Batch B-9-SCI deleted');
  await empty.waitFor({ state: 'detached' });
  await row(view(page), 'B-9-SCI').waitFor({ state: 'detached' });
  assert.deepEqual((await ok(office, 'batches_page')).batches.map((b) => b.code), ['P1-PHY']);

  // The teacher already takes P1-PHY at that hour on Mondays: the clash stands beside the start time.
  await button(page, 'Add batch').click();
  const clash = dialog(page, 'Add batch');
  await field(clash, 'code').fill('M9');
  await field(clash, 'class').fill('9');
  await field(clash, 'subject').fill('Maths');
  await dateBox(clash, 'startDate').fill(typed(year.startsOn));
  await field(clash, 'yearlyFee').fill('9000');
  await button(page, 'Add batch').last().click();
  await fieldMessage(clash, 'startTime', 'Meera Nair already takes P1-PHY on Monday from 4:00 PM to 5:00 PM.');
});

// Dates as the office PC in Kolkata sees them, days away from today.
// From the parts, not a locale's layout: en-CA wrote ISO dates in node's own ICU but not in Debian's.
const KOLKATA_DAY = new Intl.DateTimeFormat('en', { timeZone: 'Asia/Kolkata', year: 'numeric', month: '2-digit', day: '2-digit' });
function dayFromToday(days) {
  const parts = Object.fromEntries(KOLKATA_DAY.formatToParts(new Date(Date.now() + days * 86_400_000)).map((p) => [p.type, p.value]));
  return `${parts.year}-${parts.month}-${parts.day}`;
}
const typed = (iso) => iso.split('-').reverse().join('/');
const shown = (iso) => new Date(`${iso}T12:00:00Z`).toLocaleDateString('en-GB', { day: 'numeric', month: 'short', year: 'numeric', timeZone: 'UTC' }).replace('Sept', 'Sep');

test('an owner adds, moves and removes holidays; past ones are listed after the rest', async (t) => {
  const [yesterday, today, soon, later] = [-1, 0, 10, 20].map(dayFromToday);
  const seedSql = `
    INSERT INTO academic_years (id, name, starts_on, ends_on, is_current) VALUES (1, 'This year', '${dayFromToday(-60)}', '${dayFromToday(240)}', 1);
    INSERT INTO holidays (date, name) VALUES ('${yesterday}', 'Old Day'), ('${today}', 'Staff Day');`;
  const office = await openAs(t, OWNER, seedSql, '#dashboard');
  const { page } = office;
  await settingsTab(page, 'Holidays');
  if (await missing(office, 'holidays_list')) {
    await shows(view(page), 'Something went wrong: Command holidays_list not found');
    t.skip('holidays_list is not in the core yet');
    return;
  }
  await shows(view(page), 'Holidays in This year');
  const names = () => view(page).locator('.holidays tbody tr').evaluateAll((rows) => rows.map((r) => r.cells[r.cells.length > 1 ? 1 : 0].innerText.trim()));
  assert.deepEqual(await names(), ['Staff Day', 'Already passed', 'Old Day']);

  const form = view(page).locator('.holiday-form');
  await dateBox(form, 'date').fill(typed(soon));
  await field(form, 'name').fill('  Republic   Day ');
  await button(page, 'Add holiday').click();
  await toastShown(page, `Republic Day added on ${shown(soon)}`);
  await row(view(page), 'Republic Day').waitFor();
  assert.deepEqual(await names(), ['Staff Day', 'Republic Day', 'Already passed', 'Old Day']);
  const weekday = new Date(`${soon}T12:00:00Z`).toLocaleDateString('en-GB', { weekday: 'long', timeZone: 'UTC' });
  await shows(row(view(page), 'Republic Day'), weekday);

  // The same day again: refused beside the date, the form kept as typed.
  await dateBox(form, 'date').fill(typed(soon));
  await field(form, 'name').fill('Second');
  await button(page, 'Add holiday').click();
  await fieldMessage(form, 'date', `${shown(soon)} is already a holiday (Republic Day).`);
  assert.equal(await field(form, 'name').inputValue(), 'Second');

  await row(view(page), 'Republic Day').getByRole('button', { name: 'Edit' }).click();
  const edit = dialog(page, 'Edit holiday');
  assert.equal(await dateBox(edit, 'date').inputValue(), typed(soon));
  await dateBox(edit, 'date').fill(typed(later));
  await field(edit, 'name').fill('Onam');
  await button(page, 'Save').click();
  await toastShown(page, 'Holiday saved');
  await edit.waitFor({ state: 'detached' });
  await shows(row(view(page), 'Onam'), shown(later));
  assert.deepEqual(await names(), ['Staff Day', 'Onam', 'Already passed', 'Old Day']);

  await row(view(page), 'Old Day').getByRole('button', { name: 'Edit' }).click();
  const old = dialog(page, 'Edit holiday');
  await button(page, 'Remove holiday').click();
  await toastShown(page, 'Old Day removed');
  await old.waitFor({ state: 'detached' });
  // The toast comes before the list is drawn again.
  await row(view(page), 'Old Day').waitFor({ state: 'detached' });
  assert.deepEqual(await names(), ['Staff Day', 'Onam']);
  assert.deepEqual((await ok(office, 'holidays_list')).holidays.map((h) => [h.date, h.name]), [[today, 'Staff Day'], [later, 'Onam']]);
});
