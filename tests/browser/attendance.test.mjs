// The Attendance screen: the day's classes and their registers, a late correction with the owner's
// approval, the month table, the check-in tab while its module is missing, the student's months on
// the Students profile, and the blank paper sheets as they print.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { OWNER, button, calendar, fieldMessage, hashPin, openOffice, recordToasts, settled, setUpThroughCore, shows, signIn, sqlText, view } from './harness.mjs';

const CLERK = { name: 'Ravi Kumar', pin: '4826' };
const HOSTILE = `<img src=x onerror="document.title='pwned'"> Ravi`;
const HOSTILE_PARENT = 'Suma <b>Menon</b>';
const HOLIDAY = 'Onam <i>eve</i>';
const MALAYALAM = 'അനന്തകൃഷ്ണൻ ശ്രീനിവാസൻ നമ്പൂതിരിപ്പാട് വടക്കേമഠം';
const SHORT_MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
const SHORT_DAYS = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'];
const LONG_MONTHS = ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August', 'September', 'October', 'November', 'December'];

const dialog = (page, name) => page.getByRole('dialog', { name, exact: true });
const tab = (page, name) => page.getByRole('tab', { name, exact: true });
const tile = (page, code) => view(page).locator('.tile', { hasText: code });
const register = (page) => view(page).locator('.register');
const rollButton = (page, name) => register(page).locator('.roll-btn', { hasText: name });

// M10 meets today at 16:00 (and yesterday, a holiday); P10 met at 09:00 and was saved 40 minutes
// ago; E10 meets at 18:00; OLD has ended. Last month M10 held three classes, one by a substitute.
async function seed(cal) {
  const yWeekday = (cal.weekday + 6) % 7;
  const m = cal.lastMonth;
  return `
    INSERT INTO staff (id, name, job_title, access_role, phone, pin_hash)
      VALUES (1, ${sqlText(CLERK.name)}, 'Front desk', 'office', '9447012345', ${sqlText(await hashPin(CLERK.pin))});
    INSERT INTO academic_years (id, name, starts_on, ends_on, is_current) VALUES (1, 'This year', '${cal.startsOn}', '${cal.endsOn}', 1);
    INSERT INTO instalment_plans (id, academic_year_id, name) VALUES (1, 1, 'Full year');
    INSERT INTO instalment_plan_parts (plan_id, seq, due_date, percent) VALUES (1, 1, '${cal.startsOn}', 100);
    INSERT INTO teachers (id, name, phone, pay_type, pay_rate) VALUES
      (1, 'Meera Nair', '9847011111', 'per_class', 500), (2, 'Anil Kumar', '9847022222', 'per_class', 500);
    INSERT INTO batches (id, academic_year_id, code, class, subject, teacher_id, room, start_date, end_date, yearly_fee, plan_id) VALUES
      (1, 1, 'M10', '10', 'Maths', 1, 'Room 2', '${cal.startsOn}', '${cal.endsOn}', 12000, 1),
      (2, 1, 'P10', '10', 'Physics', 2, NULL, '${cal.startsOn}', '${cal.endsOn}', 12000, 1),
      (3, 1, 'E10', '10', 'English', 1, NULL, '${cal.startsOn}', '${cal.endsOn}', 12000, 1),
      (4, 1, 'OLD', '9', 'Maths', 1, NULL, '${cal.startsOn}', '${cal.yesterday}', 12000, 1);
    INSERT INTO timetable (batch_id, weekday, start_time, end_time) VALUES
      (1, ${cal.weekday}, '16:00', '17:00'), (1, ${yWeekday}, '16:00', '17:00'),
      (2, ${cal.weekday}, '09:00', '10:00'), (3, ${cal.weekday}, '18:00', '19:00');
    INSERT INTO holidays (date, name) VALUES ('${cal.yesterday}', ${sqlText(HOLIDAY)});
    INSERT INTO students (id, name, class, parent_name, parent_phone, msg_lang, admission_date) VALUES
      (1, ${sqlText(HOSTILE)}, '10', ${sqlText(HOSTILE_PARENT)}, '9876543210', 'en', '${cal.startsOn}'),
      (2, 'Anu Thomas', '10', 'Thomas K', '9447012345', NULL, '${cal.startsOn}'),
      (3, 'Nila Das', '10', NULL, NULL, NULL, '${cal.startsOn}'),
      (4, ${sqlText(MALAYALAM)}, '10', 'Sreenivasan', '9562098765', 'ml', '${cal.startsOn}'),
      (5, 'Gone Student', '10', NULL, NULL, NULL, '${cal.startsOn}'),
      (6, 'Joel Mathew', '10', NULL, NULL, NULL, '${cal.startsOn}');
    INSERT INTO batch_students (batch_id, student_id, fee, joined_on, left_on) VALUES
      (1, 1, 12000, '${cal.startsOn}', NULL), (1, 2, 12000, '${cal.startsOn}', NULL),
      (1, 3, 12000, '${cal.startsOn}', NULL), (1, 4, 12000, '${cal.startsOn}', NULL),
      (2, 2, 12000, '${cal.startsOn}', NULL), (2, 5, 12000, '${cal.startsOn}', '${cal.today}'),
      (2, 6, 12000, '${cal.startsOn}', NULL), (3, 6, 12000, '${cal.startsOn}', NULL);
    INSERT INTO sessions (id, batch_id, teacher_id, is_substitute, date, start_time, end_time, saved_at) VALUES
      (10, 1, 1, 0, '${m}-03', '16:00', '17:00', '${m}-03T17:00:00'),
      (11, 1, 2, 1, '${m}-10', '16:00', '17:00', '${m}-10T17:00:00'),
      (12, 1, 1, 0, '${m}-17', '16:00', '17:00', '${m}-17T17:00:00'),
      (20, 2, 2, 0, '${cal.today}', '09:00', '10:00', strftime('%Y-%m-%dT%H:%M:%S', 'now', 'localtime', '-40 minutes'));
    INSERT INTO student_attendance (session_id, student_id, present) VALUES
      (10, 1, 1), (11, 1, 0), (12, 1, 1), (10, 2, 1), (11, 2, 1), (12, 2, 1), (10, 4, 1), (11, 4, 1), (12, 4, 1),
      (20, 2, 1), (20, 5, 0), (20, 6, 1);`;
}

