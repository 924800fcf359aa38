// A blank paper register of one batch, one printed page, for days the PC is down. Every text from a
// record goes through esc; no DOM here. The centre's mark is painted into the empty .mark once the
// sheet is on the page.

import { esc } from './lib.js';
import { BLANK_ROWS, DATE_COLUMNS, SHEET_FOOTER, sheetSchedule, sheetStudents } from './attendance-rules.js';

const repeat = (n, html) => Array.from({ length: n }, () => html).join('');
const dateCells = () => repeat(DATE_COLUMNS, '<td></td>');

function headHtml(batch, centre) {
  return `<div class="sheet-head"><span class="mark"></span>
    <div class="sheet-centre"><b>${esc(centre?.name)}</b><div>Attendance register</div></div>
    <div class="sheet-batch"><b>${esc(batch.code)}</b><div>${esc(batch.name)}</div>
      <div>${esc(sheetSchedule(batch))}</div><div>Teacher: ${esc(batch.teacherName)}</div></div></div>`;
}

// The register's students who are still in the batch, then lines to write newcomers in.
function bodyHtml(sheet) {
  const students = sheetStudents(sheet)
    .map((s, i) => `<tr><td class="no">${i + 1}</td><td>${esc(s.name)}</td>${dateCells()}</tr>`)
    .join('');
  const blanks = repeat(BLANK_ROWS, `<tr class="blank"><td class="no"></td><td></td>${dateCells()}</tr>`);
  const signature = `<tr class="sign"><td></td><td>Teacher's signature</td>${dateCells()}</tr>`;
  return students + blanks + signature;
}

// batch is the batch's row of the batches page (its days and hours); sheet its register of today.
export function blankSheetHtml(batch, sheet, centre) {
  const dates = repeat(DATE_COLUMNS, '<th class="date">Date<div class="blank-line">____</div></th>');
  return `<section class="sheet">${headHtml(batch, centre)}
    <table class="sheet-table"><thead><tr><th class="no">#</th><th class="who">Student</th>${dates}</tr></thead>
      <tbody>${bodyHtml(sheet)}</tbody></table>
    <div class="sheet-foot">${esc(SHEET_FOOTER)}</div></section>`;
}
