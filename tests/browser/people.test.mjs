import assert from 'node:assert/strict';
import { test } from 'node:test';
import {
  OWNER,
  answered,
  button,
  field,
  fieldMessage,
  hashPin,
  holdAnswers,
  namedByLabels,
  openOffice,
  pauseClockSoon,
  recordToasts,
  requested,
  settled,
  setUpThroughCore,
  shows,
  signIn,
  sqlText,
  toastAfter,
  toastShown,
  view,
  yearWithOneBatch,
} from './harness.mjs';

// A 1 × 1 PNG; the photo picker turns it into a 240 × 240 JPEG.
const PICTURE = {
  name: 'face.png',
  mimeType: 'image/png',
  buffer: Buffer.from(
    'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==',
    'base64',
  ),
};
const JPEG_URL = /^data:image\/jpeg;base64,/;

const CLERK = { name: 'Ravi Kumar', pin: '4826' };

const dialog = (page, name) => page.getByRole('dialog', { name, exact: true });
const tab = (page, name) => page.getByRole('tab', { name, exact: true });
const row = (page, text) => view(page).locator('tbody tr', { hasText: text });

async function ok(office, cmd, args = {}) {
  const envelope = await office.invoke(cmd, args);
  assert.ok('ok' in envelope, `${cmd}: ${JSON.stringify(envelope)}`);
  return envelope.ok;
}

async function openAs(t, who, seedSql, hash) {
  const office = await openOffice(t, { seedSql });
  await setUpThroughCore(office);
  await office.page.addInitScript(recordToasts);
  await office.page.goto(new URL(hash, office.url).href);
  await signIn(office.page, who.name, who.pin);
  return office;
}

async function choosePhoto(form) {
  await form.locator('[data-f="photo"] input[type="file"]').setInputFiles(PICTURE);
  await form.locator('[data-f="photo"] .photo img').waitFor();
}

test('an owner adds a teacher and an office staff member, and marks the teacher as left and back', async (t) => {
  const office = await openAs(t, OWNER, '', '#teachers');
  const { page } = office;
  await shows(view(page), 'Teachers and office staff: contacts, subjects, pay and PINs.');
  await shows(view(page), 'No teachers yet');

  await button(page, 'Add teacher').first().click();
  const add = dialog(page, 'Add teacher');
  await field(add, 'name').fill('Anil Kumar');
  await choosePhoto(add);
  const subject = field(add, 'subjects');
  await subject.fill('Maths');
  await subject.press('Enter');
  await subject.pressSequentially('maths');
  await subject.press('Enter');
  await subject.fill('Chemistry'); // exactly a suggestion: taken at once
  await subject.fill('Robotics'); // left in the box: taken when saving
  assert.deepEqual(await add.locator('.subject-chips .chip').allInnerTexts(), ['Maths×', 'Chemistry×']);
  await field(add, 'phone').fill('98470 12345');
  await add.locator('[data-f="joinedOn"] input[type="text"]').fill('1/6/2024');
  await add.locator('select[name="payType"]').selectOption('monthly');
  await shows(add, 'Amount per month');
  await field(add, 'payRate').fill('25,000');

  await button(page, 'Add teacher').last().click();
  await fieldMessage(add, 'pin', 'Set a 4 to 6 digit PIN. They use it to sign in.');
  await namedByLabels(add, ['Name', 'Mobile number', 'Email', 'Address', 'Emergency contact', 'Joined on', 'PIN']);
  await field(add, 'pin').fill('4826');
  await button(page, 'Add teacher').last().click();
  await toastShown(page, 'Anil Kumar added');
  await add.waitFor({ state: 'detached' });

  await tab(page, 'Teachers · 1').waitFor();
  const anil = row(page, 'Anil Kumar');
  for (const text of ['Maths', 'Chemistry', 'Robotics', '98470 12345', '₹25,000 / month', 'Since 1 Jun 2024', 'None']) {
    await shows(anil, text);
  }
  await anil.locator('img.avatar').waitFor();
  const [teacher] = await ok(office, 'teachers_list');
  assert.deepEqual(teacher.subjects, ['Maths', 'Chemistry', 'Robotics']);
  assert.match(teacher.photo, JPEG_URL);
  assert.equal(teacher.hasPin, true);

  await tab(page, 'Office staff · 1').click();
  await button(page, 'Add office staff').click();
  const addStaff = dialog(page, 'Add office staff');
  await field(addStaff, 'name').fill(CLERK.name);
  await field(addStaff, 'jobTitle').fill('Front office');
  await choosePhoto(addStaff);
  assert.equal(await addStaff.getByRole('radio', { name: /^Office staff/ }).isChecked(), true);
  await field(addStaff, 'phone').fill('9447012345');
  await field(addStaff, 'monthlySalary').fill('15000');
  await field(addStaff, 'pin').fill(CLERK.pin);
  await button(page, 'Add').click();
  await toastShown(page, `${CLERK.name} added`);
  await tab(page, 'Office staff · 2').waitFor();
  const clerk = row(page, CLERK.name);
  for (const text of ['Front office', 'Office staff', '94470 12345', '₹15,000']) await shows(clerk, text);
  await shows(row(page, OWNER.name), 'Owner');
  assert.match((await ok(office, 'staff_list')).find((s) => s.name === CLERK.name).photo, JPEG_URL);

  // Left, then back: the dialog sends the stored photo back each time.
  await tab(page, 'Teachers · 1').click();
  for (const { tick, count } of [
    { tick: false, count: 'Teachers · 0' },
    { tick: true, count: 'Teachers · 1' },
  ]) {
    await row(page, 'Anil Kumar').click();
    const edit = dialog(page, 'Edit Anil Kumar');
    await edit.getByRole('checkbox', { name: 'Still teaching here' }).setChecked(tick);
    await toastAfter(page, 'Changes saved', () => button(page, 'Save changes').click());
    await tab(page, count).waitFor();
    const [stored] = await ok(office, 'teachers_list');
    assert.equal(stored.active, tick);
    assert.match(stored.photo, JPEG_URL);
    assert.equal(await row(page, 'Anil Kumar').getByText('Left', { exact: true }).count(), tick ? 0 : 1);
    assert.equal((await row(page, 'Anil Kumar').getAttribute('class')).includes('gone'), !tick);
  }
});