async function ok(office, cmd, args = {}) {
  const envelope = await office.invoke(cmd, args);
  assert.ok('ok' in envelope, `${cmd}: ${JSON.stringify(envelope)}`);
  return envelope.ok;
}

// The page's clock stands at 16:30 today, so M10 (16:00) is late and E10 (18:00) still to come.
async function openAs(t, who, cal) {
  const office = await openOffice(t, { seedSql: await seed(cal) });
  await setUpThroughCore(office);
  const { page } = office;
  await page.clock.setFixedTime(new Date(`${cal.today}T16:30:00`));
  await page.addInitScript(recordToasts);
  await page.addInitScript(() => {
    window.prints = 0;
    window.print = () => {
      window.prints += 1;
    };
  });
  await page.goto(new URL('#attendance', office.url).href);
  await signIn(page, who.name, who.pin);
  return office;
}

const pill = (scope) => scope.locator('.pill').first().innerText();

test('a clerk saves two absent with a substitute, then corrects a class saved 40 minutes ago with the owner’s PIN', async (t) => {
  const cal = calendar();
  const office = await openAs(t, CLERK, cal);
  const { page } = office;

  // The late class without attendance opens first; the others show their state.
  await register(page).getByRole('heading', { name: /M10/ }).waitFor();
  assert.equal(await pill(tile(page, 'P10')), 'Taken');
  assert.equal(await pill(tile(page, 'M10')), 'Not taken');
  assert.equal(await pill(tile(page, 'E10')), 'Later today');
  await shows(tile(page, 'P10'), '2/3 present');
  await shows(view(page), 'Today');
  assert.equal(await button(page, 'Next day').isDisabled(), true);

  await shows(register(page), '4:00 PM – 5:00 PM · Room 2 · Meera Nair');
  await shows(register(page), '4 present · 0 absent');
  await rollButton(page, HOSTILE).click();
  await rollButton(page, 'Nila Das').click();
  await shows(register(page), '2 present · 2 absent');
  assert.equal(await rollButton(page, 'Nila Das').getAttribute('aria-pressed'), 'true');
  await register(page).locator('select[name="teacherId"]').selectOption({ label: 'Anil Kumar (substitute)' });
  await button(page, 'Save attendance').click();
  await page.waitForFunction(() => window.toasts.includes('M10: 2 present, 2 absent'));

  await shows(tile(page, 'M10'), 'Taken');
  await shows(tile(page, 'M10'), '2/4 present');
  await shows(tile(page, 'M10'), '4:00 PM – 5:00 PM · Anil Kumar (substitute)');
  const absentBox = view(page).locator('.absent-box');
  await shows(absentBox, 'Absent (2)');
  await shows(absentBox, `${HOSTILE_PARENT} · 98765 43210`);
  await shows(absentBox, 'Parent · no number');
  const wa = absentBox.locator('.wa-btn');
  assert.equal(await wa.count(), 1, 'only the student with a parent phone gets a button');
  assert.equal(await wa.getAttribute('title'), `Opens WhatsApp with the message typed for ${HOSTILE_PARENT}`);
  // The student's own language; a click opens the message and stops at the button.
  await shows(wa.locator('.wa-lang'), 'EN');
  await wa.click();
  await page.waitForFunction(() => window.toasts.includes('WhatsApp opened with the message typed. Press Send there.'));
  assert.match(await wa.locator('.wa-t').innerText(), /^Sent \d{1,2}:\d\d [AP]M$/);
  assert.ok(/^Saved /.test(await register(page).locator('.register-head .pill').innerText()));
  assert.notEqual(await page.title(), 'pwned');

  // P10 was saved 40 minutes ago: a clerk's change needs the owner.
  await tile(page, 'P10').click();
  await rollButton(page, 'Gone Student').waitFor();
  await shows(rollButton(page, 'Gone Student'), '(left)');
  await rollButton(page, 'Joel Mathew').click();
  await button(page, 'Update attendance').click();
  const approval = dialog(page, "Owner's approval needed");
  await shows(approval, 'This attendance was saved more than 30 minutes ago, so the owner needs to approve the change.');
  assert.equal(await approval.locator('select[name="ownerId"] option').allInnerTexts().then((o) => o.join()), OWNER.name);
  assert.equal(await page.evaluate(() => document.activeElement.name), 'pin');
  await button(approval, 'Cancel').click();
  await approval.waitFor({ state: 'detached' });
  await settled(page);
  assert.ok(!(await page.evaluate(() => window.toasts)).some((text) => text.startsWith('P10')), 'a cancelled approval saves nothing');
  assert.equal((await ok(office, 'attendance_sheet', { batchId: 2, date: cal.today })).session.absent, 1);

  await button(page, 'Update attendance').click();
  await approval.locator('input[name="pin"]').fill('0000');
  await button(approval, 'Approve and save').click();
  await fieldMessage(approval, 'pin', 'Wrong PIN. 4 tries left before it locks.');
  await approval.locator('input[name="pin"]').fill(OWNER.pin);
  await button(approval, 'Approve and save').click();
  await approval.waitFor({ state: 'detached' });
  await page.waitForFunction(() => window.toasts.includes('P10: 1 present, 2 absent'));
  assert.equal((await ok(office, 'attendance_sheet', { batchId: 2, date: cal.today })).session.absent, 2);
});

