// The daily tasks by keyboard alone on a large centre, for the owner in the usual window and for
// office staff in the smallest: a payment and its receipt, today's class, a student's mobile; and
// dialogs that keep the focus. At every step the focus is visible and never behind a backdrop. And
// beside them, a mouse click in a table the keyboard scrolls sideways.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';
import { OWNER, answered, holdAnswers, openOffice, recordToasts, settled, setUpThroughCore, signIn, toastAfter } from './harness.mjs';
import { CLERK, MALAYALAM, largeCentre } from './large-centre.mjs';

const MOST_PRESSES = 120;
// A key held for 2 s repeats about 60 times.
const HELD_REPEATS = 60;

// What has the focus: its label or text, whether a ring shows, and whether it stands outside the
// topmost dialog while one is open.
function focused(page) {
  return page.evaluate(() => {
    const el = document.activeElement;
    const name = el.getAttribute('aria-label') ?? el.labels?.[0]?.querySelector('.label')?.textContent ?? el.placeholder ?? el.textContent;
    // A tick box draws no border of ours: only an outline shows around it.
    const tickBox = ['checkbox', 'radio'].includes(el.type);
    const ringOf = (box) => {
      const style = getComputedStyle(box);
      return style.outlineStyle !== 'none' || (!tickBox && style.boxShadow !== 'none');
    };
    const ring = ringOf(el) || [...el.querySelectorAll(':scope > td')].some(ringOf);
    const dialogs = [...document.querySelectorAll('.modal-wrap [role="dialog"]')];
    return {
      name: (name ?? '').replace(/\s+/g, ' ').trim(),
      tag: el.tagName.toLowerCase(),
      ring: el === document.body || ring,
      behind: dialogs.length > 0 && !dialogs.at(-1).contains(el),
    };
  });
}

// Presses key (Tab by default) until the focus is on what `wanted` accepts, checking each stop;
// no key when it is there already.
async function pressUntil(page, wanted, key = 'Tab') {
  const here = await focused(page);
  if (wanted(here)) return here;
  const passed = [];
  for (let press = 0; press < MOST_PRESSES; press += 1) {
    await page.keyboard.press(key);
    const now = await focused(page);
    passed.push(now.name.slice(0, 30));
    assert.equal(now.behind, false, `${now.name} is behind the dialog`);
    assert.equal(now.ring, true, `${now.name} shows no focus ring`);
    if (wanted(now)) return now;
  }
  throw new Error(`no ${key} reached what was wanted, past: ${passed.join(" | ")}`);
}

const named = (text) => (now) => now.name === text;
const startsWith = (text) => (now) => now.name.startsWith(text);

// With scrollBars set, scroll bars take their room as in the window.
async function openAs(t, who, size, { scrollBars = false } = {}) {
  const office = await openOffice(t, { seedSql: await largeCentre(), scrollBars });
  await setUpThroughCore(office);
  const { page } = office;
  await page.setViewportSize(size);
  await page.addInitScript(recordToasts);
  // A receipt prints at once; here printing only counts.
  await page.addInitScript(() => {
    window.print = () => {
      window.printed = (window.printed ?? 0) + 1;
    };
  });
  await page.goto(new URL('#dashboard', office.url).href);
  await signIn(page, who.name, who.pin);
  await page.locator('.toast').first().waitFor({ state: 'detached' });
  return { page };
}

// The menu's link to a screen, from the menu's first link (the focus may be deep in a long list,
// every row of which Tab walks).
async function goTo(page, label) {
  await page.locator('#nav a').first().focus();
  await pressUntil(page, named(label));
  await page.keyboard.press('Enter');
}

async function takePaymentAndPrint(page) {
  await goTo(page, 'Fees');
  await pressUntil(page, named('Search by student or parent'));
  await page.keyboard.type('Anu Thomas');
  await pressUntil(page, named('Take payment'));
  await page.keyboard.press('Enter');
  const form = page.getByRole('dialog', { name: /^Take payment · Anu Thomas/ });
  await form.waitFor();
  assert.equal((await focused(page)).name, 'Amount paid');
  await pressUntil(page, named('Save and print receipt'));
  await page.keyboard.press('Enter');
  const receipt = page.getByRole('dialog', { name: /^Receipt / });
  await receipt.waitFor();
  await page.waitForFunction(() => window.printed === 1);
  await page.keyboard.press('Escape');
  await receipt.waitFor({ state: 'detached' });
}

