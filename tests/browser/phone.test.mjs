// The teachers' phone page in Chromium as an Android phone, against the real phone server in the
// bridge: sign-in and approval, marking, the offline queue, midnight, and the service worker.
import assert from 'node:assert/strict';
import path from 'node:path';
import { test } from 'node:test';
import { OWNER, button, hashPin, pauseClockSoon, setUpThroughCore, signIn, sqlText } from './harness.mjs';
import { PHONE, openCentre, tokenHash } from './phone-harness.mjs';

const CENTRE_ID = 'c0ffee00c0ffee00c0ffee00c0ffee00';
const DAY = '2026-12-09'; // a Wednesday
const TEACHER = { name: 'Meera Nair', pin: '1357' };
const MALAYALAM = 'അനന്തകൃഷ്ണൻ ശ്രീനിവാസൻ നമ്പൂതിരിപ്പാട് വടക്കേമഠം';
const DEVICE_TOKEN = 'd'.repeat(64);

// M10 meets 16:00–17:00 and N10 23:00–23:45 on Wednesdays; Meera teaches both. With `device`, her
// phone is already approved and holds DEVICE_TOKEN.
async function seed({ device = false } = {}) {
  return `
    INSERT INTO settings (key, value) VALUES ('centre.id', '${CENTRE_ID}');
    INSERT INTO academic_years (id, name, starts_on, ends_on, is_current) VALUES (1, '2026-27', '2026-06-01', '2027-03-31', 1);
    INSERT INTO instalment_plans (id, academic_year_id, name) VALUES (1, 1, 'Full year');
    INSERT INTO instalment_plan_parts (plan_id, seq, due_date, percent) VALUES (1, 1, '2026-06-01', 100);
    INSERT INTO teachers (id, name, phone, pay_type, pay_rate, pin_hash) VALUES
      (1, ${sqlText(TEACHER.name)}, '9847011111', 'per_class', 500, ${sqlText(await hashPin(TEACHER.pin))}),
      (2, ${sqlText(MALAYALAM)}, '9847022222', 'per_class', 500, NULL);
    INSERT INTO teacher_subjects (teacher_id, subject) VALUES (1, 'Maths'), (1, 'Physics');
    INSERT INTO batches (id, academic_year_id, code, class, subject, teacher_id, room, start_date, end_date, yearly_fee, plan_id) VALUES
      (1, 1, 'M10', '10', 'Maths', 1, 'Room 2', '2026-06-01', '2027-03-31', 12000, 1),
      (2, 1, 'N10', '10', 'Physics', 1, NULL, '2026-06-01', '2027-03-31', 12000, 1);
    INSERT INTO timetable (batch_id, weekday, start_time, end_time) VALUES (1, 3, '16:00', '17:00'), (2, 3, '23:00', '23:45');
    INSERT INTO students (id, name, class, admission_date) VALUES
      (1, 'Anu Thomas', '10', '2026-06-01'), (2, ${sqlText(MALAYALAM)}, '10', '2026-06-01'), (3, 'Nila Das', '10', '2026-06-01');
    INSERT INTO batch_students (batch_id, student_id, fee, joined_on, left_on) VALUES
      (1, 1, 12000, '2026-06-01', NULL), (1, 2, 12000, '2026-06-01', NULL), (1, 3, 12000, '2026-06-01', NULL),
      (2, 1, 12000, '2026-06-01', NULL);
    ${device ? `INSERT INTO teacher_devices (id, teacher_id, token_hash, label, status, created_at)
      VALUES (1, 1, '${tokenHash(DEVICE_TOKEN)}', 'Android · Chrome', 'approved', '${DAY}T09:00:00');` : ''}`;
}

const CANT_REACH = "Can't reach the office PC. Check you are on the centre's Wi-Fi.";

const main = (page) => page.locator('#main');
const shows = (page, text) => main(page).getByText(text, { exact: true }).first().waitFor();
const classButton = (page, code) => main(page).locator('button.class', { hasText: code });
const key = (page, label) => main(page).locator('.keypad button', { hasText: label });