test('a holiday’s register is locked; the day moves back and returns to today', async (t) => {
  const cal = calendar();
  const { page } = await openAs(t, CLERK, cal);
  await register(page).getByRole('heading', { name: /M10/ }).waitFor();

  await button(page, 'Previous day').click();
  const notice = view(page).locator('.day-body > .notice');
  await notice.waitFor();
  assert.equal(await notice.innerText(), `Holiday: ${HOLIDAY}. No classes are held, so attendance can't be taken.`);
  assert.equal(await pill(tile(page, 'M10')), 'Holiday');
  await shows(register(page), `${shownDate(cal.yesterday)} is a holiday (${HOLIDAY}). No classes are held.`);
  assert.equal(await rollButton(page, 'Anu Thomas').isDisabled(), true);
  assert.equal(await register(page).locator('select[name="teacherId"]').isDisabled(), true);
  assert.equal(await button(page, 'Save attendance').count(), 0);
  assert.equal(await button(page, 'Everyone present').count(), 0);
  assert.equal(await register(page).getByText('Everyone starts Present', { exact: false }).count(), 0);
  await shows(register(page), '4 present · 0 absent');

  assert.equal(await button(page, 'Next day').isDisabled(), false);
  await button(page, 'Next day').click();
  await view(page).locator('.pill', { hasText: /^Today$/ }).waitFor();
  await button(page, 'Previous day').click();
  await button(page, 'Previous day').click();
  await button(page, 'Back to today').click();
  await view(page).locator('.pill', { hasText: /^Today$/ }).waitFor();
  await shows(view(page), dayHeading(cal.today));
  assert.equal(await button(page, 'Back to today').count(), 0);
});

