import assert from 'node:assert/strict';
import { access } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';
import { OWNER, button, openOffice, recordToasts, setUpThroughCore, signIn, toastShown, view } from './harness.mjs';

const MARKUP = '<img src=x onerror=alert(1)>';
const HEADINGS = 'Student name,Class,Admission date,Parent name,Parent phone,Batch nos.';

// The current academic year around today, June to March, with one teacher and one batch.
function seed() {
  const now = new Date();
  const first = now.getMonth() >= 5 ? now.getFullYear() : now.getFullYear() - 1;
  return {
    first,
    sql: `
    INSERT INTO academic_years (id, name, starts_on, ends_on, is_current) VALUES (1, '${first}-${first + 1}', '${first}-06-01', '${first + 1}-03-31', 1);
    INSERT INTO teachers (id, name, phone, pay_type, pay_rate) VALUES (1, 'Meera Nair', '9847011111', 'per_class', 500);
    INSERT INTO instalment_plans (id, academic_year_id, name) VALUES (1, 1, 'Full');
    INSERT INTO batches (academic_year_id, code, class, subject, teacher_id, start_date, end_date, yearly_fee, plan_id)
      VALUES (1, 'B-10-MAT', '10', 'Maths', 1, '${first}-06-01', '${first + 1}-03-31', 3000, 1);`,
  };
}

const csv = (lines) => ({ name: 'Class 10.csv', mimeType: 'text/csv', buffer: Buffer.from(lines.join('\r\n') + '\r\n') });
const card = (page, title) => view(page).locator('.import-card').filter({ has: page.getByRole('heading', { name: title, exact: true }) });
const chooser = (cardEl) => cardEl.locator('input[type="file"]');
const preview = (page) => page.getByRole('dialog');

test('the owner downloads a template, sees a bad file marked and imports a clean one', async (t) => {
  const { first, sql } = seed();
  const office = await openOffice(t, { seedSql: sql });
  const { page } = office;
  const alerts = [];
  page.on('dialog', (d) => {
    alerts.push(d.message());
    d.dismiss();
  });
  await setUpThroughCore(office);
  await page.addInitScript(recordToasts);
  await page.goto(new URL('#settings', office.url).href);
  await signIn(page, OWNER.name, OWNER.pin);
  await page.getByRole('tab', { name: 'Import from Excel', exact: true }).click();
  const students = card(page, 'Students');

  await students.getByRole('button', { name: 'Download template' }).click();
  await toastShown(page, 'Template saved: Quorva students template.xlsx in Downloads');
  await access(path.join(office.downloads, 'Quorva students template.xlsx'));

  // One row of two is bad, and a name made of markup shows as written.
  await chooser(students).setInputFiles(
    csv([HEADINGS, `${MARKUP},10,05/06/${first},Ravi,9847012345,B-10-MAT`, `Anu,10,31/02/${first},Ravi,9847012346,`]),
  );
  const bad = preview(page);
  await bad.getByText(`1 of 2 rows have problems.`, { exact: true }).waitFor();
  assert.equal(await bad.getByRole('heading').innerText(), 'Import students · Class 10.csv');
  assert.equal(await bad.locator('tbody td', { hasText: 'onerror' }).innerText(), MARKUP);
  assert.equal(await page.locator('img[src="x"]').count(), 0);
  const red = bad.locator('td.import-bad');
  assert.equal(await red.count(), 1);
  assert.equal(await red.innerText(), `31/02/${first}`);
  assert.equal(await red.getAttribute('title'), 'Write the date as DD/MM/YYYY, e.g. 05/06/2026.');
  assert.match(await bad.locator('tr.import-msg td').last().innerText(), /^Admission date: Write the date as DD\/MM\/YYYY/);
  assert.deepEqual(await bad.locator('.form-actions button').allInnerTexts(), ['Close']);
  // The chooser was cleared, so the same file chosen again after a fix is read again.
  assert.equal(await chooser(students).evaluate((input) => input.files.length), 0);
  await preview(page).locator('[data-act="close"]').click();
  await bad.waitFor({ state: 'detached' });

  const clean = csv([HEADINGS, `${MARKUP},10,05/06/${first},Ravi,9847012345,B-10-MAT`, `Anu,10,5/6/${first},Ravi,9847012346,`]);
  await chooser(students).setInputFiles(clean);
  await preview(page).getByText('All 2 rows are ready to import.', { exact: true }).waitFor();
  await button(page, 'Import 2 students').click();
  await toastShown(page, "Imported 2 students. If this year's fees were partly paid on paper, import opening balances next.");
  await preview(page).waitFor({ state: 'detached' });
  await page.evaluate(() => {
    location.hash = '#students';
  });
  await view(page).getByText(MARKUP, { exact: true }).waitFor();
  await view(page).getByText('Anu', { exact: true }).waitFor();
  await page.evaluate(() => {
    location.hash = '#settings';
  });

  // The same file again opens the preview again: both students are now on record.
  await chooser(students).setInputFiles(clean);
  await preview(page).getByText('2 of 2 rows have problems.', { exact: true }).waitFor();
  await preview(page).locator('[data-act="close"]').click();

  // Balances with the cut-off emptied send none, and the core asks for it.
  const balances = card(page, 'Opening balances');
  await balances.locator('[data-f="cutoff"] input[type="text"]').fill('');
  await chooser(balances).setInputFiles(csv(['Who,Name,Phone,Amount', 'Student,Anu,9847012346,500']));
  await toastShown(page, 'Choose the cut-off date first.');
  assert.equal(await preview(page).count(), 0);
  assert.deepEqual(alerts, []);
});
