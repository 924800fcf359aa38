import assert from 'node:assert/strict';
import { test } from 'node:test';
import { OWNER, button, openOffice, recordToasts, setUpThroughCore, shows, signIn, toastShown, view } from './harness.mjs';

const row = (page, text) => view(page).locator('tbody tr', { hasText: text });
const banner = (page, name) => view(page).locator('.phone-banner', { hasText: name });

async function statusOf(office, teacherName, label) {
  const envelope = await office.invoke('devices_list', {});
  assert.ok('ok' in envelope, JSON.stringify(envelope));
  return envelope.ok.find((d) => d.teacherName === teacherName && d.label === label)?.status;
}

// Two teachers whose phones signed in for the first time and wait for the office.
const SEED = `
  INSERT INTO teachers (id, name, phone, pay_type, pay_rate) VALUES
    (1, 'Meera Nair', '9847011111', 'per_class', 500), (2, 'Ravi Kumar', '9847022222', 'per_class', 500);
  INSERT INTO teacher_devices (teacher_id, token_hash, label, status, created_at, last_seen) VALUES
    (1, 'aa', 'Android · Chrome', 'pending', '2026-07-01T09:00:00', '2026-07-01T09:00:00'),
    (2, 'bb', 'iPhone · Safari', 'pending', '2026-07-02T10:00:00', '2026-07-02T10:00:00');`;

test('the office sees waiting phones, approves one and later blocks it', async (t) => {
  const office = await openOffice(t, { seedSql: SEED });
  const { page } = office;
  await setUpThroughCore(office);
  await page.addInitScript(recordToasts);
  await page.goto(new URL('#students', office.url).href);
  await signIn(page, OWNER.name, OWNER.pin);

  // Away from the Staff screen the shell's banner counts the waiting phones and leads there.
  const alert = page.locator('#phone-alert');
  await shows(alert, 'New phone: approve?');
  await shows(alert, "2 teachers' phones are waiting for approval.");
  await alert.getByRole('link', { name: 'Review' }).click();
  await page.waitForURL(/#teachers$/);
  await alert.waitFor({ state: 'hidden' });

  await shows(banner(page, 'Meera Nair'), 'Meera Nair wants to mark attendance from a new phone');
  await shows(banner(page, 'Ravi Kumar'), 'Ravi Kumar wants to mark attendance from a new phone');
  await shows(row(page, 'Meera Nair'), 'Phone waiting');

  await banner(page, 'Meera Nair').getByRole('button', { name: 'Approve phone', exact: true }).click();
  await toastShown(page, 'Phone approved for Meera Nair');
  await banner(page, 'Meera Nair').waitFor({ state: 'detached' });
  await shows(row(page, 'Meera Nair'), 'Phone ✓');
  assert.equal(await banner(page, 'Ravi Kumar').count(), 1);
  assert.equal(await statusOf(office, 'Meera Nair', 'Android · Chrome'), 'approved');

  // With one phone left waiting, the shell's banner names it.
  await page.goto(new URL('#students', office.url).href);
  await shows(alert, 'Ravi Kumar wants to mark attendance from iPhone · Safari.');
  await page.goto(new URL('#teachers', office.url).href);

  await row(page, 'Meera Nair').click();
  const form = page.getByRole('dialog', { name: 'Meera Nair' });
  const phone = form.locator('.phone-row', { hasText: 'Android · Chrome' });
  await shows(phone, 'Approved');
  assert.equal(await phone.getByRole('button', { name: 'Approve', exact: true }).count(), 0);
  await phone.getByRole('button', { name: 'Block', exact: true }).click();
  await toastShown(page, 'Phone blocked for Meera Nair');
  await shows(phone, 'Blocked');
  await phone.getByRole('button', { name: 'Approve', exact: true }).waitFor();
  assert.equal(await phone.getByRole('button', { name: 'Block', exact: true }).count(), 0);
  assert.equal(await statusOf(office, 'Meera Nair', 'Android · Chrome'), 'rejected');
  await button(page, 'Close').last().click();
  await row(page, 'Meera Nair').getByText('Phone ✓').waitFor({ state: 'detached' });
  assert.equal(await row(page, 'Meera Nair').getByText('Phone waiting').count(), 0);
});