test('an office user sees contacts but no pay, and dialogs that only close', async (t) => {
  const seedSql = `
    INSERT INTO staff (name, job_title, access_role, phone, monthly_salary, pin_hash)
      VALUES (${sqlText(CLERK.name)}, 'Front desk', 'office', '9447012345', 18000, ${sqlText(await hashPin(CLERK.pin))});
    INSERT INTO teachers (name, phone, pay_type, pay_rate) VALUES ('Meera Nair', '9847011111', 'monthly', 32000);
    INSERT INTO teacher_subjects (teacher_id, subject) VALUES (1, 'Physics');`;
  const office = await openAs(t, CLERK, seedSql, '#teachers');
  const { page } = office;
  await shows(view(page), 'Teachers and office staff: contact details and teacher phones.');
  await row(page, 'Meera Nair').waitFor();
  await shows(row(page, 'Meera Nair'), '98470 11111');
  assert.equal(await button(page, 'Add teacher').count(), 0);
  assert.equal(await view(page).locator('th', { hasText: 'Pay' }).count(), 0);
  assert.doesNotMatch(await view(page).innerText(), /₹/);

  await row(page, 'Meera Nair').click();
  const shown = dialog(page, 'Meera Nair');
  await shown.waitFor();
  assert.equal(await field(shown, 'name').isDisabled(), true);
  assert.equal(await field(shown, 'phone').isDisabled(), true);
  for (const hidden of ['[data-f="payRate"]', '[data-f="payType"]', '[data-f="pin"]', '[data-f="active"]', '.chip-x']) {
    assert.equal(await shown.locator(hidden).count(), 0, hidden);
  }
  assert.equal(await shown.getByRole('heading', { name: 'Pay' }).count(), 0);
  // An empty box shows no example text that could pass for stored data.
  assert.equal(await shown.locator('[placeholder]').count(), 0);
  assert.equal(await button(page, 'Save changes').count(), 0);
  await button(page, 'Close').last().click();
  await shown.waitFor({ state: 'detached' });

  await tab(page, 'Office staff · 2').click();
  await row(page, CLERK.name).waitFor();
  assert.equal(await view(page).locator('th', { hasText: 'Monthly salary' }).count(), 0);
  assert.doesNotMatch(await view(page).innerText(), /₹/);
  assert.equal(await button(page, 'Add office staff').count(), 0);
});

// The current academic year around today, one batch in it, and three students, one of them gone.
function schoolSeed() {
  const now = new Date();
  const first = now.getMonth() >= 5 ? now.getFullYear() : now.getFullYear() - 1;
  const [startsOn, endsOn] = [`${first}-06-01`, `${first + 1}-03-31`];
  return `
    ${yearWithOneBatch({ name: `${first}-${first + 1}`, startsOn, endsOn })}
    INSERT INTO students (id, name, class, parent_name, parent_phone, admission_date, active, left_on) VALUES
      (1, 'Ravi Menon', '10', 'Suma Menon', '9876543210', '${startsOn}', 1, NULL),
      (2, 'Anu Thomas', '10', 'Thomas K', '9447012345', '${startsOn}', 1, NULL),
      (3, 'Fathima Rahman', '10', 'Rahman P', '9562098765', '${startsOn}', 0, '${startsOn}');
    INSERT INTO batch_students (batch_id, student_id, fee, joined_on) VALUES
      (1, 1, 12000, '${startsOn}'), (1, 2, 12000, '${startsOn}'), (1, 3, 12000, '${startsOn}');`;
}

