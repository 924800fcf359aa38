// The long lists on a centre of 3,000 students and 3,000 payments: the Fees tabs and the Students
// screen show the right first rows, counts and totals, reach their last rows by scrolling (in a
// window resized across the narrow width too), find a row out of view, and keep no more than a few
// hundred rows in the page.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { OWNER, button, field, openOffice, recordToasts, settled, setUpThroughCore, shows, signIn, toastShown, view, yearWithOneBatch } from './harness.mjs';

const STUDENTS = 3000;
// Far more than the rows a screen shows, and far fewer than the list holds.
const MOST_ROWS = 200;
const two = (n) => String(n).padStart(2, '0');
const pupil = (i) => `Pupil ${String(i).padStart(4, '0')}`;

// The current academic year around today, June to March, named as the core names years.
function yearAroundToday() {
  const now = new Date();
  const first = now.getMonth() >= 5 ? now.getFullYear() : now.getFullYear() - 1;
  return { first, name: `${first}–${two((first + 1) % 100)}`, startsOn: `${first}-06-01`, endsOn: `${first + 1}-03-31` };
}

// Everyone owes ₹12,000 since the year's first day and has paid (i mod 12) thousand of it, every
// twelfth student all of it, in one payment each (payment i is student i's, all at one moment).
// So the overdue tab runs from the ₹11,000 behind (Pupil 0001 first) to the ₹1,000 behind (Pupil
// 2999 last), and All students ends with those paid in full (Pupil 3000 last). parent is the SQL of
// the parent's name, from i.
function seed(year, parent = "'Parent ' || i") {
  const numbers = `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${STUDENTS})`;
  return `
    ${yearWithOneBatch(year)}
    ${numbers} INSERT INTO students (id, name, class, parent_name, parent_phone, admission_date)
      SELECT i, 'Pupil ' || substr('000' || i, -4), '10', ${parent}, '98' || substr('0000000' || i, -8), '${year.startsOn}' FROM n;
    ${numbers} INSERT INTO batch_students (batch_id, student_id, fee, joined_on) SELECT 1, i, 12000, '${year.startsOn}' FROM n;
    ${numbers} INSERT INTO payments (id, student_id, academic_year_id, amount, mode, receipt_no, paid_at)
      SELECT i, i, 1, CASE WHEN i % 12 = 0 THEN 12000 ELSE (i % 12) * 1000 END, 'cash',
        'R-${year.first}-' || substr('000' || i, -4), '${year.startsOn}T10:00:00' FROM n;`;
}

// The commands the page sends, by name, counted from the start.
function countCommands(page) {
  const sent = new Map();
  page.on('request', (request) => {
    if (!request.url().endsWith('/invoke')) return;
    const { cmd } = request.postDataJSON();
    sent.set(cmd, (sent.get(cmd) ?? 0) + 1);
  });
  return (cmd) => sent.get(cmd) ?? 0;
}

async function openLarge(t, hash, parent = undefined) {
  const year = yearAroundToday();
  const office = await openOffice(t, { seedSql: seed(year, parent) });
  await setUpThroughCore(office);
  const sent = countCommands(office.page);
  // A receipt prints at once after a payment; here printing only counts.
  await office.page.addInitScript(() => {
    window.print = () => {};
  });
  await office.page.addInitScript(recordToasts);
  await office.page.goto(new URL(hash, office.url).href);
  await signIn(office.page, OWNER.name, OWNER.pin);
  return { ...office, year, sent };
}

const tab = (page, name) => page.getByRole('tab', { name, exact: true });
const rowsIn = (scope) => scope.locator('tbody tr:not(.list-gap)');
const shownTable = (page) => view(page).locator('table:visible');

// The names in bold in the first column of the rows drawn, in order.
const firstNames = (page) => rowsIn(shownTable(page)).locator('td:first-child b').allInnerTexts();

// Every row in the page, drawn for any tab or list, hidden or not.
const rowsInPage = (page) => page.locator('tbody tr:not(.list-gap)').count();

// Scrolls the view, and waits for the frames in which the list draws what came into view.
async function scrollViewTo(page, where) {
  await view(page).evaluate(async (element, to) => {
    element.scrollTop = to === 'end' ? element.scrollHeight : to;
    for (let frame = 0; frame < 3; frame += 1) await new Promise((resolve) => requestAnimationFrame(resolve));
  }, where);
}

const scrollTop = (page) => view(page).evaluate((element) => element.scrollTop);

