// Settings → Import from Excel: the three templates, the upload of a filled file, its preview with
// every problem on its cell, and the import of the whole file.

import { esc, invoke, toast } from './lib.js';
import { dateFields, labelFields, modal } from './ui.js';
import { longList } from './long-list.js';
import {
  ACCEPTED_FILES,
  KINDS,
  cutoffOf,
  errText,
  importButton,
  importedToast,
  kindOf,
  notice,
  rowMessages,
  templateToast,
} from './import-rules.js';

function cutoffHtml(today) {
  return `<label class="field" data-f="cutoff"><span class="label">Cut-off date: the day these amounts were counted</span>
      <input name="cutoff" type="date" value="${esc(today)}"></label>
    <p class="small muted">This year's instalments due on or before it count as handled on paper: the opening balance is what's still owed from them.</p>`;
}

function cardHtml(card, i, today) {
  return `<div class="card import-card" data-kind="${esc(card.kind)}">
    <div class="import-card-h"><span class="import-step">${i + 1}</span><h2>${esc(card.title)}</h2></div>
    <p>${esc(card.text)}</p>
    ${card.kind === 'balances' ? cutoffHtml(today) : ''}
    <div class="import-actions">
      <button type="button" class="btn" data-act="template">Download template</button>
      <button type="button" class="btn primary" data-act="upload">Upload file</button>
      <input type="file" accept="${ACCEPTED_FILES}" hidden>
    </div></div>`;
}

function tabHtml(today) {
  return `<div class="import-tab">
    <p class="small muted">Moving from paper or another spreadsheet? Fill Quorva's template in Excel, then upload it here. Quorva checks every row first and saves nothing until the whole file is right. Do it in this order:</p>
    <div class="import-cards">${KINDS.map((card, i) => cardHtml(card, i, today)).join('')}</div>
    <p class="small muted">Templates are saved to your Downloads folder and open in Excel. Keep the heading row; columns marked * are required. Dates are DD/MM/YYYY.</p></div>`;
}

export function importTab(el, today) {
  el.innerHTML = tabHtml(today);
  dateFields(el);
  labelFields(el);
  for (const cardEl of el.querySelectorAll('.import-card')) wireCard(cardEl);
}

function wireCard(cardEl) {
  const kind = cardEl.dataset.kind;
  const chooser = cardEl.querySelector('input[type="file"]');
  cardEl.querySelector('[data-act="template"]').addEventListener('click', () => downloadTemplate(kind));
  cardEl.querySelector('[data-act="upload"]').addEventListener('click', () => chooser.click());
  chooser.addEventListener('change', () => {
    const file = chooser.files?.[0];
    // Cleared at once, so that the same file chosen again after a fix is read again.
    chooser.value = '';
    if (!file) return;
    const field = cardEl.querySelector('input[name="cutoff"]');
    upload(kind, file, field ? cutoffOf(field.value) : null);
  });
}

async function downloadTemplate(kind) {
  try {
    toast(templateToast(await invoke('import_template', { kind })));
  } catch (error) {
    toast(errText(error), 'bad');
  }
}

function readAsDataUrl(file) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result);
    reader.onerror = () => reject(new Error("Couldn't read that file."));
    reader.readAsDataURL(file);
  });
}

async function upload(kind, file, cutoff) {
  try {
    const data = await readAsDataUrl(file);
    const preview = await invoke('import_preview', { kind, fileName: file.name, data, cutoff });
    showPreview(kindOf(kind), file.name, data, cutoff, preview);
  } catch (error) {
    toast(errText(error), 'bad');
  }
}

function cellHtml(text, message) {
  if (!message) return `<td>${esc(text)}</td>`;
  const shown = text === '' ? '<i>blank</i>' : esc(text);
  return `<td class="import-bad" title="${esc(message)}">${shown}</td>`;
}

function messageRowHtml(row, columns) {
  const lines = rowMessages(row, columns).map(({ title, message }) =>
    title === null ? `<div>${esc(message)}</div>` : `<div><b>${esc(title)}:</b> ${esc(message)}</div>`,
  );
  if (row.note) lines.push(`<div class="muted">${esc(row.note)}</div>`);
  if (!lines.length) return '';
  return `<tr class="import-msg"><td></td><td colspan="${columns.length}">${lines.join('')}</td></tr>`;
}

function rowHtml(row, columns) {
  const errors = row.errors ?? {};
  const bad = Object.keys(errors).length > 0;
  const cells = columns.map((column, i) => cellHtml(row.cells[i] ?? '', errors[column.key])).join('');
  return `<tr${bad ? ' class="bad"' : ''}><td class="muted">${esc(row.line)}</td>${cells}</tr>${messageRowHtml(row, columns)}`;
}

function previewHtml(preview, what, cutoff) {
  const said = notice(preview, cutoff);
  const heads = preview.columns.map((column) => `<th>${esc(column.title)}</th>`).join('');
  const buttons =
    preview.bad > 0
      ? '<button type="button" class="btn" data-act="close">Close</button>'
      : `<button type="button" class="btn" data-act="close">Cancel</button>
         <button type="button" class="btn primary" data-act="import">${esc(importButton(preview, what))}</button>`;
  return `<div class="import-notice ${said.tone}"><b>${esc(said.bold)}</b>${esc(said.rest)}</div>
    <div class="import-table scroll-x"><table class="tbl"><thead><tr><th>Row</th>${heads}</tr></thead><tbody></tbody></table></div>
    <div class="form-actions">${buttons}</div>`;
}

export function showPreview(card, fileName, data, cutoff, preview) {
  const dialog = modal({
    title: `Import ${card.what} · ${fileName}`,
    wide: true,
    body: previewHtml(preview, card.what, cutoff),
  });
  dialog.el.classList.add('import-preview');
  // A file of thousands of rows: only those in view of the scrolling box are drawn.
  longList(dialog.el.querySelector('.import-table tbody'), {
    items: preview.rows,
    rowHtml: (row) => rowHtml(row, preview.columns),
    kind: 'import-preview',
  });
  dialog.el.querySelector('[data-act="close"]').addEventListener('click', dialog.close);
  const importing = dialog.el.querySelector('[data-act="import"]');
  importing?.addEventListener('click', async () => {
    importing.disabled = true;
    try {
      const done = await invoke('import_run', { kind: card.kind, fileName, data, cutoff });
      dialog.close();
      toast(importedToast(card.kind, done.count));
    } catch (error) {
      importing.disabled = false;
      toast(errText(error), 'bad');
    }
  });
  return dialog;
}
