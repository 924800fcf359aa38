// Every screen and tab of a large centre, for the owner and for office staff, in the usual and in the
// smallest window: nothing that shows a value is cut, covered or broken over lines, and a table
// scrolls sideways inside its card only where its columns can't fit. With QUORVA_SHOTS set, each is
// saved there as a picture.
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';
import { OWNER, hiddenValues, openOffice, setUpThroughCore, signIn, view } from './harness.mjs';
import { CLERK, NO_SPACES, largeCentre } from './large-centre.mjs';

const SIZES = [
  [1280, 800],
  [1000, 640],
];

// The screens in menu order, each with its tabs (a tab named by a pattern carries a count) and
// what to pick on it; owner-only screens last.
const SCREENS = [
  { hash: '#dashboard' },
  { hash: '#students' },
  { hash: '#batches' },
  { hash: '#attendance', tabs: ['Classes', 'Monthly report', 'Staff check-in'] },
  { hash: '#fees', tabs: [/^Overdue and due today/, /^All students/, /^Payments/, 'Fee plans'] },
  { hash: '#teachers', tabs: [/^Teachers ·/, /^Office staff ·/] },
  { hash: '#salary', owner: true },
  {
    hash: '#settings',
    owner: true,
    tabs: ['Centre', 'Academic year & instalments', 'Holidays', 'Teacher phones', 'WhatsApp messages', 'Backups', 'Import from Excel'],
  },
  { hash: '#wifi', owner: true },
];

// Where a table scrolls sideways inside its card: the month register, a column a day, at both
// sizes; and where a table's columns can't all fit the smallest window with every text at its
// longest (batches: a batch no. and an extra name with a word of 18 letters beside a teacher of 42
// letters; payments: a student's name without spaces, a UPI reference and a taker of 42 letters;
// for the owner, who sees pay, teachers: 19-letter words beside a 40-character subject). Anywhere
// else, a table that scrolls sideways has been pushed out of its card.
const MONTH_REGISTER = ['attendance › Monthly report 1280×800', 'attendance › Monthly report 1000×640'];
const SIDEWAYS = {
  owner: [...MONTH_REGISTER, 'batches 1000×640', 'fees › Payments 1000×640', 'teachers › Teachers · 1000×640'],
  office: [...MONTH_REGISTER, 'batches 1000×640', 'fees › Payments 1000×640'],
};

// Whether a table of the content view scrolls sideways in a box of its card.
const scrollsSideways = (page) =>
  page.evaluate(() =>
    [...document.querySelectorAll('#view .scroll-x:has(table)')].some((box) => box.checkVisibility() && box.scrollWidth > box.clientWidth + 1),
  );

const MONTH_NAMES = ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August', 'September', 'October', 'November', 'December'];

// What a tab shows at its fullest: the month register of the batch that meets six days a week, in
// the last whole month; a register saved already.
const PICKS = {
  // The register of a class saved today, whose button reads "Update attendance".
  Classes: async (page, quiet) => {
    const save = view(page).locator('.register-form button[type="submit"]');
    if ((await save.innerText()) === 'Update attendance') return;
    await save.click();
    await view(page).locator('.register-form button[type="submit"]', { hasText: 'Update attendance' }).waitFor();
    await quiet();
  },
  'Monthly report': async (page, quiet) => {
    const [batch, month] = [view(page).locator('select').first(), view(page).locator('select').nth(1)];
    await batch.selectOption({ label: await batch.locator('option', { hasText: /^MAT-11 / }).innerText() });
    await quiet();
    const last = new Date(new Date().getFullYear(), new Date().getMonth() - 1, 1);
    await month.selectOption({ label: `${MONTH_NAMES[last.getMonth()]} ${last.getFullYear()}` });
    await quiet();
  },
};

