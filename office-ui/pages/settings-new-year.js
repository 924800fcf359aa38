// Settings → Academic year & instalments → "Start new year…": the dialog that archives this
// year and starts the next, after a backup.

import { esc, invoke, toast } from '../lib.js';
import { modal, onSubmit } from '../ui.js';
import {
  backupOutcome,
  backupQuestion,
  carryLine,
  copiedLine,
  movesToSend,
  untickedText,
} from '../new-year-rules.js';

function moveRowHtml(move, i) {
  const leaves = move.to == null;
  return `<tr data-move="${i}"><td><b>${esc(move.from)}</b></td><td class="right">${esc(move.students)}</td>
    <td><span class="move-next"><input name="to" maxlength="20" placeholder="Next class" autocomplete="off"
        aria-label="${esc(`Next year for class ${move.from}`)}" value="${esc(move.to ?? '')}"${leaves ? ' disabled' : ''}>
      <label class="check"><input type="checkbox" name="leaves"${leaves ? ' checked' : ''}> Leaves the centre</label></span></td></tr>`;
}

function movesHtml(moves) {
  if (!moves.length) return '<p class="muted">No active students.</p>';
  return `<table class="tbl moves"><thead><tr><th>Now in class</th><th class="right">Students</th><th>Next year</th></tr></thead>
    <tbody>${moves.map(moveRowHtml).join('')}</tbody></table>`;
}

function formHtml(p) {
  return `<form novalidate class="new-year-form">
    <div class="row2">
      <label class="field" data-f="startsOn"><span class="label">First day of the new year</span>
        <input name="startsOn" type="date" value="${esc(p.startsOn)}"></label>
      <label class="field" data-f="endsOn"><span class="label">Last day</span>
        <input name="endsOn" type="date" value="${esc(p.endsOn)}"></label>
    </div>
    <h3>Move students up a class</h3>
    ${movesHtml(p.moves)}
    <div data-f="moves"></div>
    <h3>What happens</h3>
    <ul class="what-happens">
      <li><b>${esc(p.current.name)}</b> is archived. Its fees and payments stay viewable on the Fees screen, read-only.</li>
      <li>${esc(copiedLine(p))}</li>
      <li>${esc(carryLine(p))}</li>
      <li>Students marked <i>Leaves the centre</i> are marked as left.</li>
    </ul>
    <p class="notice">This can't be undone. Quorva takes a backup first if a backup password is set.</p>
    <div class="notice bad no-backup" role="alert" hidden><span></span>
      <button type="button" class="btn small danger" data-act="without-backup">Start without a backup</button></div>
    <div class="form-actions">
      <button type="button" class="btn" data-act="cancel">Cancel</button>
      <button type="submit" class="btn primary">Start the new year</button>
    </div></form>`;
}

function wireMoves(form, moves) {
  for (const row of form.querySelectorAll('tr[data-move]')) {
    const move = moves[Number(row.dataset.move)];
    const text = row.querySelector('input[name="to"]');
    const leaves = row.querySelector('input[name="leaves"]');
    leaves.addEventListener('change', () => {
      text.disabled = leaves.checked;
      if (!leaves.checked) text.value = untickedText(move, text.value);
    });
  }
}

function typedMoves(form, moves) {
  const rows = [...form.querySelectorAll('tr[data-move]')].map((row) => ({
    leaves: row.querySelector('input[name="leaves"]').checked,
    text: row.querySelector('input[name="to"]').value,
  }));
  return movesToSend(moves, rows);
}

async function backupNow() {
  try {
    return backupOutcome({ run: await invoke('backup_now', {}) });
  } catch (error) {
    return backupOutcome({ error });
  }
}

// started runs once the new year has begun (the calling tab redraws itself).
export async function newYearDialog(started) {
  const p = await invoke('new_year_plan', {});
  const dialog = modal({ title: `Start a new year after ${p.current.name}`, wide: true, body: formHtml(p) });
  const form = dialog.el.querySelector('form');
  const question = form.querySelector('.no-backup');
  const text = (name) => form.elements.namedItem(name).value;
  wireMoves(form, p.moves);
  form.querySelector('[data-act="cancel"]').addEventListener('click', dialog.close);

  // "Start without a backup" submits the form once more, skipping the backup.
  let skipBackup = false;
  question.querySelector('[data-act="without-backup"]').addEventListener('click', () => {
    skipBackup = true;
    form.requestSubmit();
  });

  onSubmit(form, async () => {
    const moves = typedMoves(form, p.moves);
    const withoutBackup = skipBackup;
    skipBackup = false;
    question.hidden = true;
    if (!withoutBackup) {
      const backup = await backupNow();
      if (!backup.go) {
        question.querySelector('span').textContent = backupQuestion(backup.reason);
        question.hidden = false;
        question.scrollIntoView({ block: 'nearest' });
        return;
      }
    }
    const year = await invoke('new_year_start', { input: { startsOn: text('startsOn'), endsOn: text('endsOn'), moves } });
    dialog.close();
    toast(`${year.name} has started`);
    started();
  });
}