// Whether the row is drawn and wholly inside the scrolled view.
async function inView(page, row) {
  const box = await row.boundingBox();
  const frame = await view(page).boundingBox();
  return box !== null && box.y >= frame.y && box.y + box.height <= frame.y + frame.height;
}

// The list settles the rows it draws over a few frames; a busy machine takes longer over each.
const MOST_FRAMES = 120;

async function waitInView(page, row) {
  await row.waitFor();
  for (let frames = 0; frames < MOST_FRAMES && !(await inView(page, row)); frames += 1) {
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(resolve)));
  }
  assert.ok(await inView(page, row), `${await row.innerText()} is not in view: ${JSON.stringify([await row.boundingBox(), await view(page).boundingBox()])}`);
}

const lastDrawn = (page) => rowsIn(shownTable(page)).last();

test('the Fees tabs of 3,000 students and payments: first and last rows, counts, search and payment', async (t) => {
  const { page, year, sent } = await openLarge(t, '#fees');

  await shows(view(page), `Fees · ${year.name}`);
  for (const [label, value] of [
    ['Collected this year', '₹1,95,00,000'],
    ['Overdue', '₹1,65,00,000'],
  ]) {
    await shows(view(page).locator('.kpi', { hasText: label }), value);
  }
  await shows(view(page), '2750 students behind');
  await tab(page, 'Overdue and due today (2750)').waitFor();
  await tab(page, 'All students (3000)').waitFor();
  await tab(page, 'Payments (3000)').waitFor();

  assert.deepEqual((await firstNames(page)).slice(0, 3), [pupil(1), pupil(13), pupil(25)]);
  assert.ok((await rowsInPage(page)) <= MOST_ROWS);

  // The end of the list: the ₹1,000 behind, the last of them Pupil 2999.
  await scrollViewTo(page, 'end');
  await waitInView(page, lastDrawn(page).filter({ hasText: pupil(2999) }));
  assert.ok((await rowsInPage(page)) <= MOST_ROWS);

  // Take payment far down opens that student's form, with what is due.
  const far = rowsIn(shownTable(page)).filter({ hasText: pupil(2987) });
  await button(far, 'Take payment').click();
  const form = page.getByRole('dialog', { name: `Take payment · ${pupil(2987)}`, exact: true });
  assert.equal(await field(form, 'amount').inputValue(), '1000');
  await button(page, 'Save and print receipt').click();
  await toastShown(page, `₹1,000 received · receipt R-${year.first}-3001`);
  await page.getByRole('dialog', { name: `Receipt R-${year.first}-3001`, exact: true }).waitFor();
  await page.keyboard.press('Escape');
  // The payment changed the page: it is fetched again, and the student now owes nothing.
  await tab(page, 'Overdue and due today (2749)').waitFor();
  assert.equal(sent('fees_page'), 2);

  // Tabs switch without fetching again; All students ends with those paid in full.
  await tab(page, 'All students (3000)').click();
  assert.deepEqual((await firstNames(page)).slice(0, 2), [pupil(1), pupil(13)]);
  await scrollViewTo(page, 'end');
  await waitInView(page, lastDrawn(page).filter({ hasText: pupil(3000) }));

  // Search finds a row out of view and brings it under the search box.
  await view(page).getByRole('searchbox', { name: 'Search by student or parent' }).fill('pupil 1234');
  await waitInView(page, rowsIn(shownTable(page)).filter({ hasText: pupil(1234) }));
  assert.equal(await rowsIn(shownTable(page)).count(), 1);
  await view(page).getByRole('searchbox').fill('');
  // Left with the tabs still in view, as a person must to click another, the list partly scrolled.
  const tabsAt = await view(page).evaluate(
    (element) => element.querySelector('.tabs').getBoundingClientRect().top - element.getBoundingClientRect().top,
  );
  await scrollViewTo(page, Math.floor(tabsAt / 2));
  const allAt = await scrollTop(page);
  assert.ok(allAt > 0);

  // Payments: newest first, the one just taken on top, the first of the year last.
  await tab(page, 'Payments (3001)').click();
  await shows(rowsIn(shownTable(page)).first(), `R-${year.first}-3001`);
  await scrollViewTo(page, 'end');
  await waitInView(page, lastDrawn(page).filter({ hasText: `R-${year.first}-0001` }));
  assert.ok((await rowsInPage(page)) <= MOST_ROWS);

  // Back on a tab drawn before: the same table, not drawn again, where it was left.
  const probe = () => view(page).locator('[data-panel="all"] tbody').evaluate((body) => body.dataset.probe ?? null);
  await view(page).locator('[data-panel="all"] tbody').evaluate((body) => {
    body.dataset.probe = 'kept';
  });
  await tab(page, 'All students (3000)').click();
  assert.equal(await probe(), 'kept');
  assert.equal(await scrollTop(page), allAt);
  await tab(page, 'Payments (3001)').click();
  await tab(page, 'All students (3000)').click();
  assert.equal(await probe(), 'kept');
  assert.equal(sent('fees_page'), 2);
});