// The buttons and links shown that a thumb can miss: under 44 × 44 px. With QUORVA_SHOTS set, the
// screen is saved there as a picture. Found and measured in one go: a screen the page draws again
// meanwhile (the waiting screen asks the office every few seconds) would leave its old buttons
// measured as 0 × 0 once they have left the page.
async function smallTargets(page, name) {
  if (process.env.QUORVA_SHOTS) await page.screenshot({ path: path.join(process.env.QUORVA_SHOTS, `phone-${name}.png`) });
  return main(page).evaluate((screen) =>
    [...screen.querySelectorAll('button, a')]
      .map((target) => [target.textContent.trim(), target.getBoundingClientRect(), getComputedStyle(target).visibility])
      .filter(([, box, visibility]) => box.width > 0 && box.height > 0 && visibility !== 'hidden')
      .filter(([, box]) => box.width < 44 || box.height < 44)
      .map(([text, box]) => `${text} ${Math.round(box.width)}×${Math.round(box.height)}`),
  );
}

async function phonePage(centre, moment, { blockWorkers = true, device = false } = {}) {
  const context = await centre.newContext({
    ...PHONE,
    viewport: { width: 390, height: 844 },
    serviceWorkers: blockWorkers ? 'block' : 'allow',
  });
  if (device) {
    await context.addInitScript(([id, token]) => {
      localStorage.setItem(`quorva:${id}:devices`, JSON.stringify({ 1: token }));
    }, [CENTRE_ID, DEVICE_TOKEN]);
  }
  const page = await context.newPage();
  await page.clock.install({ time: new Date(moment) });
  await page.goto(centre.phoneUrl);
  return { context, page };
}

// The PC stops the moment the page asks for `what`, before the request leaves the browser, and the
// request goes once every thread of the server has stopped: it reaches a real process that doesn't
// answer. `stopped` resolves when it has gone.
async function stopWhenAsked(page, centre, what) {
  let asked;
  const stopped = new Promise((resolve) => {
    asked = resolve;
  });
  await page.route(what, async (route) => {
    await centre.pause();
    route.continue().catch(() => {});
    asked();
  }, { times: 1 });
  return { stopped };
}

async function typePin(page, digits) {
  for (const digit of digits) await key(page, digit).click();
}

async function signInOnPhone(page) {
  await shows(page, "Who's signing in?");
  await main(page).locator('button.row', { hasText: TEACHER.name }).click();
  await typePin(page, TEACHER.pin);
  await key(page, 'OK').click();
}

test('a teacher signs in, waits for the office, then marks a class', async (t) => {
  const centre = await openCentre(t, { seedSql: await seed(), now: `${DAY}T16:10:00` });
  await setUpThroughCore(centre);
  const { page } = await phonePage(centre, `${DAY}T16:10:00`);

  await shows(page, "Who's signing in?");
  await main(page).getByText('Maths, Physics').waitFor();
  await main(page).locator('button.row', { hasText: TEACHER.name }).click();
  await shows(page, 'Enter your PIN');
  assert.deepEqual(await smallTargets(page, 'pin'), []);
  await typePin(page, '123');
  assert.equal(await key(page, 'OK').isDisabled(), true, 'three digits');
  await typePin(page, '4567');
  assert.equal(await main(page).locator('.dot.on').count(), 6, 'the 7th digit is ignored');
  await key(page, 'OK').click();
  await shows(page, 'Wrong PIN. 4 tries left before it locks.');
  await typePin(page, TEACHER.pin);
  await key(page, 'OK').click();
  await shows(page, 'Waiting for the office to approve this phone');
  assert.deepEqual(await smallTargets(page, 'waiting'), []);

  await centre.call('office_sign_in', { staffId: 1, pin: OWNER.pin });
  const [device] = await centre.call('devices_list');
  assert.deepEqual([device.label, device.status], ['Android · Chrome', 'pending']);
  await centre.call('office_sign_out');

  const office = await (await centre.newContext({ viewport: { width: 1280, height: 800 } })).newPage();
  await office.goto(centre.officeUrl);
  await signIn(office, OWNER.name, OWNER.pin);
  await office.goto(`${centre.officeUrl}#teachers`);
  await button(office, 'Approve phone').click();
  await office.getByText('Approve phone', { exact: true }).waitFor({ state: 'detached' });

  await page.clock.runFor(4000);
  await shows(page, 'Hi Meera');
  await shows(page, 'Wednesday, 9 Dec');
  await classButton(page, 'M10').getByText('Open now · tap to mark').waitFor();
  assert.equal(await classButton(page, 'N10').isDisabled(), true, 'N10 opens at 10:45 PM');
  await classButton(page, 'N10').getByText('Opens at 10:45 PM').waitFor();
  assert.deepEqual(await smallTargets(page, 'home'), []);
  await classButton(page, 'M10').click();
  await shows(page, 'Everyone starts Present. Tap a student to mark them absent.');
  await main(page).locator('button.student', { hasText: 'Nila Das' }).click();
  await shows(page, '1 absent');
  assert.deepEqual(await smallTargets(page, 'mark'), []);
  await button(page, 'Save attendance').click();
  await shows(page, 'Saved');
  await shows(page, 'M10: 2 present, 1 absent');
  await button(page, "Back to today's classes").click();
  await classButton(page, 'M10').getByText('✓ Saved 4:10 PM · tap to change').waitFor();
});

