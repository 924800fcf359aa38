import assert from 'node:assert/strict';
import { test } from 'node:test';
import {
  CENTRE,
  OWNER,
  button,
  currentMenuRoute,
  field,
  hashPin,
  menuLabels,
  openOffice,
  setUpThroughCore,
  signIn,
  sqlText,
  view,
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