test('the Students screen of 3,000: one batches page, the ends of the list and a search', async (t) => {
  const { page, sent } = await openLarge(t, '#students');

  await shows(view(page), '3000 students');
  assert.deepEqual((await firstNames(page)).slice(0, 2), [pupil(1), pupil(2)]);
  assert.equal(sent('batches_page'), 1);
  assert.equal(sent('students_list'), 1);
  assert.ok((await rowsInPage(page)) <= MOST_ROWS);

  await scrollViewTo(page, 'end');
  await waitInView(page, lastDrawn(page).filter({ hasText: pupil(3000) }));
  assert.ok((await rowsInPage(page)) <= MOST_ROWS);

  // A row from the middle, found while the view is at the end.
  await view(page).getByRole('searchbox', { name: 'Search students' }).fill('Pupil 1234');
  await shows(view(page), '1 student');
  await waitInView(page, rowsIn(shownTable(page)).filter({ hasText: pupil(1234) }));
  // A filter asks for the list alone.
  assert.equal(sent('students_list'), 2);
  assert.equal(sent('batches_page'), 1);

  // A click on a row drawn after scrolling opens its profile.
  await view(page).getByRole('searchbox', { name: 'Search students' }).fill('');
  await shows(view(page), '3000 students');
  await scrollViewTo(page, 'end');
  const last = lastDrawn(page).filter({ hasText: pupil(3000) });
  await waitInView(page, last);
  await last.click();
  await page.getByRole('dialog', { name: 'Student', exact: true }).getByRole('heading', { name: pupil(3000) }).waitFor();
});

// Where the focus is: the place in its list of the row that holds it (null outside a row), and
// what it is when outside.
const focusedRow = (page) =>
  page.evaluate(() => {
    const el = document.activeElement;
    const row = el?.closest('tbody tr[data-i]');
    return { index: row ? Number(row.dataset.i) : null, what: el === document.body ? 'the page body' : el?.outerHTML.slice(0, 60) };
  });

// Presses key until the focus is on a row whose place `done` accepts; at every press the focus
// stays in a row of the list and moves on by at most one row.
async function walkRows(page, name, key, done) {
  const MOST_PRESSES = 300;
  let { index } = await focusedRow(page);
  for (let press = 1; press <= MOST_PRESSES; press += 1) {
    await page.keyboard.press(key);
    const now = await focusedRow(page);
    assert.notEqual(now.index, null, `${name}: ${key} ${press} from row ${index} left the list for ${now.what}`);
    const step = key === 'Tab' ? now.index - index : index - now.index;
    assert.ok(step === 0 || step === 1, `${name}: ${key} ${press} went from row ${index} to row ${now.index}`);
    index = now.index;
    if (done(index)) return;
  }
  throw new Error(`${name}: ${MOST_PRESSES} presses of ${key} stopped at row ${index}`);
}

// Far past the rows of the first screen and the margin drawn below them.
const FAR_ROW = 70;

test('Tab and Shift+Tab walk every row of a long list in the smallest window', async (t) => {
  const { page } = await openLarge(t, '#students');
  await page.setViewportSize({ width: 1000, height: 640 });
  const lists = [
    // Rows that are tab stops themselves.
    ['Students', '#students', async () => shows(view(page), '3000 students')],
    // Rows of buttons: Remind, Details and Take payment.
    ['Fees, All students', '#fees', async () => tab(page, 'All students (3000)').click()],
  ];
  for (const [name, hash, open] of lists) {
    await page.goto(new URL(hash, page.url()).href);
    await open();
    const first = rowsIn(shownTable(page)).first();
    await (name === 'Students' ? first : first.getByRole('button').first()).focus();
    await walkRows(page, name, 'Tab', (index) => index >= FAR_ROW);
    assert.ok((await rowsInPage(page)) <= MOST_ROWS, `${name}: the list is still drawn in part`);
    await walkRows(page, name, 'Shift+Tab', (index) => index === 0);
  }
});