async function saveTodaysClass(page, pressSave = () => page.keyboard.press('Enter')) {
  await goTo(page, 'Attendance');
  await pressUntil(page, startsWith('ENG-11'));
  await page.keyboard.press('Enter');
  await pressUntil(page, (now) => now.tag === 'button' && now.name.includes(MALAYALAM));
  await page.keyboard.press('Space');
  await pressUntil(page, named('Save attendance'));
  await toastAfter(page, /^ENG-11: \d+ present, 1 absent$/, pressSave);
}

async function editMobile(page) {
  await goTo(page, 'Students');
  await pressUntil(page, named('Search students'));
  await page.keyboard.type('Rahul Pillai');
  await page.locator('#view tbody tr.clickable').filter({ hasText: 'Rahul Pillai' }).waitFor();
  await pressUntil(page, (now) => now.tag === 'tr' && now.name.includes('Rahul Pillai'));
  await page.keyboard.press('Enter');
  await page.getByRole('dialog', { name: 'Student', exact: true }).waitFor();
  await pressUntil(page, named('Edit'));
  await page.keyboard.press('Enter');
  await page.getByRole('dialog', { name: 'Edit Rahul Pillai' }).waitFor();
  await pressUntil(page, named("Student's mobile"));
  await page.keyboard.type('9847055555');
  await pressUntil(page, named('Save changes'));
  await toastAfter(page, /^Changes saved$/, () => page.keyboard.press('Enter'));
}

for (const [who, size] of [
  [OWNER, { width: 1280, height: 800 }],
  [CLERK, { width: 1000, height: 640 }],
]) {
  test(`the daily tasks by keyboard alone: ${who === OWNER ? 'owner' : 'office staff'}, ${size.width} × ${size.height}`, async (t) => {
    const { page } = await openAs(t, who, size);
    await takePaymentAndPrint(page);
    await saveTodaysClass(page);
    await editMobile(page);
  });
}

// Tab and Shift+Tab go round the dialog; Escape closes it and gives the focus back to its opener.
async function keepsFocus(page, opener) {
  for (const key of ['Tab', 'Shift+Tab']) {
    for (let press = 0; press < 40; press += 1) {
      await page.keyboard.press(key);
      const now = await focused(page);
      assert.equal(now.behind, false, `${key} ${press + 1}: ${now.name} is behind the dialog`);
    }
  }
  await page.keyboard.press('Escape');
  await page.getByRole('dialog').waitFor({ state: 'detached' });
  assert.equal((await focused(page)).name, opener);
}

test('a dialog keeps the focus: the owner adding a student, office staff reading a batch', async (t) => {
  const { page } = await openAs(t, OWNER, { width: 1000, height: 640 });
  await goTo(page, 'Students');
  await pressUntil(page, named('Add student'));
  await page.keyboard.press('Enter');
  await page.getByRole('dialog', { name: 'Add student' }).waitFor();
  assert.equal((await focused(page)).name, "Student's name");
  await keepsFocus(page, 'Add student');

  await page.getByRole('button', { name: 'Sign out' }).click();
  await signIn(page, CLERK.name, CLERK.pin);
  await goTo(page, 'Batches');
  const row = await pressUntil(page, (now) => now.tag === 'tr');
  await page.keyboard.press('Enter');
  await page.getByRole('dialog', { name: /^Batch / }).waitFor();
  await keepsFocus(page, row.name);
});