test('the month table, the check-in tab and a student’s months on the profile', async (t) => {
  const cal = calendar();
  const office = await openAs(t, OWNER, cal);
  const { page } = office;
  await register(page).waitFor();

  await tab(page, 'Monthly report').click();
  const month = view(page).locator('select[name="month"]');
  await month.waitFor();
  assert.equal(await month.inputValue(), cal.thisMonth);
  // The first running batch by the batches page's order.
  const batch = view(page).locator('select[name="batch"]');
  assert.equal(await batch.inputValue(), '3');
  await shows(view(page), '0 classes held');
  await batch.selectOption({ label: 'M10 · Class 10 · Maths' });
  await month.selectOption({ label: monthLabel(cal.lastMonth) });
  await shows(view(page), '3 classes held');
  const table = view(page).locator('.month-tbl');
  const heads = await table.locator('thead th').allInnerTexts();
  assert.equal(heads.length, 1 + 3 + 2);
  assert.match(heads[2], /^\w{3}\n10\*$/);
  assert.equal(await table.locator('thead th').nth(2).getAttribute('title'), 'Anil Kumar (substitute)');
  const rowOf = (name) => table.locator('tbody tr', { hasText: name });
  assert.deepEqual(await rowOf(HOSTILE).locator('td').allInnerTexts(), [HOSTILE, '✓', '✗', '✓', '2/3', '67%']);
  assert.match(await rowOf(HOSTILE).locator('td:last-child b').getAttribute('class'), /low/);
  assert.deepEqual(await rowOf('Anu Thomas').locator('td').allInnerTexts(), ['Anu Thomas', '✓', '✓', '✓', '3/3', '100%']);
  assert.doesNotMatch((await rowOf('Anu Thomas').locator('td:last-child b').getAttribute('class')) ?? '', /low/);
  assert.deepEqual(await rowOf('Nila Das').locator('td').allInnerTexts(), ['Nila Das', '·', '·', '·', '0/0', '—']);
  await shows(
    view(page),
    '✓ present · ✗ absent · dot: not in the batch that day · * taken by a substitute (hover to see who). Below 75% is shown in red.',
  );

  // The check-in tab is drawn in place from its own module, and the other tabs still work after it.
  await tab(page, 'Staff check-in').click();
  await view(page).locator('.tab-box .checkin-form').waitFor();
  assert.equal(await view(page).locator('.tab-box .error-box').count(), 0);
  await tab(page, 'Classes').click();
  await register(page).waitFor();

  // The profile also asks for the fee detail, which the core may not have yet.
  const probe = await office.invoke('fee_detail', { studentId: 1 });
  if (!('ok' in probe)) {
    const detail = { summary: { status: 'noFee', total: 0, paid: 0, balance: 0, nextDue: null, nextAmount: null }, payments: [] };
    await page.route('**/invoke', (route) =>
      route.request().postDataJSON().cmd === 'fee_detail' ? route.fulfill({ json: { ok: detail } }) : route.fallback(),
    );
  }
  await page.evaluate(() => {
    location.hash = '#students';
  });
  await view(page).locator('tr', { hasText: HOSTILE }).click();
  const profile = dialog(page, 'Student');
  await shows(profile, 'Attendance');
  const chip = `${SHORT_MONTHS[Number(cal.lastMonth.slice(5)) - 1]} 67%`;
  await profile.locator('.chip.month', { hasText: chip }).waitFor();
  await shows(profile, '67%');
});