test('a teacher list that did not come says so, and the names come once the PC answers again', async (t) => {
  const centre = await openCentre(t, { seedSql: await seed(), now: `${DAY}T16:10:00` });
  await setUpThroughCore(centre);
  const context = await centre.newContext({ ...PHONE, serviceWorkers: 'block' });
  context.setDefaultTimeout(0);
  const page = await context.newPage();
  await page.clock.install({ time: new Date(`${DAY}T16:10:00`) });
  const list = await stopWhenAsked(page, centre, '**/api/teachers');
  await page.goto(centre.phoneUrl);
  await list.stopped;
  await page.clock.runFor(8000);
  await shows(page, CANT_REACH);
  await page.locator('#status').getByText('Office PC offline', { exact: true }).waitFor();
  assert.equal(await main(page).getByText('No teachers yet').count(), 0);
  await button(page, 'Try again').waitFor();
  assert.deepEqual(await smallTargets(page, 'no-teacher-list'), []);

  // To the next 15 s tick, firing it once: running the clock on would time the new request out too.
  centre.resume();
  await page.clock.fastForward(15000);
  await main(page).locator('button.row', { hasText: TEACHER.name }).waitFor();
  await page.locator('#status').getByText('● Connected', { exact: true }).waitFor();
  await main(page).getByText('Try again').waitFor({ state: 'detached' });
});

test("a phone's standing or day that did not come says so, never that it waits, and the day comes later", async (t) => {
  const centre = await openCentre(t, { seedSql: await seed({ device: true }), now: `${DAY}T16:10:00` });
  await setUpThroughCore(centre);
  const { context, page } = await phonePage(centre, `${DAY}T16:10:00`, { device: true });
  context.setDefaultTimeout(0);
  // Only the test moves the page's clock: a tick while the PC is stopped would ask again and say why
  // once more, whatever the ask before it drew.
  await pauseClockSoon(page);
  const tryAgain = main(page).locator('button:not([disabled])', { hasText: 'Try again' });
  const standing = await stopWhenAsked(page, centre, '**/api/me');
  await signInOnPhone(page);
  await standing.stopped;
  await page.clock.runFor(8000);
  await shows(page, CANT_REACH);
  await tryAgain.waitFor();
  await page.locator('#status').getByText('Office PC offline', { exact: true }).waitFor();
  assert.equal(await main(page).getByText('Waiting for the office').count(), 0);
  assert.deepEqual(await smallTargets(page, 'no-standing'), []);

  // The next 15 s ticks find the phone approved: the day is refused, then the PC stops as the page asks
  // for it. Each time "Try again" comes back once the ask is over.
  const refusal = 'The office PC had a problem. Try again.';
  await page.route('**/api/my-class', (route) =>
    route.fulfill({ status: 503, contentType: 'application/json', body: JSON.stringify({ kind: 'internal', message: refusal }) }), { times: 1 });
  centre.resume();
  await page.clock.fastForward(15000);
  await shows(page, refusal);
  await tryAgain.waitFor();
  await page.locator('#status').getByText('● Connected', { exact: true }).waitFor();

  const day = await stopWhenAsked(page, centre, '**/api/my-class');
  await page.clock.fastForward(15000);
  await day.stopped;
  await page.clock.runFor(8000);
  await shows(page, CANT_REACH);
  await tryAgain.waitFor();
  for (const text of [refusal, 'Loading your classes', 'Waiting for the office']) assert.equal(await main(page).getByText(text).count(), 0, text);

  centre.resume();
  await page.clock.fastForward(15000);
  await shows(page, 'Hi Meera');
  await classButton(page, 'M10').getByText('Open now · tap to mark').waitFor();
  await page.locator('#status').getByText('● Connected', { exact: true }).waitFor();
});