// Waits until the focus is on an element that matches selector (and, when text is given, whose
// row or list item, or itself outside those, holds that text); then it must show its ring.
async function landsOn(page, selector, text = '') {
  await page
    .waitForFunction(
      ([wanted, words]) => {
        const el = document.activeElement;
        return el?.matches(wanted) && (el.closest('tr, li') ?? el).textContent.includes(words);
      },
      [selector, text],
    )
    .catch(async () => {
      const there = await page.evaluate(() => document.activeElement?.outerHTML.slice(0, 120));
      throw new Error(`the focus never came to ${selector} ${text}: it is on ${there}`);
    });
  const ringed = await page.evaluate(() => document.activeElement.matches(':focus-visible'));
  assert.equal(ringed, true, `${selector} ${text} has the focus but shows no ring`);
}

// Chooses a screen's tab from the keyboard; the focus stays on it.
// The tab chosen, and the page drawn again with what it asked for: a tab chosen again draws anew, and
// the first drawing's rows would otherwise be replaced under the next step.
async function chooseTab(page, screen, label) {
  await goTo(page, screen);
  await pressUntil(page, startsWith(label));
  await page.keyboard.press('Enter');
  await landsOn(page, '[role="tab"][aria-selected="true"]', label);
  await settled(page);
}

// A tab that is a link, chosen with Space held: chosen once, as a button would be.
async function tabWithSpaceHeld(page) {
  await goTo(page, 'Settings');
  await pressUntil(page, startsWith('Holidays'));
  const sent = await sentDuring(page, async () => {
    for (let press = 0; press < HELD_REPEATS; press += 1) await page.keyboard.down(' ');
    await page.keyboard.up(' ');
  });
  assert.equal(sent('holidays_list'), 1);
  await landsOn(page, '[role="tab"][aria-selected="true"]', 'Holidays');
}

// Takes the page's requests back from the test's routes once those that a route holds now are done
// with: the shell's own phone check, every few seconds, can be in one at any moment, and a route
// answered after it was taken back fails the whole file.
const stopRouting = (page) => page.unrouteAll({ behavior: 'wait' });

// Pays what the first student of All students owes now; the focus comes back to that student's
// row when the receipt closes, though the payment drew the list again. On a large centre the receipt
// shows before the list is drawn again (the fees page is the slower answer): here the list's answer
// waits for the receipt, and the receipt closes once the list is drawn.
async function receiptBackToRow(page) {
  await goTo(page, 'Fees');
  await pressUntil(page, startsWith('All students'));
  await page.keyboard.press('Enter');
  await pressUntil(page, named('Take payment'));
  const student = await page.evaluate(() => document.activeElement.closest('tr').dataset.student);
  await page.keyboard.press('Enter');
  await page.getByRole('dialog', { name: /^Take payment · / }).waitFor();
  await pressUntil(page, named('Save and print receipt'));
  let receiptShown;
  const shown = new Promise((resolve) => {
    receiptShown = resolve;
  });
  await page.route('**/invoke', async (route) => {
    if (route.request().postDataJSON()?.cmd === 'fees_page') await shown;
    await route.continue();
  });
  await page.keyboard.press('Enter');
  const receipt = page.getByRole('dialog', { name: /^Receipt / });
  await receipt.waitFor();
  receiptShown();
  await settled(page);
  await stopRouting(page);
  await page.keyboard.press('Escape');
  await receipt.waitFor({ state: 'detached' });
  await landsOn(page, `tr[data-student="${student}"] button`);
}

// Saves with Enter held down: once the page has drawn the saved register, the held key repeats and
// is pressed once more. Neither opens a parent's chat.
async function savedWithEnterHeld(page) {
  const opened = [];
  const count = (request) => {
    if (request.url().endsWith('/invoke') && request.postDataJSON()?.cmd === 'whatsapp_open') opened.push(request);
  };
  page.on('request', count);
  await saveTodaysClass(page, () => page.keyboard.down('Enter'));
  await landsOn(page, '.absent-box h3', 'Absent (1)');
  await page.keyboard.down('Enter');
  await page.keyboard.up('Enter');
  await page.keyboard.press('Enter');
  await settled(page);
  page.off('request', count);
  assert.equal(opened.length, 0);
}

