// WhatsApp messages: the owner's templates on Settings, and the buttons on a saved attendance sheet and
// on the Fees screen, opened through the bridge (which answers that WhatsApp is installed and keeps
// every link it was asked to open).
import assert from 'node:assert/strict';
import { test } from 'node:test';
import {
  CENTRE,
  OWNER,
  answered,
  button,
  calendar,
  fieldMessage,
  hashPin,
  openOffice,
  settled,
  setUpThroughCore,
  shows,
  signIn,
  sqlText,
  view,
} from './harness.mjs';

const CLERK = { name: 'Ravi Kumar', pin: '4826' };
const MALAYALAM = 'അനന്തകൃഷ്ണൻ ശ്രീനിവാസൻ നമ്പൂതിരിപ്പാട് വടക്കേമഠം';
const PARENT = 'ലക്ഷ്മി';
const HOSTILE = `</textarea><img src=x onerror="document.title='pwned'">`;
const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
const OPENED = 'WhatsApp opened with the message typed. Press Send there.';
const NOT_A_FILL_IN = "{foo} isn't a fill-in. Use {parent} {student} {batch} {time} {date} {amount} {due} {year} {centre}.";

const shownDate = (iso) => {
  const [y, m, d] = iso.split('-').map(Number);
  return `${d} ${MONTHS[m - 1]} ${y}`;
};
const tab = (page, name) => page.getByRole('tab', { name, exact: true });

// Every UTF-8 byte but the unreserved characters as %XX.
const percentEncoded = (text) =>
  [...new TextEncoder().encode(text)]
    .map((byte) => (/[A-Za-z0-9\-._~]/.test(String.fromCharCode(byte)) && byte < 128 ? String.fromCharCode(byte) : `%${byte.toString(16).toUpperCase().padStart(2, '0')}`))
    .join('');

// B10 met at 16:00 today and was saved with both its students absent; only the first has a parent's
// phone, and no language of their own. Both owe the whole fee of this year; last year is archived.
async function seed(cal) {
  return `
    INSERT INTO staff (id, name, job_title, access_role, phone, pin_hash)
      VALUES (1, ${sqlText(CLERK.name)}, 'Front desk', 'office', '9447012345', ${sqlText(await hashPin(CLERK.pin))});
    INSERT INTO academic_years (id, name, starts_on, ends_on, is_current, archived) VALUES
      (1, 'This year', '${cal.startsOn}', '${cal.endsOn}', 1, 0), (2, 'Last year', '${cal.lastStart}', '${cal.lastEnd}', 0, 1);
    INSERT INTO instalment_plans (id, academic_year_id, name) VALUES (1, 1, 'Full year'), (2, 2, 'Full year');
    INSERT INTO instalment_plan_parts (plan_id, seq, due_date, percent) VALUES (1, 1, '${cal.startsOn}', 100), (2, 1, '${cal.lastStart}', 100);
    INSERT INTO teachers (id, name, phone, pay_type, pay_rate) VALUES (1, 'Meera Nair', '9847011111', 'per_class', 500);
    INSERT INTO batches (id, academic_year_id, code, class, subject, teacher_id, start_date, end_date, yearly_fee, plan_id) VALUES
      (1, 1, 'B10', '10', 'Maths', 1, '${cal.startsOn}', '${cal.endsOn}', 12000, 1),
      (2, 2, 'B9', '9', 'Maths', 1, '${cal.lastStart}', '${cal.lastEnd}', 12000, 2);
    INSERT INTO timetable (batch_id, weekday, start_time, end_time) VALUES (1, ${cal.weekday}, '16:00', '17:00');
    INSERT INTO students (id, name, class, parent_name, parent_phone, msg_lang, admission_date) VALUES
      (1, ${sqlText(MALAYALAM)}, '10', ${sqlText(PARENT)}, '9847000001', NULL, '${cal.lastStart}'),
      (2, 'Nila Das', '10', NULL, NULL, NULL, '${cal.lastStart}');
    INSERT INTO batch_students (batch_id, student_id, fee, joined_on) VALUES
      (1, 1, 12000, '${cal.startsOn}'), (1, 2, 12000, '${cal.startsOn}'), (2, 1, 12000, '${cal.lastStart}');
    INSERT INTO sessions (id, batch_id, teacher_id, is_substitute, date, start_time, end_time, saved_at)
      VALUES (10, 1, 1, 0, '${cal.today}', '16:00', '17:00', '${cal.today}T16:20:00');
    INSERT INTO student_attendance (session_id, student_id, present) VALUES (10, 1, 0), (10, 2, 0);`;
}