test('with the office unreachable or refusing, marked classes wait on the phone and go later', async (t) => {
  const centre = await openCentre(t, { seedSql: await seed({ device: true }), now: `${DAY}T16:10:00` });
  await setUpThroughCore(centre);
  const { context, page } = await phonePage(centre, `${DAY}T16:05:00`, { device: true });
  await signInOnPhone(page);
  await shows(page, 'Hi Meera');

  const mark = async (student) => {
    await classButton(page, 'M10').click();
    await main(page).locator('button.student', { hasText: student }).click();
    await main(page).getByRole('button', { name: /attendance$/ }).click();
  };
  const back = () => button(page, "Back to today's classes").click();
  const sendsWithin15s = async () => {
    await page.unroute('**/api/attendance');
    await page.clock.runFor(15000);
    await classButton(page, 'M10').getByText('✓ Saved 4:05 PM · tap to change').waitFor();
  };

  await page.route('**/api/attendance', (route) => route.abort('connectionrefused'));
  await mark('Anu Thomas');
  await shows(page, 'Saved on this phone');
  await back();
  await classButton(page, 'M10').getByText('⏳ Waiting to send').waitFor();
  await sendsWithin15s();

  await page.route('**/api/attendance', (route) => route.fulfill({ status: 503, contentType: 'application/json', body: '{}' }));
  await mark('Nila Das');
  await shows(page, 'Sending…');
  await back();
  await classButton(page, 'M10').getByText('⏳ Waiting to send').waitFor();
  await sendsWithin15s();

  const refusal = 'M10 can be marked on the phone from 3:45 PM to 5:30 PM. Ask the office to enter it.';
  await page.route('**/api/attendance', (route) =>
    route.fulfill({ status: 422, contentType: 'application/json', body: JSON.stringify({ kind: 'failed', message: refusal }) }));
  await mark('Anu Thomas');
  await shows(page, 'Not saved at the office');
  await shows(page, refusal);
  await back();
  await shows(page, `M10 · Wednesday, 9 Dec: ${refusal}`);
  assert.deepEqual(await smallTargets(page, 'not-saved'), []);
  await button(page, "OK, I'll tell the office").click();
  await main(page).getByText('Not saved at the office').waitFor({ state: 'detached' });

  // A new page has no session but keeps the device token: the same phone signs in again.
  await page.close();
  const again = await context.newPage();
  await again.goto(centre.phoneUrl);
  await signInOnPhone(again);
  await shows(again, 'Hi Meera');
  await centre.call('office_sign_in', { staffId: 1, pin: OWNER.pin });
  assert.equal((await centre.call('devices_list')).length, 1, 'no new device');
});

test('a class that ends at 23:45 is marked at 23:50', async (t) => {
  const centre = await openCentre(t, { seedSql: await seed({ device: true }), now: `${DAY}T23:50:00` });
  await setUpThroughCore(centre);
  const { page } = await phonePage(centre, `${DAY}T23:50:00`, { device: true });
  await signInOnPhone(page);
  await classButton(page, 'N10').getByText('Open now · tap to mark').waitFor();
  await classButton(page, 'N10').click();
  await button(page, 'Save attendance').click();
  await shows(page, 'N10: 1 present, 0 absent');
  await shows(page, 'Saved');
});

test('the service worker keeps the page for when the office PC is off', async (t) => {
  const centre = await openCentre(t, { seedSql: await seed({ device: true }), now: `${DAY}T16:10:00` });
  await setUpThroughCore(centre);
  const { page } = await phonePage(centre, `${DAY}T16:10:00`, { blockWorkers: false, device: true });
  await shows(page, "Who's signing in?");
  const script = await page.evaluate(async () => (await navigator.serviceWorker.ready).active.scriptURL);
  assert.equal(new URL(script).search, `?c=${CENTRE_ID}`);
  await page.reload();
  await shows(page, "Who's signing in?");

  await centre.stop();
  await page.evaluate((id) => {
    localStorage.setItem(`quorva:${id}:queue`, JSON.stringify([{ id: 'r1', batchId: 1, date: '2026-12-09', absent: [] }]));
  }, CENTRE_ID);
  await page.reload();
  await shows(page, "Can't reach the office PC");
  await shows(page, '1 attendance record is saved on this phone and will be sent when the PC is back.');
});