test('students are found by name and by digits of a phone, and the filters stay', async (t) => {
  const office = await openAs(t, OWNER, schoolSeed(), '#students');
  const { page } = office;
  if ('refused' in (await office.invoke('batches_page'))) {
    // Until the batches page exists the screen can't open, and says why in its place.
    await shows(view(page), 'Something went wrong: Command batches_page not found');
    t.skip('batches_page is not in the core yet');
    return;
  }
  const count = view(page).locator('.toolbar-count');
  const names = () => view(page).locator('tbody tr b').allInnerTexts();
  await shows(view(page), '2 students');
  assert.deepEqual(await names(), ['Anu Thomas', 'Ravi Menon']);

  const lists = [];
  page.on('request', (request) => {
    if (request.postData()?.includes('"students_list"')) lists.push(request.postDataJSON().args.query.text);
  });
  const search = view(page).getByPlaceholder('Search name, parent or phone');
  // The page's clock stands still while typing, so a slow machine can't make the pause look over.
  await page.clock.install();
  await pauseClockSoon(page);
  await search.pressSequentially('suma', { delay: 30 });
  await page.clock.runFor(1000);
  await page.clock.resume();
  await shows(count, '1 student');
  assert.deepEqual(await names(), ['Ravi Menon']);
  assert.deepEqual(lists, ['suma'], 'one call, after the typing stopped');

  await search.fill('7012 3');
  // The count reads "1 student" before and after this search: wait for the new list itself.
  await view(page).locator('tbody tr b', { hasText: 'Anu Thomas' }).waitFor();
  await shows(count, '1 student');
  assert.deepEqual(await names(), ['Anu Thomas']);

  await search.fill('zzz');
  await shows(view(page), 'No students match.');

  // Away and back: the search is as it was left.
  await page.evaluate(() => {
    location.hash = '#dashboard';
  });
  // Until the dashboard draws, the view still holds the students' list.
  await view(page).locator('.dashboard').waitFor();
  await page.evaluate(() => {
    location.hash = '#students';
  });
  await shows(view(page), 'No students match.');
  assert.equal(await search.inputValue(), 'zzz');

  await search.fill('');
  await view(page).getByRole('checkbox', { name: 'Show students who left' }).check();
  await shows(count, '3 students');
  await shows(row(page, 'Fathima Rahman'), 'Left');

  // Away and back again with the answers held: the list on show stays usable until the new one draws,
  // and a filter changed there is the one the new list follows.
  const { release } = await holdAnswers(page, ['dashboard', 'students_list']);
  for (const [hash, cmd] of [
    ['#dashboard', 'dashboard'],
    ['#students', 'students_list'],
  ]) {
    const sent = requested(page, cmd);
    await page.evaluate((target) => {
      location.hash = target;
    }, hash);
    await sent;
  }
  await view(page).locator('.toolbar').evaluate((toolbar) => {
    toolbar.dataset.shownBefore = '';
  });
  await view(page).getByRole('checkbox', { name: 'Show students who left' }).uncheck();
  await release();
  await view(page).locator('.toolbar:not([data-shown-before])').waitFor();
  await shows(count, '2 students');
  assert.equal(await view(page).getByRole('checkbox', { name: 'Show students who left' }).isChecked(), false);
  assert.deepEqual(await names(), ['Anu Thomas', 'Ravi Menon']);
  await view(page).getByRole('checkbox', { name: 'Show students who left' }).check();
  await shows(count, '3 students');

  // A profile that can't be read opens nothing and says nothing; the list stays as it was.
  const refusal = 'The disk is busy.';
  await page.route('**/invoke', (route) =>
    route.request().postDataJSON().cmd === 'student_get'
      ? route.fulfill({ json: { err: { kind: 'failed', message: refusal } } })
      : route.continue(),
  );
  const answers = Promise.all(['student_get', 'student_attendance', 'fee_detail'].map((cmd) => answered(page, cmd)));
  await row(page, 'Anu Thomas').click();
  await answers;
  await settled(page);
  assert.equal(await page.getByText(refusal).count(), 0);
  assert.equal(await page.getByRole('dialog').count(), 0);
  await page.unroute('**/invoke');

  // One more through the form, in the batch, without a first payment.
  await button(page, 'Add student').first().click();
  const add = dialog(page, 'Add student');
  await field(add, 'name').fill('Joel Mathew');
  await field(add, 'class').fill('10');
  await add.getByRole('checkbox', { name: /M10/ }).check();
  await shows(add, '₹12,000');
  await field(add, 'parentName').fill('Mathew J');
  await field(add, 'parentPhone').fill('9995551234');
  await add.getByRole('checkbox', { name: 'Take the first payment after saving' }).uncheck();
  await button(page, 'Add student').last().click();
  await toastShown(page, 'Joel Mathew added');
  await shows(count, '4 students');
  await shows(row(page, 'Joel Mathew'), 'M10');
});
