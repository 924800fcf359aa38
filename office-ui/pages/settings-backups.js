// Settings → Backups: the backup password, where backups go and how each place last went, a backup at
// once, a folder in place of Google Drive, and the way into a restore.

import { esc, invoke, toast } from '../lib.js';
import { labelFields, modal, onSubmit } from '../ui.js';
import { backupRunToast, placeLines, statusPill } from '../backup-texts.js';
import { errorText } from '../format.js';

const ICON_PATHS = {
  drive:
    '<rect x="2.5" y="13" width="15" height="4.5" rx="1.2"/><path d="M4.5 13l2.5-9h6l2.5 9"/><circle cx="14.2" cy="15.25" r=".6"/>',
  penDrive: '<rect x="6" y="7" width="8" height="11" rx="1.5"/><path d="M7.5 7V2.5h5V7M9 4.5h.01M11 4.5h.01"/>',
  thisPc: '<rect x="2.5" y="3" width="15" height="10" rx="1.2"/><path d="M7 17.5h6M10 13v4.5"/>',
};

function icon(place) {
  return `<span class="backup-icon" aria-hidden="true"><svg viewBox="0 0 20 20" width="20" height="20" fill="none" stroke="currentColor" stroke-width="1.5" stroke-linecap="round" stroke-linejoin="round">${ICON_PATHS[place] ?? ICON_PATHS.thisPc}</svg></span>`;
}

const passwordFields = (first, firstLabel, againLabel) => `
  ${first}
  <label class="field" data-f="password"><span class="label">${firstLabel}</span><span class="hint">At least 8 characters</span>
    <input type="password" name="password" autocomplete="new-password"></label>
  <label class="field" data-f="again"><span class="label">${againLabel}</span>
    <input type="password" name="again" autocomplete="new-password"></label>`;

function passwordHtml(page) {
  if (page.hasPassword) {
    return `<p>Backups are encrypted with your centre's backup password. You need it to restore, for example on a new PC.</p>
      <p><span class="pill ok">Password set</span> <button type="button" class="btn small" data-act="change">Change password</button></p>
      <p class="small muted">Quorva never stores the password, so nobody can tell you what it is. If it's lost, set a new one: new backups use it, but older backups still need the old password.</p>`;
  }
  return `<p>Backups start once you set a password. It is your centre's own: Quorva never stores it.</p>
    <p class="notice"><b>Write this password down</b> and keep it somewhere safe, away from this PC. Without it a backup can't be opened, by you or anyone else, and we can't recover it.</p>
    <form novalidate class="password-form">${passwordFields('', 'Backup password', 'Password again')}
      <div class="form-actions"><button type="submit" class="btn primary">Set password and start backups</button></div></form>`;
}

function rowHtml(destination, page) {
  const lines = placeLines(destination.place, page.folder);
  const pill = statusPill(destination.last, page.hasPassword);
  const title = pill.title ? ` title="${esc(pill.title)}"` : '';
  return `<div class="backup-row">${icon(destination.place)}
    <div class="backup-what"><b>${esc(lines.title)}</b><div class="small">${esc(lines.text)}</div>
      <div class="small muted backup-folder">${esc(destination.folder)}</div></div>
    <span class="pill ${pill.kind}"${title}>${esc(pill.text)}</span></div>`;
}

function placesHtml(page) {
  const places = page.destinations.map((destination) => destination.place);
  const noDrive = places.includes('drive')
    ? ''
    : `<p class="notice">Google Drive isn't set up on this PC. Install <b>Google Drive for Desktop</b> and sign in with the centre's Google account, then reopen this tab. Or choose another folder below.</p>`;
  const noPen = places.includes('penDrive') ? '' : '<p class="small muted">No pen drive plugged in.</p>';
  const backUp = page.hasPassword ? '<button type="button" class="btn small" data-act="now">Back up now</button>' : '';
  const placeholder = page.driveFound ?? 'D:\\Backups';
  const useDrive = page.folder ? '<button type="button" class="btn small push-left" data-act="drive">Use Google Drive</button>' : '';
  return `<div class="backup-head"><h2>Where backups go</h2>${backUp}</div>
    <p class="small muted">Every hour while Quorva is open, when something has changed. Backups older than ${esc(page.keepDays)} days are removed; the newest is always kept.</p>
    ${noDrive}${page.destinations.map((destination) => rowHtml(destination, page)).join('')}${noPen}
    <form novalidate class="folder-form">
      <label class="field" data-f="folder"><span class="label">Use another folder instead of Google Drive</span><span class="hint">Optional, e.g. a OneDrive or network folder</span>
        <input name="folder" autocomplete="off" spellcheck="false" placeholder="${esc(placeholder)}" value="${esc(page.folder ?? '')}"></label>
      <div class="form-actions">${useDrive}<button type="submit" class="btn">Save folder</button></div></form>`;
}

