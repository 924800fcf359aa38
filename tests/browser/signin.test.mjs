import assert from 'node:assert/strict';
import { test } from 'node:test';
import {
  CENTRE,
  OWNER,
  button,
  createOwner,
  currentMenuRoute,
  field,
  fieldMessage,
  focusComesTo,
  gate,
  hashPin,
  holdAnswers,
  menuLabels,
  openOffice,
  pauseClockSoon,
  personButton,
  requested,
  settled,
  setUpCentre,
  setUpThroughCore,
  signIn,
  sqlText,
} from './harness.mjs';

const EVERY_PAGE = ['Dashboard', 'Students', 'Batches', 'Attendance', 'Fees', 'Staff', 'Salary', 'Settings'];

test('a new installation sets up the centre and its owner, who signs out and back in', async (t) => {
  const office = await openOffice(t);
  const { page } = office;
  await page.goto(office.url);
  await setUpCentre(page);

  await createOwner(page, { ...OWNER, pin: '1234' });
  await fieldMessage(gate(page), 'pin', 'That PIN is too easy to guess (like 1111 or 1234). Choose another.');
  await createOwner(page, { ...OWNER, pinAgain: '2581' });
  await fieldMessage(gate(page), 'pinAgain', "The two PINs don't match.");
  // Each box is named by its label alone: not by the hint, nor by a problem shown beside it.
  const pin = gate(page).getByLabel('PIN', { exact: true });
  assert.equal(await pin.getAttribute('name'), 'pin');
  assert.equal(await pin.evaluate((box) => document.getElementById(box.getAttribute('aria-describedby')).textContent), '4 to 6 digits');
  assert.equal(await gate(page).getByLabel('PIN again', { exact: true }).getAttribute('name'), 'pinAgain');
  await createOwner(page, OWNER);

  // Right after the very first set-up the owner lands once on the Wi-Fi guide, lit as Settings.
  assert.deepEqual(await menuLabels(page), EVERY_PAGE);
  // The set-up, answered, sends nothing more and keeps no PIN.
  const sentAgain = [];
  const count = (request) => {
    if (request.url().endsWith('/invoke') && request.postDataJSON()?.cmd === 'owner_create') sentAgain.push(request);
  };
  page.on('request', count);
  await gate(page).locator('form').evaluate((form) => form.requestSubmit());
  await settled(page);
  page.off('request', count);
  assert.equal(sentAgain.length, 0);
  assert.deepEqual(await gate(page).locator('input[type="password"]').evaluateAll((boxes) => boxes.map((box) => box.value)), ['', '']);
  assert.equal(new URL(page.url()).hash, '#wifi');
  assert.equal(await currentMenuRoute(page), 'settings');
  await page.evaluate(() => {
    location.hash = '#dashboard';
  });
  await page.locator('#nav a[data-route="dashboard"][aria-current="page"]').waitFor();
  assert.equal(await office.title(), CENTRE.name);

  await button(page, 'Sign out').click();
  await personButton(page, OWNER.name).waitFor();
  await signIn(page, OWNER.name, OWNER.pin);
  assert.deepEqual(await menuLabels(page), EVERY_PAGE);
  assert.equal(await currentMenuRoute(page), 'dashboard');
  assert.match(await page.locator('#me').innerText(), new RegExp(OWNER.name));
});

// The toast's box, found by its whole text.
const toastOf = (page, text) => page.locator('.toast').filter({ hasText: new RegExp(`^${text}$`) });

// Whether the toast is the topmost thing at its own centre, so nothing hides it.
const onTop = (toast) =>
  toast.evaluate((box) => {
    const { x, y, width, height } = box.getBoundingClientRect();
    return box.contains(document.elementFromPoint(x + width / 2, y + height / 2));
  });

