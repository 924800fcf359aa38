// The restore dialog: a backup file is checked as soon as it is picked, then restored with the backup
// password of its time. Opened from Settings › Backups and from the first-run set-up.

import { esc, invoke } from './lib.js';
import { failurePage, modal, onSubmit } from './ui.js';
import { headerLines, RESTORE_STOPPED } from './backup-texts.js';
import { errorText } from './format.js';

const FRESH_TEXT =
  'Moving to a new PC? Pick a backup from the old one: from the Google Drive folder (<b>My Drive › Quorva backups</b>) or a pen drive.';
const REPLACE_TEXT =
  'This replaces <b>all data on this PC</b> with the backup. The current data is kept in a file next to the database, just in case.';
const UNREADABLE = "Couldn't read that file.";

function readAsDataUrl(file) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result);
    reader.onerror = () => reject(new Error(UNREADABLE));
    reader.readAsDataURL(file);
  });
}

function headerCard(header) {
  const lines = headerLines(header);
  return `<div class="restore-card"><b>${esc(lines.name)}</b><span class="small muted">${esc(lines.made)}</span>
    <span class="pill brand">Quorva backup</span></div>`;
}

function bodyHtml(fresh) {
  const sure = fresh
    ? ''
    : `<label class="check" data-f="sure"><input type="checkbox" name="sure"> I understand that today's data on this PC will be replaced.</label>`;
  return `<form novalidate><p>${fresh ? FRESH_TEXT : REPLACE_TEXT}</p>
    <label class="field" data-f="file"><span class="label">Backup file</span><span class="hint">Ends in .quorva</span>
      <input type="file" name="file" accept=".quorva"></label>
    <div class="restore-info"></div>
    <label class="field" data-f="password"><span class="label">Backup password</span>
      <input type="password" name="password" autocomplete="off"></label>
    ${sure}
    <div class="form-actions"><button type="button" class="btn" data-act="cancel">Cancel</button>
      <button type="submit" class="btn danger" disabled>Restore</button></div></form>`;
}

const notConfirmed = { kind: 'invalid', problems: [['sure', 'Tick the box to confirm.']] };

// A failed restore can leave no data open until Quorva starts again; the core then answers nothing else.
async function dataStillOpen() {
  try {
    await invoke('app_info', {});
    return true;
  } catch {
    return false;
  }
}

export function restoreDialog({ fresh = false, onDone } = {}) {
  const dialog = modal({ title: 'Restore a backup', body: bodyHtml(fresh) });
  const form = dialog.el.querySelector('form');
  const chooser = form.elements.namedItem('file');
  const password = form.elements.namedItem('password');
  const info = form.querySelector('.restore-info');
  const restore = form.querySelector('button[type="submit"]');
  let data = null;

  form.querySelector('[data-act="cancel"]').addEventListener('click', dialog.close);
  chooser.addEventListener('change', async () => {
    restore.disabled = true;
    info.replaceChildren();
    data = null;
    const file = chooser.files[0];
    if (!file) return;
    try {
      const picked = await readAsDataUrl(file);
      const header = await invoke('backup_inspect', { data: picked });
      data = picked;
      restore.disabled = false;
      password.focus();
      info.innerHTML = headerCard(header);
    } catch (error) {
      info.innerHTML = `<p class="notice">${esc(errorText(error))}</p>`;
    }
  });

  onSubmit(form, async () => {
    if (!fresh && !form.elements.namedItem('sure').checked) throw notConfirmed;
    restore.textContent = 'Restoring…';
    let result;
    try {
      result = await invoke('backup_restore', { data, password: password.value });
    } catch (error) {
      // The message says which data the next start opens and what to do first; every screen would fail.
      if (await dataStillOpen()) throw error;
      failurePage(RESTORE_STOPPED, error);
      return;
    } finally {
      restore.textContent = 'Restore';
    }
    dialog.close();
    onDone?.(result);
  });
  return dialog;
}