// A dialog opened from a tab, whose values are checked too: the preview of a students sheet with
// a problem in its last column and a long address.
const STUDENT_COLUMNS = [
  'Student name', 'Class', 'Admission date', 'Parent or guardian name', 'Parent phone', 'Student mobile',
  'Address', 'Blood group', 'Batch nos.', 'Discount', 'Message language',
];
const DIALOGS = {
  'Import from Excel': async (page, quiet) => {
    const row = [NO_SPACES, '11', '05/06/2026', 'Parent', '9847012345', '', 'Vadakkekara House, Near the temple, Thrissur 680001', 'B+', 'MAT-11', '', 'Tamil'];
    const buffer = Buffer.from(`${STUDENT_COLUMNS.join(',')}\r\n${row.map((cell) => `"${cell}"`).join(',')}\r\n`);
    const card = view(page).locator('.import-card', { has: page.getByRole('heading', { name: 'Students', exact: true }) });
    await card.locator('input[type="file"]').setInputFiles({ name: 'Class 11.csv', mimeType: 'text/csv', buffer });
    await page.getByRole('dialog').waitFor();
    await quiet();
    const problems = await hiddenValues(page);
    // The sheet scrolls sideways, and the row's problems stay in sight beside it.
    const box = await page.locator('.import-table').boundingBox();
    for (const line of await page.locator('.import-msg td > div').all()) {
      const at = await line.boundingBox();
      if (at.x < box.x || at.x + at.width > box.x + box.width) problems.push(`out of sight: ${await line.innerText()}`);
    }
    await shoot(page, `owner-import-preview-${page.viewportSize().width}`);
    await page.keyboard.press('Escape');
    return problems;
  },
};

// Waits until the page has drawn what it asked for: in two frames running, no request of the page's
// (a command, a module a tab loads) is on its way and the content view is not busy drawing a screen.
// An action sends its first request before it returns, or a screen it opens marks the view busy.
function quietAfterRequests(page) {
  let pending = 0;
  page.on('request', () => {
    pending += 1;
  });
  for (const event of ['requestfinished', 'requestfailed']) {
    page.on(event, () => {
      pending -= 1;
    });
  }
  const drawing = () =>
    page.evaluate(async () => {
      await new Promise((resolve) => requestAnimationFrame(resolve));
      return document.querySelector('#view[aria-busy]') !== null;
    });
  return async () => {
    for (let calm = 0; calm < 2; ) calm = (await drawing()) || pending ? 0 : calm + 1;
  };
}

async function shoot(page, name) {
  if (!process.env.QUORVA_SHOTS) return;
  await mkdir(process.env.QUORVA_SHOTS, { recursive: true });
  await page.screenshot({ path: path.join(process.env.QUORVA_SHOTS, `${name}.png`) });
}

async function openLarge(t, who) {
  const office = await openOffice(t, { seedSql: await largeCentre(), scrollBars: true });
  await setUpThroughCore(office);
  const quiet = quietAfterRequests(office.page);
  await office.page.goto(new URL('#dashboard', office.url).href);
  await signIn(office.page, who.name, who.pin);
  // The box about the waiting phone stands over every screen but Staff.
  await office.page.locator('.phone-alert').waitFor();
  return { ...office, quiet };
}

// Each screen and tab the person may open, at each size: the problems found, by place.
async function walk(page, quiet, who) {
  const found = {};
  for (const [width, height] of SIZES) {
    await page.setViewportSize({ width, height });
    for (const screen of SCREENS.filter((s) => who === OWNER || !s.owner)) {
      await page.evaluate((hash) => {
        location.hash = hash;
      }, screen.hash);
      for (const tab of screen.tabs ?? [null]) {
        if (tab) await view(page).getByRole('tab', { name: tab, exact: typeof tab === 'string' }).click();
        await quiet();
        await PICKS[tab]?.(page, quiet);
        const place = `${screen.hash.slice(1)}${tab ? ` › ${String(tab).replace(/[/^]/g, '')}` : ''} ${width}×${height}`;
        const problems = await hiddenValues(page);
        const sideways = SIDEWAYS[who === OWNER ? 'owner' : 'office'].includes(place);
        if ((await scrollsSideways(page)) !== sideways) problems.push(sideways ? 'no table scrolls sideways here now' : 'a table scrolls sideways in its card');
        if (problems.length) found[place] = problems;
        await shoot(page, `${who === OWNER ? 'owner' : 'office'}-${place.replace(/\W+/g, '-')}`);
        const inDialog = (await DIALOGS[tab]?.(page, quiet)) ?? [];
        if (inDialog.length) found[`${place} (dialog)`] = inDialog;
      }
    }
  }
  return found;
}

for (const who of [OWNER, CLERK]) {
  test(`every screen shows its values whole at both sizes: ${who === OWNER ? 'owner' : 'office staff'}`, async (t) => {
    const { page, quiet } = await openLarge(t, who);
    assert.deepEqual(await walk(page, quiet, who), {});
  });
}