async function ok(office, cmd, args = {}) {
  const envelope = await office.invoke(cmd, args);
  assert.ok('ok' in envelope, `${cmd}: ${JSON.stringify(envelope)}`);
  return envelope.ok;
}

// The commands the page sends, in order, and its toasts.
async function openAs(t, who, route) {
  const cal = calendar();
  const office = await openOffice(t, { seedSql: await seed(cal) });
  await setUpThroughCore(office);
  const { page } = office;
  await page.clock.setFixedTime(new Date(`${cal.today}T16:30:00`));
  office.sent = [];
  page.on('request', (request) => {
    if (request.method() === 'POST' && request.url().endsWith('/invoke')) office.sent.push(JSON.parse(request.postData()).cmd);
  });
  await page.addInitScript(() => {
    window.toasts = [];
    new MutationObserver((changes) => {
      for (const node of changes.flatMap((change) => [...change.addedNodes])) {
        if (node.classList?.contains('toast')) window.toasts.push(`${node.classList.contains('bad') ? 'bad: ' : ''}${node.textContent}`);
      }
    }).observe(document, { childList: true, subtree: true });
  });
  await page.goto(new URL(route, office.url).href);
  await signIn(page, who.name, who.pin);
  return { office, page, cal };
}

const openedLinks = async (office) => (await fetch(new URL('__test/opened', office.url))).json();

test('the owner edits a message: the preview follows typing, a wrong fill-in shows beside its box', async (t) => {
  const { office, page } = await openAs(t, OWNER, '#settings');
  await tab(page, 'WhatsApp messages').click();
  const form = view(page).locator('.wa-form');
  await page.getByRole('heading', { name: 'WhatsApp messages to parents' }).waitFor();
  assert.equal(await form.locator('select[name="defaultLang"]').inputValue(), 'ml');
  assert.equal(await form.locator('input[name="countryCode"]').inputValue(), '91');

  const fee = form.locator('textarea[name="fee.en"]');
  const feePreview = form.locator('[data-preview="fee.en"]');
  await fee.fill('Dear {parent}, ');
  assert.equal(await feePreview.textContent(), 'Dear Lakshmi Nair, ');
  await fee.pressSequentially('pay {amount} for {student} at {centre} {foo}');
  assert.equal(await feePreview.textContent(), `Dear Lakshmi Nair, pay ₹3,500 for Arjun Nair at ${CENTRE.name} {foo}`);
  await form.locator('textarea[name="absent.en"]').fill(`${HOSTILE} {student}`);
  assert.equal(await form.locator('[data-preview="absent.en"]').textContent(), `${HOSTILE} Arjun Nair`);
  assert.equal(await view(page).locator('img').count(), 0);

  await button(page, 'Save messages').click();
  await fieldMessage(form, 'fee.en', NOT_A_FILL_IN);
  await fee.fill('  Dear {parent}, pay {amount}.  ');
  await form.locator('input[name="countryCode"]').fill('+91');
  await button(page, 'Save messages').click();
  await page.waitForFunction(() => window.toasts.includes('WhatsApp messages saved'));
  const setup = await ok(office, 'whatsapp_setup');
  assert.equal(setup.templates.find((x) => x.kind === 'fee' && x.lang === 'en').body, 'Dear {parent}, pay {amount}.');
  assert.equal(setup.countryCode, '91');
  // Drawn again from what is stored; the markup is still text in its box.
  assert.equal(await view(page).locator('textarea[name="absent.en"]').inputValue(), `${HOSTILE} {student}`);
  assert.notEqual(await page.title(), 'pwned');

  const clerk = await ok(office, 'office_sign_in', { staffId: 1, pin: CLERK.pin });
  assert.equal(clerk.name, CLERK.name);
  const refused = await office.invoke('whatsapp_save', { setup: { defaultLang: 'en', countryCode: '1', templates: [] } });
  assert.deepEqual(refused, { err: { kind: 'failed', message: 'Only the owner can change the WhatsApp messages.' } });
});

// Opens B10's register from its tile. The page has opened the day's one class by itself, and the
// click draws its register again: a button found before that goes with it, and the new one is bare
// until its wiring answers. Resolves once the click's register is drawn.
async function openB10(page) {
  await view(page).locator('.tile', { hasText: 'B10' }).click();
  await settled(page);
}

