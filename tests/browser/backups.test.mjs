// Settings › Backups and the restore dialog, through the bridge: the password, a backup at once, a
// folder in place of Google Drive, and a restore onto a new PC from the first-run link.
import assert from 'node:assert/strict';
import { mkdtemp, readdir, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import {
  CENTRE,
  OWNER,
  button,
  field,
  fieldMessage,
  gate,
  openOffice,
  personButton,
  recordToasts,
  setUpThroughCore,
  signIn,
  toastShown,
  view,
} from './harness.mjs';

const PASSWORD = 'mango tree by the gate';
const NEW_PASSWORD = 'blue door on the left';

const dialog = (page, name) => page.getByRole('dialog', { name, exact: true });
const rowOf = (page, title) => view(page).locator('.backup-row').filter({ has: page.getByText(title, { exact: true }) });

async function openBackupsTab(page) {
  await page.evaluate(() => {
    location.hash = '#settings';
  });
  await page.getByRole('tab', { name: 'Backups', exact: true }).click();
  await view(page).getByRole('heading', { name: 'Where backups go' }).waitFor();
}

// The newest backup file in the folder of the "This PC" place.
async function newestBackup(office) {
  const envelope = await office.invoke('backup_page', {});
  const pc = envelope.ok.destinations.find((destination) => destination.place === 'thisPc');
  const names = (await readdir(pc.folder)).filter((name) => name.endsWith('.quorva')).sort();
  assert.ok(names.length > 0, `no backup in ${pc.folder}`);
  return path.join(pc.folder, names.at(-1));
}

async function setPassword(page, password, again = password) {
  const form = view(page).locator('.password-form');
  await field(form, 'password').fill(password);
  await field(form, 'again').fill(again);
  await button(page, 'Set password and start backups').click();
}

test('the owner sets the backup password, backs up, changes the password and picks a folder', async (t) => {
  const office = await openOffice(t);
  const { page } = office;
  await setUpThroughCore(office);
  await page.addInitScript(recordToasts);
  await page.goto(office.url);
  await signIn(page, OWNER.name, OWNER.pin);
  await openBackupsTab(page);

  // No password yet: no "Back up now", every place waits.
  assert.equal(await button(page, 'Back up now').count(), 0);
  await rowOf(page, 'This PC').getByText('Not yet', { exact: true }).waitFor();
  await view(page).getByText('No pen drive plugged in.', { exact: true }).waitFor();

  await setPassword(page, 'short');
  await fieldMessage(view(page), 'password', 'Use at least 8 characters. A short sentence is easy to remember.');
  await setPassword(page, PASSWORD, `${PASSWORD}!`);
  await fieldMessage(view(page), 'again', "The two passwords don't match.");
  await setPassword(page, PASSWORD);
  await toastShown(page, 'Backup password set. Backing up now…');
  await view(page).getByText('Password set', { exact: true }).waitFor();
  // The first backup ran with the password: "This PC" shows when.
  await rowOf(page, 'This PC').locator('.pill.ok').waitFor();
  await newestBackup(office);

  // Nothing changed since: the run reports every place unchanged, and the tab still says it worked.
  await button(page, 'Back up now').click();
  await toastShown(page, 'Backed up');

  // A changed password backs up quietly and then draws the tab again; typing waits for the new tab.
  const drawnBefore = await field(view(page), 'folder').elementHandle();
  await button(page, 'Change password').click();
  const change = dialog(page, 'Change the backup password');
  await field(change, 'current').fill('not the password');
  await field(change, 'password').fill(NEW_PASSWORD);
  await field(change, 'again').fill(NEW_PASSWORD);
  await button(page, 'Change password').last().click();
  await fieldMessage(change, 'current', "That isn't the current backup password.");
  await field(change, 'current').fill(PASSWORD);
  await button(page, 'Change password').last().click();
  await toastShown(page, 'Backup password changed');
  await change.waitFor({ state: 'detached' });
  await drawnBefore.waitForElementState('hidden');

  // A folder of this PC in place of Google Drive, then back to Google Drive.
  const folder = await mkdtemp(path.join(tmpdir(), 'quorva-chosen-'));
  t.after(() => rm(folder, { recursive: true, force: true }));
  const folderBox = field(view(page), 'folder');
  await folderBox.fill(path.join(folder, 'missing'));
  await button(page, 'Save folder').click();
  await fieldMessage(view(page), 'folder', "That folder doesn't exist on this PC.");
  await folderBox.fill(`  ${folder}  `);
  await button(page, 'Save folder').click();
  await toastShown(page, 'Backup folder saved');
  await view(page).getByText('Google Drive (chosen folder)', { exact: true }).waitFor();
  assert.equal(await field(view(page), 'folder').inputValue(), folder);
  await button(page, 'Use Google Drive').click();
  await button(page, 'Use Google Drive').waitFor({ state: 'detached' });
  assert.equal(await field(view(page), 'folder').inputValue(), '');
  assert.equal((await office.invoke('backup_page', {})).ok.folder, null);

  // A restore over today's data asks for the box to be ticked before anything is sent.
  await button(page, 'Restore a backup…').click();
  const restore = dialog(page, 'Restore a backup');
  await restore.locator('input[name="file"]').setInputFiles(await newestBackup(office));
  await restore.getByText(CENTRE.name, { exact: true }).waitFor();
  await field(restore, 'password').fill(NEW_PASSWORD);
  await button(page, 'Restore').click();
  await fieldMessage(restore, 'sure', 'Tick the box to confirm.');
  await button(page, 'Cancel').click();
  await restore.waitFor({ state: 'detached' });
});

// A backup made on another PC, whose centre is set up and whose backup password is PASSWORD.
async function backupFromAnotherPc(t) {
  const old = await openOffice(t);
  await setUpThroughCore(old);
  await old.page.goto(old.url);
  await signIn(old.page, OWNER.name, OWNER.pin);
  const set = await old.invoke('backup_password', { current: null, password: PASSWORD, again: PASSWORD });
  assert.ok('ok' in set, JSON.stringify(set));
  const run = await old.invoke('backup_now', {});
  assert.ok('ok' in run, JSON.stringify(run));
  return newestBackup(old);
}

test('a new PC restores a backup from the first-run link and opens on the restored centre', async (t) => {
  const file = await backupFromAnotherPc(t);

  const office = await openOffice(t);
  const { page } = office;
  await page.goto(office.url);
  await button(page, 'Restore a backup').click();
  const restore = dialog(page, 'Restore a backup');
  await restore.getByText('Moving to a new PC?', { exact: false }).waitFor();
  assert.equal(await restore.locator('input[name="sure"]').count(), 0);
  assert.equal(await button(page, 'Restore').isDisabled(), true);

  // A file that is no backup is told so, and Restore stays off.
  await restore.locator('input[name="file"]').setInputFiles({ name: 'notes.quorva', mimeType: 'text/plain', buffer: Buffer.from('hello') });
  await restore.getByText("That isn't a Quorva backup file. Backup files end in .quorva.", { exact: true }).waitFor();
  assert.equal(await button(page, 'Restore').isDisabled(), true);

  await restore.locator('input[name="file"]').setInputFiles(file);
  await restore.getByText(CENTRE.name, { exact: true }).waitFor();
  await restore.getByText('Quorva backup', { exact: true }).waitFor();
  assert.match(await restore.locator('.restore-card').innerText(), /Made \d{1,2} [A-Z][a-z]{2} \d{4} at \d\d:\d\d · 0\.\d\d MB of data/);
  await field(restore, 'password').fill('the wrong password');
  await button(page, 'Restore').click();
  await fieldMessage(
    restore,
    'password',
    "That password doesn't open this backup. Use the backup password that was set when it was made.",
  );
  await field(restore, 'password').fill(PASSWORD);
  await button(page, 'Restore').click();

  // The page reloads on the restored centre, with nobody signed in.
  await personButton(page, OWNER.name).waitFor();
  assert.equal(new URL(page.url()).hash, '#dashboard');
  assert.equal(await office.title(), CENTRE.name);
  await signIn(page, OWNER.name, OWNER.pin);
  await gate(page).waitFor({ state: 'hidden' });
  const info = await office.invoke('app_info', {});
  assert.equal(info.ok.centre.name, CENTRE.name);
});

// The data folder turns read-only right after the swap: the restored data can't be opened and the old
// data can't go back. The page then says which data the next start opens and what to do, and so does
// a reload, under the same heading, rather than a database error about a missing table.
test('a restore that leaves no data open says what the next start opens, also after a reload', async (t) => {
  const file = await backupFromAnotherPc(t);
  const office = await openOffice(t, { bridgeArgs: ['--swap-fault', 'read-only-folder'] });
  const { page } = office;
  await page.goto(office.url);
  await button(page, 'Restore a backup').click();
  const restore = dialog(page, 'Restore a backup');
  await restore.locator('input[name="file"]').setInputFiles(file);
  await restore.getByText(CENTRE.name, { exact: true }).waitFor();
  await field(restore, 'password').fill(PASSWORD);
  await button(page, 'Restore').click();

  const told = /When Quorva starts again it will open the restored data; .* then restart Quorva\.$/;
  await page.getByRole('heading', { name: "The restore couldn't finish" }).waitFor();
  assert.match(await page.locator('.failure p').innerText(), told);
  assert.equal(await restore.count(), 0);
  await page.reload();
  await page.getByRole('heading', { name: "The restore couldn't finish" }).waitFor();
  assert.match(await page.locator('.failure p').innerText(), told);
});