test('the welcome and the greeting after the first set-up show one above the other, each leaving on its own timer', async (t) => {
  const office = await openOffice(t);
  const { page } = office;
  // A small window and a long name, as on the office PC: the welcome wraps over two lines.
  const centre = { ...CENTRE, name: 'ശ്രീ നാരായണ ഗുരു മെമ്മോറിയൽ ട്യൂഷൻ സെന്റർ ആൻഡ് എൻട്രൻസ് കോച്ചിംഗ് അക്കാദമി' };
  await page.setViewportSize({ width: 1000, height: 640 });
  // Time stands still from the page's start, so both toasts are still up when looked at.
  await page.clock.install();
  await page.goto(office.url);
  await pauseClockSoon(page);

  await setUpCentre(page, centre);
  const welcome = toastOf(page, `Welcome to ${centre.name}`);
  await welcome.waitFor();
  const save = await button(page, 'Save and sign in').boundingBox();
  const shown = await welcome.boundingBox();
  assert.ok(shown.y >= save.y + save.height, 'the welcome leaves the button in sight');
  await page.clock.runFor(1000);
  await createOwner(page, OWNER);
  const greeting = toastOf(page, `Signed in as ${OWNER.name}`);
  await greeting.waitFor();

  const [older, newer] = [await welcome.boundingBox(), await greeting.boundingBox()];
  assert.ok(older.y + older.height <= newer.y, 'the newer toast stands below the older one');
  const viewport = page.viewportSize();
  assert.ok(older.y >= 0 && newer.y + newer.height <= viewport.height, 'both inside the window');
  assert.equal(await onTop(welcome), true);
  assert.equal(await onTop(greeting), true);

  await page.clock.runFor(2000);
  await welcome.waitFor({ state: 'detached' });
  assert.equal(await onTop(greeting), true);
  await page.clock.runFor(1000);
  await greeting.waitFor({ state: 'detached' });
});

test('wrong PINs count down to a lock that the list shows once fetched anew', async (t) => {
  const office = await openOffice(t);
  const { page } = office;
  await setUpThroughCore(office);
  await page.goto(office.url);

  const messages = [
    'Wrong PIN. 4 tries left before it locks.',
    'Wrong PIN. 3 tries left before it locks.',
    'Wrong PIN. 2 tries left before it locks.',
    'Wrong PIN. 1 more wrong try will lock it.',
    'Wrong PIN. That was the 5th wrong try, so the PIN is now locked. Ask the owner to unlock it.',
  ];
  await personButton(page, OWNER.name).click();
  for (const message of messages) {
    await field(gate(page), 'pin').fill('9999');
    await button(page, 'Sign in').click();
    await fieldMessage(gate(page), 'pin', message);
  }

  // Going back shows the list as it was fetched; only a new sign-in screen asks the core again.
  await button(page, `‹ Not ${OWNER.name.split(' ')[0]}?`).click();
  assert.equal(await personButton(page, OWNER.name).getByText('PIN locked').count(), 0);
  await page.reload();
  await personButton(page, OWNER.name).getByText('PIN locked', { exact: true }).waitFor();
  await personButton(page, OWNER.name).click();
  await page
    .getByText('This PIN is locked after 5 wrong tries. The owner can unlock it on the Staff screen.')
    .waitFor();
  assert.equal(await field(gate(page), 'pin').isDisabled(), true);
  assert.equal(await button(page, 'Sign in').isDisabled(), true);
});

test('a name holding markup shows as its literal text', async (t) => {
  const name = '<img src=x onerror="window.__pwned=1">';
  const office = await openOffice(t, {
    seedSql: `INSERT INTO staff (name, access_role, pin_hash)
              VALUES (${sqlText(name)}, 'office', ${sqlText(await hashPin('4826'))});`,
  });
  const { page } = office;
  await setUpThroughCore(office);
  await page.goto(office.url);

  await personButton(page, name).getByText(name, { exact: true }).waitFor();
  await personButton(page, name).click();
  await page.getByRole('heading', { name, exact: true }).waitFor();
  // The page's CSP would stop the handler even if the markup got in, so look for the element too.
  assert.equal(await page.locator('img[src="x"]').count(), 0);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
});

test('a PIN signs in once: its form sends nothing more once answered, and its box is emptied', async (t) => {
  const office = await openOffice(t);
  const { page } = office;
  await setUpThroughCore(office);
  await page.goto(new URL('#dashboard', office.url).href);
  const signIns = [];
  page.on('request', (request) => {
    if (request.url().endsWith('/invoke') && request.postDataJSON()?.cmd === 'office_sign_in') signIns.push(request);
  });
  await personButton(page, OWNER.name).click();
  await field(gate(page), 'pin').fill(OWNER.pin);

  // The dashboard waits: the sign-in is answered and the gate hidden, the next screen not yet drawn.
  const { release } = await holdAnswers(page, ['dashboard']);
  const drawing = requested(page, 'dashboard');
  await page.keyboard.press('Enter');
  await drawing;
  assert.equal(await gate(page).isHidden(), true);
  await page.keyboard.press('Enter');
  // Until it next draws, WebKit keeps the focus in the hidden PIN box, where that Enter submits the form.
  await gate(page).locator('form').evaluate((form) => form.requestSubmit());
  await settled(page);
  assert.equal(signIns.length, 1);
  assert.equal(await field(gate(page), 'pin').inputValue(), '');

  await release();
  await focusComesTo(page, '#view h1', OWNER.name.split(' ')[0]);
  await settled(page);
  assert.equal(signIns.length, 1);
});