test('blank sheets: two batches, each on its own page, without the students who left', async (t) => {
  const cal = calendar();
  const { page } = await openAs(t, OWNER, cal);
  await register(page).waitFor();

  await button(page, 'Print blank sheets').click();
  const picks = dialog(page, 'Print blank attendance sheets');
  const boxes = picks.getByRole('checkbox');
  await boxes.first().waitFor();
  const offered = await picks.locator('.sheet-pick').allInnerTexts();
  assert.deepEqual(
    offered.map((text) => text.replace(/\s+/g, ' ').trim()),
    ['E10 Class 10 · English 1 student', 'M10 Class 10 · Maths 4 students', 'P10 Class 10 · Physics 2 students'],
  );
  for (const box of await boxes.all()) await box.uncheck();
  await button(picks, 'Print').click();
  await fieldMessage(picks, 'batches', 'Choose at least one batch.');
  await picks.getByRole('checkbox', { name: /M10/ }).check();
  await picks.getByRole('checkbox', { name: /P10/ }).check();
  await button(picks, 'Print').click();
  await picks.waitFor({ state: 'detached' });
  await page.waitForFunction(() => window.prints === 1);

  await page.emulateMedia({ media: 'print' });
  // On paper only the sheets: neither the screen nor the menu.
  assert.equal(await view(page).isHidden(), true);
  assert.equal(await page.locator('#nav').isHidden(), true);
  const sheets = page.locator('#print .sheet');
  assert.equal(await sheets.count(), 2);
  for (const sheet of await sheets.all()) {
    assert.equal(await sheet.locator('thead th', { hasText: 'Date' }).count(), 8);
    assert.equal(await sheet.locator('tbody tr.blank').count(), 3);
    assert.equal(await sheet.locator('tbody tr:last-child').innerText().then((text) => text.trim()), "Teacher's signature");
    assert.equal(await sheet.locator('tbody td:not(.no):not(:nth-child(2))').evaluateAll((cells) => cells.filter((c) => c.textContent).length), 0);
  }
  const [maths, physics] = await sheets.all();
  assert.deepEqual(await maths.locator('tbody tr:not(.blank):not(.sign) td:nth-child(2)').allInnerTexts(), [
    HOSTILE,
    'Anu Thomas',
    'Nila Das',
    MALAYALAM,
  ]);
  assert.deepEqual(await physics.locator('tbody tr:not(.blank):not(.sign) td:nth-child(2)').allInnerTexts(), ['Anu Thomas', 'Joel Mathew']);
  const meets = [cal.weekday, (cal.weekday + 6) % 7].sort((a, b) => a - b).map((d) => SHORT_DAYS[d]);
  await shows(maths, `${meets.join(', ')} · 4:00 PM – 5:00 PM · Room 2`);
  await shows(maths, 'Teacher: Meera Nair');
  // QUORVA_SHOTS names a folder to keep the printed look in, for a person to check.
  if (process.env.QUORVA_SHOTS) await page.screenshot({ path: `${process.env.QUORVA_SHOTS}/blank-sheets.png`, fullPage: true });
  const pdf = await page.pdf({ format: 'A4' });
  assert.equal((pdf.toString('latin1').match(/\/Type\s*\/Page(?![s\w])/g) ?? []).length, 2);
  assert.notEqual(await page.title(), 'pwned');
});

function shownDate(iso) {
  const [y, m, d] = iso.split('-').map(Number);
  return `${d} ${SHORT_MONTHS[m - 1]} ${y}`;
}

function monthLabel(month) {
  return `${LONG_MONTHS[Number(month.slice(5)) - 1]} ${month.slice(0, 4)}`;
}

function dayHeading(iso) {
  const names = ['Sunday', 'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday'];
  return `${names[new Date(`${iso}T12:00:00`).getDay()]}, ${shownDate(iso)}`;
}