// The commands the page sends while act runs, by name, once the page has dealt with them.
async function sentDuring(page, act) {
  const sent = [];
  const count = (request) => {
    if (request.url().endsWith('/invoke')) sent.push(request.postDataJSON()?.cmd);
  };
  page.on('request', count);
  await act();
  await settled(page);
  page.off('request', count);
  return (cmd) => sent.filter((name) => name === cmd).length;
}

// Holds Enter down on what has the focus: the key repeats until done() says the page has acted on
// the press, and then as long again as a held key does in 2 s.
async function holdEnter(page, done) {
  await page.keyboard.down('Enter');
  for (let press = 0; !(await done()); press += 1) {
    if (press === MOST_PRESSES) throw new Error('the page never acted on the held Enter');
    await page.keyboard.down('Enter');
  }
  for (let press = 0; press < HELD_REPEATS; press += 1) await page.keyboard.down('Enter');
  await page.keyboard.up('Enter');
}

// Settings chosen with Enter held: the focus goes to the centre's name, where the repeats would
// submit the form; a save on its way takes no second submit either.
async function settingsWithEnterHeld(page) {
  await page.locator('#nav a').first().focus();
  await pressUntil(page, named('Settings'));
  const held = await sentDuring(page, () => holdEnter(page, async () => (await focused(page)).name === 'Centre name'));
  assert.equal(held('save_centre'), 0);

  const { release } = await holdAnswers(page, ['save_centre']);
  const twice = await sentDuring(page, async () => {
    // The form checks what it sends before it sends it: the save is let go once it is on its way.
    const asked = page.waitForRequest((request) => request.postDataJSON()?.cmd === 'save_centre');
    await page.locator('#view form').evaluate((form) => {
      form.requestSubmit();
      form.requestSubmit();
    });
    await asked;
    await release();
  });
  assert.equal(twice('save_centre'), 1);
}

// Mark paid with Enter held: marked once, and the repeats open nothing in the row drawn again.
async function markedPaidWithEnterHeld(page) {
  await goTo(page, 'Salary');
  await pressUntil(page, named('Mark paid'));
  const key = await page.evaluate(() => document.activeElement.dataset.key);
  // Acted on once the row, drawn again without its Mark paid, has the focus.
  const drawnAgain = () =>
    page.evaluate(
      (k) => !document.querySelector(`[data-act="pay"][data-key="${k}"]`) && document.activeElement.closest('tr')?.dataset.key === k,
      key,
    );
  const sent = await sentDuring(page, () => holdEnter(page, drawnAgain));
  assert.equal(sent('salary_mark_paid'), 1);
  assert.equal(await page.getByRole('dialog').count(), 0);
}

// Runs the phone check the shell runs every few seconds, and waits until the page has dealt with it.
async function phoneCheck(page) {
  const checked = answered(page, 'devices_list');
  await page.evaluate(() => window.dispatchEvent(new Event('quorva:devices')));
  await checked;
  await settled(page);
}

// The alert's Review keeps the focus while the alert is checked again, and when it is drawn anew
// because another phone waits.
async function reviewKept(page) {
  await goTo(page, 'Salary');
  await pressUntil(page, named('Review'));
  await phoneCheck(page);
  await landsOn(page, '#phone-alert a', 'Review');
  await page.route('**/invoke', async (route) => {
    if (route.request().postDataJSON()?.cmd !== 'devices_list') return route.continue();
    const answer = await route.fetch();
    const { ok } = await answer.json();
    const another = { ...ok[0], id: 9999, teacherName: 'Meera Nair', label: 'iPhone', status: 'pending' };
    return route.fulfill({ response: answer, json: { ok: [...ok, another] } });
  });
  await phoneCheck(page);
  await page.locator('#phone-alert', { hasText: "2 teachers' phones are waiting" }).waitFor();
  await landsOn(page, '#phone-alert a', 'Review');
  await stopRouting(page);
}

