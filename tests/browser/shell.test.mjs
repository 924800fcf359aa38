import assert from 'node:assert/strict';
import { test } from 'node:test';
import {
  CENTRE,
  OWNER,
  answered,
  button,
  calendar,
  currentMenuRoute,
  field,
  focusComesTo,
  hashPin,
  holdAnswers,
  menuLabels,
  openOffice,
  requested,
  settled,
  setUpThroughCore,
  signIn,
  sqlText,
  view,
  yearWithOneBatch,
} from './harness.mjs';

const CLERK = { name: 'Ravi Kumar', pin: '4826' };

test('office staff who ask for an owner-only page get the dashboard and no owner menu', async (t) => {
  const office = await openOffice(t, {
    seedSql: `INSERT INTO staff (name, job_title, access_role, pin_hash)
              VALUES (${sqlText(CLERK.name)}, 'Front desk', 'office', ${sqlText(await hashPin(CLERK.pin))});`,
  });
  const { page } = office;
  await setUpThroughCore(office);
  await page.goto(new URL('#settings', office.url).href);

  await signIn(page, CLERK.name, CLERK.pin);
  assert.deepEqual(await menuLabels(page), ['Dashboard', 'Students', 'Batches', 'Attendance', 'Fees', 'Staff']);
  assert.equal(await currentMenuRoute(page), 'dashboard');
  // The address keeps what was asked for.
  assert.equal(new URL(page.url()).hash, '#settings');
  await view(page).locator(':scope > *').first().waitFor();
  assert.equal(await field(view(page), 'name').count(), 0);
});

test('a command that finds nobody signed in sends the page back to sign-in with a notice', async (t) => {
  const office = await openOffice(t);
  const { page } = office;
  await setUpThroughCore(office);
  await page.goto(new URL('#settings', office.url).href);
  await signIn(page, OWNER.name, OWNER.pin);
  await field(view(page), 'name').waitFor();
  assert.equal(await field(view(page), 'name').inputValue(), CENTRE.name);

  await page.evaluate(() =>
    fetch('/invoke', { method: 'POST', body: JSON.stringify({ cmd: 'office_sign_out', args: {} }) }),
  );
  await button(page, 'Save changes').click();

  await page.getByText('You were signed out. Please sign in again.', { exact: true }).waitFor();
  assert.equal(await page.locator('#shell').isHidden(), true);
  await page.getByRole('heading', { name: "Who's signing in?" }).waitFor();
});

const menuLink = (page, label) => page.locator('#nav a', { hasText: label });
const heading = (page) => view(page).locator('h1');

test('a screen that answers late never draws over the one chosen after it', async (t) => {
  const office = await openOffice(t, { seedSql: yearWithOneBatch(calendar()) });
  const { page } = office;
  await setUpThroughCore(office);
  await page.goto(new URL('#dashboard', office.url).href);
  await signIn(page, OWNER.name, OWNER.pin);

  const cases = [
    ['a screen chosen from the menu', 'students_list', () => menuLink(page, 'Students').click()],
    [
      'a tab chosen on a screen',
      'attendance_month',
      async () => {
        await menuLink(page, 'Attendance').click();
        await view(page).getByRole('tab', { name: 'Monthly report' }).click();
      },
    ],
  ];
  for (const [name, cmd, choose] of cases) {
    await t.test(name, async () => {
      await menuLink(page, 'Dashboard').click();
      await view(page).locator('.dashboard').waitFor();
      const { release } = await holdAnswers(page, [cmd]);
      const sent = requested(page, cmd);
      await choose();
      await sent;
      await menuLink(page, 'Batches').click();
      await heading(page).filter({ hasText: 'Batches' }).waitFor();
      const late = answered(page, cmd);
      await release();
      await late;
      await settled(page);
      assert.deepEqual(await heading(page).allTextContents(), ['Batches']);
      assert.equal(await currentMenuRoute(page), 'batches');
    });
  }
});

test('an action that hides the focused element hands the focus to the screen shown', async (t) => {
  const office = await openOffice(t, {
    seedSql: `INSERT INTO teachers (id, name, phone, pay_type, pay_rate) VALUES (1, 'Meera Nair', '9847011111', 'per_class', 500);
      INSERT INTO teacher_devices (id, teacher_id, token_hash, label, status, created_at)
        VALUES (1, 1, 'aa', 'Redmi Note 12', 'pending', '2026-12-01T09:00:00');`,
  });
  const { page } = office;
  await setUpThroughCore(office);
  await page.goto(new URL('#dashboard', office.url).href);
  // In this order: each starts where the one before left the page.
  const cases = [
    [
      'the PIN sent with Enter: the dashboard heading',
      async () => {
        await page.getByRole('heading', { name: "Who's signing in?" }).waitFor();
        await page.locator('#gate .person').first().click();
        await field(page.locator('#gate'), 'pin').fill(OWNER.pin);
        await page.keyboard.press('Enter');
      },
      ['#view h1', OWNER.name.split(' ')[0]],
    ],
    [
      "the phone alert's Review: the Staff heading",
      async () => {
        await page.locator('#phone-alert a', { hasText: 'Review' }).focus();
        await page.keyboard.press('Enter');
      },
      ['#view h1', 'Staff'],
    ],
    [
      'Sign out: the first person on the sign-in list',
      async () => {
        await button(page, 'Sign out').focus();
        await page.keyboard.press('Enter');
      },
      ['#gate .person', ''],
    ],
    [
      'the session ended elsewhere while a dialog is open: the first person on the sign-in list',
      async () => {
        await signIn(page, OWNER.name, OWNER.pin);
        await page.evaluate(() => {
          location.hash = '#teachers';
        });
        await button(page, 'Add teacher').click();
        await page.getByRole('dialog', { name: 'Add teacher' }).waitFor();
        await focusComesTo(page, '[role="dialog"] input[name="name"]');
        await office.invoke('office_sign_out', {});
        // The shell's next phone check finds nobody signed in.
        await page.evaluate(() => window.dispatchEvent(new Event('quorva:devices')));
      },
      ['#gate .person', ''],
    ],
  ];
  for (const [name, act, target] of cases) {
    await t.test(name, async () => {
      await act();
      await focusComesTo(page, ...target);
    });
  }
});