// The parents of those most behind (the first third of the list) have names that take three lines,
// so rows far down are much shorter than the rows first measured.
const LONG_PARENT = 'അനന്തകൃഷ്ണൻ ശ്രീനിവാസൻ നമ്പൂതിരിപ്പാട് വടക്കേമഠം'.repeat(3);
const TALL_FIRST = `CASE WHEN i % 12 BETWEEN 1 AND 4 THEN '${LONG_PARENT} ' ELSE 'Parent ' END || i`;

// Scrolls the view down until All students has drawn the row at that place, and shows it.
async function scrollToRow(page, index) {
  await view(page).evaluate(async (element, at) => {
    const row = () => element.querySelector(`[data-panel="all"] tr[data-i="${at}"]`);
    while (!row() && element.scrollTop + element.clientHeight < element.scrollHeight) {
      element.scrollTop += element.clientHeight;
      await new Promise((resolve) => requestAnimationFrame(resolve));
    }
    row().scrollIntoView({ block: 'center' });
  }, index);
}

test("a payment taken far down All students: its receipt closed, that student's row has the focus, in view", async (t) => {
  const { page } = await openLarge(t, '#fees', TALL_FIRST);
  await page.setViewportSize({ width: 1000, height: 640 });
  await tab(page, 'All students (3000)').click();
  await scrollToRow(page, 150);
  const row = shownTable(page).locator('tr[data-i="150"]');
  const student = await row.getAttribute('data-student');
  await button(row, 'Take payment').focus();
  await page.keyboard.press('Enter');
  await page.getByRole('dialog', { name: /^Take payment · / }).waitFor();
  // The amount offered is all the student owes: paid, the row moves to the end of the list.
  await page.keyboard.press('Enter');
  const receipt = page.getByRole('dialog', { name: /^Receipt / });
  await receipt.waitFor();
  // The list is drawn again behind the receipt.
  await settled(page);
  await page.keyboard.press('Escape');
  await receipt.waitFor({ state: 'detached' });
  const paid = shownTable(page).locator(`tr[data-student="${student}"]:has(:focus)`);
  await waitInView(page, paid);
  assert.notEqual(await paid.getAttribute('data-i'), '150');
});

const NARROW = { width: 1000, height: 640 };
const WIDE = { width: 1280, height: 800 };

// Scrolls to its end what scrolls Payments: in a narrow window a box of its own, which ends above the
// window's foot; in a wide one the view.
async function scrollPaymentsToEnd(page, narrow) {
  const scroller = narrow ? view(page).locator('.table-box:visible') : view(page);
  await scroller.evaluate(async (element) => {
    if (element.scrollHeight <= element.clientHeight + 1) throw new Error(`${element.className || element.id} does not scroll`);
    element.scrollTop = element.scrollHeight;
    for (let frame = 0; frame < 3; frame += 1) await new Promise((resolve) => requestAnimationFrame(resolve));
  });
}

// Across the narrow width, whether Payments showed or another tab did meanwhile, the list follows
// what scrolls it now: at the end its last row is drawn, in sight, and the list is still drawn in part.
test('Payments follows what scrolls it when the window crosses the narrow width, shown or on another tab', async (t) => {
  for (const [from, to, meanwhile] of [
    [NARROW, WIDE, 'shown'],
    [WIDE, NARROW, 'shown'],
    [NARROW, WIDE, 'on another tab'],
    [WIDE, NARROW, 'on another tab'],
  ]) {
    await t.test(`${from.width}×${from.height} to ${to.width}×${to.height}, ${meanwhile}`, async (t) => {
      const { page, year } = await openLarge(t, '#fees');
      await page.setViewportSize(from);
      await tab(page, 'Payments (3000)').click();
      await rowsIn(shownTable(page)).first().waitFor();
      if (meanwhile !== 'shown') await tab(page, 'All students (3000)').click();
      await page.setViewportSize(to);
      if (meanwhile !== 'shown') await tab(page, 'Payments (3000)').click();
      await scrollPaymentsToEnd(page, to === NARROW);
      await waitInView(page, lastDrawn(page).filter({ hasText: `R-${year.first}-0001` }));
      assert.ok((await rowsInPage(page)) <= MOST_ROWS, 'the list is still drawn in part');
    });
  }
});
