// Twelve phones behind one router: the PC sees every one of them from the same address (here all of
// them come from 127.0.0.1), and none may turn another away.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { OWNER, hashPin, setUpThroughCore, sqlText } from './harness.mjs';
import { PHONE, openCentre } from './phone-harness.mjs';

const PIN = '3691';
const TEACHERS = Array.from({ length: 12 }, (_, i) => `Teacher ${String.fromCharCode(65 + i)}`);

async function seed() {
  const hash = sqlText(await hashPin(PIN));
  const rows = TEACHERS.map(
    (name, i) => `(${i + 1}, ${sqlText(name)}, '98470${String(i).padStart(5, '0')}', 'per_class', 500, ${hash})`,
  );
  return `INSERT INTO teachers (id, name, phone, pay_type, pay_rate, pin_hash) VALUES ${rows.join(', ')};`;
}

const main = (page) => page.locator('#main');
const shows = (page, text) => main(page).getByText(text, { exact: true }).first().waitFor();
const WAITING = 'Waiting for the office to approve this phone';

async function typePin(page, pin) {
  for (const digit of pin) await main(page).locator('.keypad button', { hasText: digit }).click();
  await main(page).locator('.keypad button', { hasText: 'OK' }).click();
}

async function pickTeacher(page, name) {
  await shows(page, "Who's signing in?");
  await main(page).locator('button.row', { hasText: name }).click();
}

test('twelve phones behind one address all sign in, though one teacher locked her PIN', async (t) => {
  const centre = await openCentre(t, { seedSql: await seed() });
  await setUpThroughCore(centre);
  // On a busy machine an answer may take long, or miss the page's 8 s and be asked for again: each
  // step waits for its state, however long that takes.
  const phones = await Promise.all(
    TEACHERS.map(async () => {
      const context = await centre.newContext({ ...PHONE, serviceWorkers: 'block' });
      context.setDefaultTimeout(0);
      return context.newPage();
    }),
  );
  // Every phone opens the page at once; each browser keeps its connections open between requests.
  await Promise.all(phones.map((page) => page.goto(centre.phoneUrl)));

  // The first teacher's five typos lock her own PIN.
  const [first, ...others] = phones;
  await pickTeacher(first, TEACHERS[0]);
  for (const left of ['4 tries left before it locks.', '3 tries left before it locks.', '2 tries left before it locks.']) {
    await typePin(first, '1470');
    await shows(first, `Wrong PIN. ${left}`);
  }
  await typePin(first, '1470');
  await shows(first, 'Wrong PIN. 1 more wrong try will lock it.');
  await typePin(first, '1470');
  await shows(first, 'Wrong PIN. That was the 5th wrong try, so the PIN is now locked. Ask the owner to unlock it.');

  // Then the other eleven sign in at once, and open the page again while their old connections wait.
  await Promise.all(others.map((page, i) => pickTeacher(page, TEACHERS[i + 1]).then(() => typePin(page, PIN))));
  await Promise.all(others.map((page) => shows(page, WAITING)));
  await Promise.all(phones.map((page) => page.reload()));
  await Promise.all(others.map((page) => shows(page, WAITING)));
  await main(first).locator('button.row', { hasText: TEACHERS[0] }).waitFor();
  for (const page of phones) assert.equal(await main(page).getByText("Can't reach the office PC").count(), 0);

  await centre.call('office_sign_in', { staffId: 1, pin: OWNER.pin });
  const devices = await centre.call('devices_list');
  assert.deepEqual(devices.map((d) => d.teacherName).sort(), TEACHERS.slice(1));
});