// A salary row's action by keyboard (and what its dialog asks, when it opens one): the focus stays
// in that person's row, which the page draws again.
async function salaryAction(page, label, toast, confirm = async () => {}) {
  await goTo(page, 'Salary');
  await pressUntil(page, named(label));
  const key = await page.evaluate(() => document.activeElement.dataset.key);
  await toastAfter(page, toast, async () => {
    await page.keyboard.press('Enter');
    await confirm();
  });
  await landsOn(page, `tr[data-key="${key}"] button`);
}

async function phoneApproved(page) {
  await goTo(page, 'Staff');
  await pressUntil(page, named('Approve phone'));
  await toastAfter(page, /^Phone approved for /, () => page.keyboard.press('Enter'));
  await landsOn(page, '[role="tab"][aria-selected="true"]', 'Office staff');
}

// Office staff open a record they may only read, from the screen open now: the dialog holds the
// focus, not the page.
async function readOnlyDialog(page, row, title) {
  await pressUntil(page, (now) => now.tag === 'tr' && now.name.includes(row));
  await page.keyboard.press('Enter');
  await page.getByRole('dialog', { name: title }).waitFor();
  await landsOn(page, '[role="dialog"]');
  await page.keyboard.press('Escape');
}

const FOCUS_IN_SIGHT = readFileSync(new URL('./focus-in-sight.js', import.meta.url), 'utf8');

// Null when the focused element is in sight, else what cuts it (focus-in-sight.js).
const focusOutOfSight = (page) => page.evaluate(FOCUS_IN_SIGHT);

// How far the box that holds the table can scroll sideways.
const sideways = (page, selector) =>
  page.locator(selector).evaluate((table) => {
    const box = table.closest('.scroll-x');
    return box.scrollWidth - box.clientWidth;
  });

// Tab, then Shift+Tab, through `stops` tab stops of a table, each in sight in turn.
async function tabsInSight(page, stops) {
  for (const key of ['Tab', 'Shift+Tab']) {
    for (let press = 0; press < stops; press += 1) {
      await page.keyboard.press(key);
      assert.equal(await focusOutOfSight(page), null, `${key} ${press + 1}`);
    }
  }
}

// Columns that can't fit the smallest window scroll inside their card: the buttons at the end of a
// payment's row, and a row whose start was scrolled away, come into sight as the focus reaches them.
test('Tab through a table wider than its card keeps each stop in sight', async (t) => {
  const { page } = await openAs(t, OWNER, { width: 1000, height: 640 }, { scrollBars: true });
  await chooseTab(page, 'Fees', 'Payments');
  const payments = '#view .tbl.payments';
  await page.locator(`${payments} [data-receipt]`).first().waitFor();
  assert.ok((await sideways(page, payments)) > 0, 'the payments fit their card: no sideways scroll to try');
  await pressUntil(page, named('Receipt'));
  assert.equal(await focusOutOfSight(page), null);
  await tabsInSight(page, 6);

  await chooseTab(page, 'Staff', 'Teachers');
  const staff = '#view .tbl.staff-list';
  const most = await sideways(page, staff);
  assert.ok(most > 0, 'the teachers fit their card: no sideways scroll to try');
  await page.locator(staff).evaluate((table, far) => {
    table.closest('.scroll-x').scrollLeft = far;
  }, most);
  await pressUntil(page, (now) => now.tag === 'tr');
  assert.equal(await focusOutOfSight(page), null);
  await tabsInSight(page, 4);
});

const SIDEWAYS_CLICKS = readFileSync(new URL('./sideways-clicks.js', import.meta.url), 'utf8');

// Scrolls a box as a person may have left it (sideways-clicks.js), clicks where the place says, and
// gives the box's scroll before and after the click.
async function clickInBox(page, place, selector) {
  const spot = await page.evaluate(`(${SIDEWAYS_CLICKS}).${place}(${JSON.stringify(selector)})`);
  assert.ok(spot.ready, `${selector}: no box scrolls sideways to try`);
  await page.mouse.click(spot.x, spot.y);
  return spot;
}

const scrollOf = (page, selector) => page.locator(selector).first().evaluate((el) => el.closest('.scroll-x').scrollLeft);