function tabHtml(page) {
  return `<div class="backups-tab">
    <section class="card"><h2>Backup password</h2>${passwordHtml(page)}
      <h2>Restore</h2><p>Bring back data from a backup. Approved teacher phones keep working.</p>
      <button type="button" class="btn" data-act="restore">Restore a backup…</button></section>
    <section class="card">${placesHtml(page)}</section></div>`;
}

const entered = (form, name) => form.elements.namedItem(name)?.value ?? '';

// After the password changed: a first backup with it, whose failure the tab shows anyway.
async function backUpQuietly() {
  try {
    await invoke('backup_now', {});
  } catch {
    // the places' pills tell how it went
  }
}

async function redraw(box) {
  try {
    await backupsTab(box);
  } catch (error) {
    box.innerHTML = '<div class="error-box"></div>';
    box.firstElementChild.textContent = `Something went wrong: ${errorText(error)}`;
  }
}

async function backUpNow(button, box) {
  button.disabled = true;
  try {
    const note = backupRunToast(await invoke('backup_now', {}));
    toast(note.text, note.kind);
  } catch (error) {
    toast(errorText(error), 'bad');
  }
  await redraw(box);
}

function changePassword(box) {
  const dialog = modal({
    title: 'Change the backup password',
    body: `<form novalidate>${passwordFields(
      `<label class="field" data-f="current"><span class="label">Current password</span>
        <input type="password" name="current" autocomplete="current-password"></label>`,
      'New password',
      'New password again',
    )}
      <p class="notice">Write the new password down. Backups made before today still need the <b>old</b> password, so keep that too.</p>
      <div class="form-actions"><button type="button" class="btn" data-act="cancel">Cancel</button>
        <button type="submit" class="btn primary">Change password</button></div></form>`,
  });
  const form = dialog.el.querySelector('form');
  form.querySelector('[data-act="cancel"]').addEventListener('click', dialog.close);
  onSubmit(form, async () => {
    await invoke('backup_password', {
      current: entered(form, 'current'),
      password: entered(form, 'password'),
      again: entered(form, 'again'),
    });
    dialog.close();
    toast('Backup password changed');
    await backUpQuietly();
    await redraw(box);
  });
}

async function openRestore() {
  try {
    const { restoreDialog } = await import('../restore.js');
    restoreDialog({
      onDone() {
        location.hash = '#dashboard';
        location.reload();
      },
    });
  } catch (error) {
    toast(errorText(error), 'bad');
  }
}

function wire(box) {
  const act = (name) => box.querySelector(`[data-act="${name}"]`);
  act('restore').addEventListener('click', openRestore);
  act('change')?.addEventListener('click', () => changePassword(box));
  act('now')?.addEventListener('click', (event) => backUpNow(event.currentTarget, box));
  act('drive')?.addEventListener('click', async () => {
    await invoke('backup_folder', { folder: null }).catch((error) => toast(errorText(error), 'bad'));
    await redraw(box);
  });
  const passwordForm = box.querySelector('.password-form');
  if (passwordForm) {
    onSubmit(passwordForm, async () => {
      await invoke('backup_password', {
        current: null,
        password: entered(passwordForm, 'password'),
        again: entered(passwordForm, 'again'),
      });
      toast('Backup password set. Backing up now…');
      await backUpQuietly();
      await redraw(box);
    });
  }
  const folderForm = box.querySelector('.folder-form');
  onSubmit(folderForm, async () => {
    const folder = entered(folderForm, 'folder');
    await invoke('backup_folder', { folder: folder === '' ? null : folder });
    toast('Backup folder saved');
    await redraw(box);
  });
}

export async function backupsTab(box) {
  const page = await invoke('backup_page', {});
  box.innerHTML = tabHtml(page);
  labelFields(box);
  wire(box);
}