test('an absent student’s button opens the message, marks itself and stays marked', async (t) => {
  const { office, page, cal } = await openAs(t, OWNER, '#attendance');
  await openB10(page);
  const box = view(page).locator('.absent-box');
  await shows(box, 'Absent (2)');
  const wa = box.locator('.wa-btn');
  await box.getByRole('button', { name: 'WhatsApp in Malayalam', exact: true }).waitFor();
  await shows(wa.locator('.wa-lang'), 'ML');
  assert.equal(await wa.count(), 1, 'only the student with a parent phone gets a button');

  await wa.click();
  await page.waitForFunction((text) => window.toasts.includes(text), OPENED);
  await wa.locator('.wa-t', { hasText: /^Sent \d{1,2}:\d\d [AP]M$/ }).waitFor();
  await box.getByTitle(/^Opened in WhatsApp at \d{1,2}:\d\d [AP]M\. Click to open it again\.$/).waitFor();
  const body = (await ok(office, 'whatsapp_setup')).templates.find((x) => x.kind === 'absent' && x.lang === 'ml').body;
  const text = body
    .replace('{parent}', PARENT)
    .replace('{student}', MALAYALAM)
    .replace('{date}', shownDate(cal.today))
    .replace('{time}', '4:00 PM')
    .replace('{batch}', 'Class 10 · Maths')
    .replace('{centre}', CENTRE.name);
  assert.deepEqual(await openedLinks(office), [`whatsapp://send?phone=919847000001&text=${percentEncoded(text)}`]);

  await page.reload();
  await openB10(page);
  await box.getByTitle(new RegExp(`^Opened in WhatsApp at .* by ${OWNER.name}\\. Click to open it again\\.$`)).waitFor();
});

// The Fees screen reads the openings once each time it is opened (a tab drawn later uses them too):
// leaves it for the dashboard and opens it again on the tab it was on.
async function reopenFees(page) {
  const go = (hash) => page.evaluate((target) => {
    location.hash = target;
  }, hash);
  await go('#dashboard');
  await view(page).locator('.fee-tabs').waitFor({ state: 'detached' });
  await go('#fees');
  await view(page).locator('.fee-table:not([hidden]) tbody tr').first().waitFor();
}

test('fee reminders stand beside overdue students with a phone, never in an archived year', async (t) => {
  const { office, page } = await openAs(t, CLERK, '#fees');
  const rows = view(page).locator('tbody tr');
  await rows.first().waitFor();
  const remind = view(page).getByRole('button', { name: 'Remind in Malayalam' });
  await remind.waitFor();
  assert.equal(await remind.count(), 1);

  // While the openings can't be read, a click says why and goes no further than the button.
  let failSent = true;
  await page.route('**/invoke', (route) => {
    const { cmd } = JSON.parse(route.request().postData());
    if (failSent && cmd === 'whatsapp_sent') return route.fulfill({ json: { err: { kind: 'failed', message: 'The log could not be read.' } } });
    return route.continue();
  });
  const asked = Promise.all([answered(page, 'whatsapp_setup'), answered(page, 'whatsapp_sent')]);
  await tab(page, 'All students (2)').click();
  await reopenFees(page);
  const unwired = view(page).locator('.wa-btn');
  await asked;
  await settled(page);
  assert.equal(await unwired.locator('.wa-lang').textContent(), '');
  await unwired.click();
  await page.waitForFunction(() => window.toasts.includes('bad: The log could not be read.'));
  assert.equal(office.sent.includes('whatsapp_open'), false);
  assert.equal(await page.getByRole('dialog').count(), 0);
  failSent = false;
  await tab(page, 'Overdue and due today (2)').click();
  await reopenFees(page);
  await remind.waitFor();

  // Nobody listed with a button: the redraw asks for neither the setup nor the openings.
  const search = view(page).locator('input[type="search"]');
  await search.fill('Nila');
  await rows.filter({ hasText: 'Nila Das' }).waitFor();
  const before = office.sent.length;
  const drawn = await rows.first().elementHandle();
  await search.fill('Nila D');
  await page.waitForFunction((row) => !row.isConnected, drawn);
  await settled(page);
  assert.deepEqual(office.sent.slice(before).filter((cmd) => cmd.startsWith('whatsapp_')), []);
  await search.fill('');

  await remind.click();
  await page.waitForFunction((text) => window.toasts.includes(text), OPENED);
  assert.equal((await openedLinks(office)).length, 1);

  await view(page).locator('select[name="year"]').selectOption({ label: 'Last year' });
  await shows(view(page), 'An archived year: read-only. Unpaid fees moved to the new year as opening balances.');
  assert.equal(await view(page).locator('.wa-btn').count(), 0);
});