// The focus a mouse press gives moves no box: the click acts on what was under the pointer, a button
// cut at the card's edge pressed on its last pixels, a teacher's row with the box at its end. Keys
// pressed after it bring their focus into sight again.
test('a click in a table wider than its card acts there and leaves the box as it was', async (t) => {
  const { page } = await openAs(t, OWNER, { width: 1000, height: 640 }, { scrollBars: true });
  await chooseTab(page, 'Fees', 'Payments');
  const payments = '#view .tbl.payments';
  await page.locator(`${payments} [data-receipt]`).first().waitFor();
  for (const [button, opens] of [
    ['[data-receipt]', /^Receipt /],
    ['[data-cancel]', /^Cancel receipt /],
  ]) {
    const spot = await clickInBox(page, 'lastPixelShown', `${payments} ${button}`);
    await page.getByRole('dialog', { name: opens }).waitFor();
    assert.equal(await scrollOf(page, payments), spot.scrollLeft, button);
    await page.keyboard.press('Escape');
    await page.getByRole('dialog').waitFor({ state: 'detached' });
  }

  await chooseTab(page, 'Staff', 'Teachers');
  const staff = '#view .tbl.staff-list';
  await page.locator(`${staff} tbody tr`).first().waitFor();
  const spot = await clickInBox(page, 'rowScrolledToEnd', `${staff} tbody tr.clickable`);
  await page.getByRole('dialog', { name: `Edit ${spot.name}` }).waitFor();
  assert.equal(await scrollOf(page, staff), spot.scrollLeft);
  // The keyboard taken up again brings what it focuses into sight.
  await page.keyboard.press('Escape');
  await page.getByRole('dialog').waitFor({ state: 'detached' });
  await tabsInSight(page, 2);
});

test('the focus stays where the work goes on after each action that draws the page again', async (t) => {
  const { page } = await openAs(t, OWNER, { width: 1000, height: 640 });
  // In this order: a screen opens on the tab last chosen there.
  const ownerCases = [
    [
      "a class's attendance saved with Enter held, then pressed again: the list of the absent, no chat opened",
      () => savedWithEnterHeld(page),
    ],
    ['the receipt closed: the row that opened it', () => receiptBackToRow(page)],
    ["Settings chosen with Enter held: the centre's name has the focus, the centre is not saved", () => settingsWithEnterHeld(page)],
    ['a tab chosen on Staff', () => chooseTab(page, 'Staff', 'Office staff')],
    ['a tab chosen on Attendance', () => chooseTab(page, 'Attendance', 'Monthly report')],
    ['a tab chosen on Settings', () => chooseTab(page, 'Settings', 'Holidays')],
    ['a tab chosen on Settings with Space held: once', () => tabWithSpaceHeld(page)],
    ["the phone alert's Review, checked again and then with another phone waiting", () => reviewKept(page)],
    ['a salary marked paid: its row', () => salaryAction(page, 'Mark paid', /marked paid$/)],
    ['a salary marked paid with Enter held: once, and no dialog opened', () => markedPaidWithEnterHeld(page)],
    [
      'a payment undone: its row',
      () =>
        salaryAction(page, 'Undo', /^Payment undone$/, async () => {
          await page.getByRole('dialog', { name: /^Undo .*'s payment\?$/ }).waitFor();
          await pressUntil(page, named('Undo payment'));
          await page.keyboard.press('Enter');
        }),
    ],
    ['a phone approved from its banner on Staff: the chosen tab', () => phoneApproved(page)],
  ];
  for (const [name, act] of ownerCases) await t.test(name, act);

  await page.getByRole('button', { name: 'Sign out' }).click();
  await signIn(page, CLERK.name, CLERK.pin);
  await t.test("office staff reading a batch's dialog", async () => {
    await goTo(page, 'Batches');
    await readOnlyDialog(page, 'ENG-11', /^Batch ENG-11/);
  });
  await t.test("office staff reading a teacher's dialog", async () => {
    await chooseTab(page, 'Staff', 'Teachers');
    await readOnlyDialog(page, 'Joseph K', 'Joseph K');
  });
});
