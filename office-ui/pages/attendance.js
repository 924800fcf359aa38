// The Attendance screen: the classes of a day with the register of each, a batch's month, blank
// paper registers for days the PC is down, and the staff check-in tab of the salary screens.

import { esc, invoke, printPages, toast } from '../lib.js';
import { avatar, dateFields, modal, oneLine, onSubmit } from '../ui.js';
import { date, errorText, isoToTyped } from '../format.js';
import {
  absentStudents,
  addDays,
  approvalAsked,
  approvers,
  classHead,
  dayHeading,
  emptyDay,
  heldText,
  holidayTail,
  markCell,
  monthLegend,
  monthName,
  openBatch,
  parentParts,
  percentCell,
  pickedDay,
  reportBatch,
  reportMonth,
  saveInput,
  savedLabel,
  savedToast,
  sheetBatches,
  sheetLine,
  sheetOption,
  span,
  startAbsent,
  status,
  takenBy,
  tally,
  teacherChoices,
  tileCount,
  tileTeacher,
  yearMonths,
} from '../attendance-rules.js';
import { blankSheetHtml } from '../blank-sheet.js';
import { waButtons, wireWa } from '../whatsapp.js';
import { longList } from '../long-list.js';
import { focusOn, onBody } from '../focus-keeper.js';

export { status } from '../attendance-rules.js';

// Kept while the interface runs, so the screen opens again as it was left (the date apart).
const state = { tab: 'classes', date: null, batchId: null, reportBatch: null, reportMonth: null, ciMonth: null };

// The check-in tab belongs to the salary screens and loads only when it is opened.
const CHECKIN_MODULE = './attendance-checkin.js';

const TABS = [
  { key: 'classes', label: 'Classes', draw: classesTab },
  { key: 'report', label: 'Monthly report', draw: reportTab },
  { key: 'checkin', label: 'Staff check-in', draw: checkinTab, inPlace: true },
];

const showFailure = (error) => toast(errorText(error), 'bad');

const option = (value, label, chosen) =>
  `<option value="${esc(value)}"${value === chosen ? ' selected' : ''}>${esc(label)}</option>`;

// ---- the page and its tabs

function pageHtml(shown) {
  const links = TABS.map((tab) => {
    const on = tab === shown;
    return `<a href="#attendance"${on ? ' class="current"' : ''} role="tab" aria-selected="${on}" data-tab="${tab.key}">${esc(tab.label)}</a>`;
  }).join('');
  return `<div class="page-head"><h1>Attendance</h1>
      <p class="muted">Take a class's attendance, see each batch's month, and check staff in and out.</p></div>
    <nav class="tabs" role="tablist">${links}</nav>
    <div class="tab-box" role="tabpanel"></div>`;
}

let pageDraws = 0;

// A tab is drawn aside and shown once it is whole. On the first drawing a failure goes to the
// router; later the screen stays as it was and the failure shows as a toast.
async function drawPage(view, first) {
  const mine = ++pageDraws;
  const shown = TABS.find((tab) => tab.key === state.tab) ?? TABS[0];
  const page = document.createElement('div');
  page.className = 'attendance';
  page.innerHTML = pageHtml(shown);
  for (const link of page.querySelectorAll('[data-tab]')) {
    link.addEventListener('click', async (event) => {
      event.preventDefault();
      const before = state.tab;
      state.tab = link.dataset.tab;
      if (!(await drawPage(view, false))) state.tab = before;
    });
  }
  if (shown.inPlace) view.replaceChildren(page);
  try {
    await shown.draw(page.querySelector('.tab-box'));
  } catch (error) {
    if (first) throw error;
    if (mine === pageDraws) showFailure(error);
    return false;
  }
  if (mine === pageDraws && !shown.inPlace) view.replaceChildren(page);
  return true;
}

export async function render(view, ctx) {
  if (ctx) state.date = null;
  await drawPage(view, Boolean(ctx));
}

export function openClass(batchId) {
  state.tab = 'classes';
  state.date = null;
  state.batchId = batchId;
  if (location.hash === '#attendance') window.dispatchEvent(new Event('hashchange'));
  else location.hash = '#attendance';
}

// ---- Classes tab

async function loadDay(day, wanted) {
  const answer = await invoke('attendance_day', { date: day });
  const batchId = openBatch(answer, wanted);
  const sheet = batchId == null ? null : await invoke('attendance_sheet', { batchId, date: answer.date });
  return { day: answer, batchId, sheet };
}

const TOOLBAR = `<div class="toolbar day-bar">
    <input type="date" name="date" aria-label="Date">
    <button type="button" class="btn step" data-act="prev" title="Previous day" aria-label="Previous day">‹</button>
    <button type="button" class="btn step" data-act="next" title="Next day" aria-label="Next day">›</button>
    <span class="today-slot"></span>
    <b class="day-name"></b>
    <button type="button" class="btn push-right" data-act="blank" title="For days the PC is down">Print blank sheets</button>
  </div>
  <div class="day-body"></div>`;

function tileHtml(c, day, chosen) {
  const { cls, label } = status(c, day);
  const on = c.batch.id === chosen;
  return `<button type="button" class="tile${on ? ' on' : ''}" data-batch="${esc(c.batch.id)}" aria-pressed="${on}">
    <span class="dot ${cls}"></span>
    <span class="tile-what"><span><b>${esc(c.batch.code)}</b> <span class="tile-name">${esc(c.batch.name)}</span></span>
      <span class="small muted">${esc(span(c.startTime, c.endTime))} · ${esc(tileTeacher(c))}</span></span>
    <span class="tile-state"><span class="pill ${cls}">${esc(label)}</span><span class="small muted nowrap">${esc(tileCount(c))}</span></span>
  </button>`;
}

function dayBodyHtml(day, chosen) {
  const notice = day.holiday
    ? `<div class="notice">Holiday: <b>${esc(day.holiday)}</b>. No classes are held${esc(holidayTail(day))}</div>`
    : '';
  if (!day.classes.length) {
    const { title, line } = emptyDay(day);
    return `${notice}<div class="card empty"><h2>${esc(title)}</h2>${line ? `<p>${esc(line)}</p>` : ''}</div>`;
  }
  const tiles = day.classes.map((c) => tileHtml(c, day, chosen)).join('');
  return `${notice}<div class="day-grid"><div class="tiles">${tiles}</div><div class="sheet-pane"></div></div>`;
}

function drawToolbar(box, day) {
  const hidden = box.querySelector('input[name="date"]');
  hidden.value = day.date;
  const typed = box.querySelector('.date-field input[type="text"]');
  // Someone typing keeps their text; leaving the box shows the date as read.
  if (typed && document.activeElement !== typed) typed.value = isoToTyped(day.date);
  box.querySelector('[data-act="next"]').disabled = day.date >= day.today;
  box.querySelector('.today-slot').innerHTML =
    day.date === day.today
      ? '<span class="pill brand">Today</span>'
      : '<button type="button" class="btn small" data-act="today">Back to today</button>';
  box.querySelector('.day-name').textContent = dayHeading(day.date);
}

async function classesTab(box) {
  const first = await loadDay(state.date, state.batchId);
  box.innerHTML = TOOLBAR;
  dateFields(box);
  const body = box.querySelector('.day-body');
  const dateInput = box.querySelector('input[name="date"]');
  let shown = null;
  let loads = 0;

  const show = ({ day, batchId, sheet }) => {
    state.date = day.date;
    state.batchId = batchId;
    shown = day;
    drawToolbar(box, day);
    body.innerHTML = dayBodyHtml(day, batchId);
    for (const tile of body.querySelectorAll('.tile')) {
      tile.addEventListener('click', () => openTile(Number(tile.dataset.batch)));
    }
    if (sheet) drawRegister(body.querySelector('.sheet-pane'), sheet, reload);
  };

  // The latest request wins; an older answer that comes late is dropped.
  async function go(day, wanted = state.batchId) {
    const mine = ++loads;
    try {
      const loaded = await loadDay(day, wanted);
      if (mine === loads) show(loaded);
    } catch (error) {
      if (mine !== loads) return;
      dateInput.value = shown.date;
      showFailure(error);
    }
  }
  // Resolves with the register's pane as drawn again.
  async function reload() {
    await go(shown.date);
    return body.querySelector('.sheet-pane');
  }
  async function openTile(batchId) {
    const mine = ++loads;
    try {
      const sheet = await invoke('attendance_sheet', { batchId, date: shown.date });
      if (mine !== loads) return;
      state.batchId = batchId;
      for (const tile of body.querySelectorAll('.tile')) {
        const on = Number(tile.dataset.batch) === batchId;
        tile.classList.toggle('on', on);
        tile.setAttribute('aria-pressed', String(on));
      }
      drawRegister(body.querySelector('.sheet-pane'), sheet, reload);
    } catch (error) {
      if (mine === loads) showFailure(error);
    }
  }

  const moveTo = () => {
    const day = pickedDay(dateInput.value, shown.date);
    if (day) go(day);
  };
  dateInput.addEventListener('input', moveTo);
  dateInput.addEventListener('change', moveTo);
  box.querySelector('.day-bar').addEventListener('click', (event) => {
    const act = event.target.closest('[data-act]')?.dataset.act;
    if (act === 'prev') go(addDays(shown.date, -1));
    if (act === 'next') go(addDays(shown.date, 1));
    if (act === 'today') go(shown.today);
    if (act === 'blank') blankSheets();
  });
  show(first);
}

// ---- the register

function studentButtonHtml(s, absent, locked) {
  const away = absent.has(s.id);
  const left = s.left ? ' <span class="small muted">(left)</span>' : '';
  return `<button type="button" class="roll-btn${away ? ' absent' : ''}" data-id="${esc(s.id)}" aria-pressed="${away}"${locked ? ' disabled' : ''}>
    ${avatar({ name: s.name }, 30)}<span class="roll-name">${esc(s.name)}${left}</span>
    <span class="roll-state">${away ? 'Absent' : 'Present'}</span></button>`;
}

function registerFormHtml(sheet, absent, locked) {
  const chosen = takenBy(sheet);
  const teachers = teacherChoices(sheet)
    .map((t) => option(t.id, t.label, chosen))
    .join('');
  const intro = locked ? '' : 'Everyone starts Present. Click a student to mark them absent. ';
  const actions = locked
    ? ''
    : `<div class="form-actions"><button type="button" class="btn" data-act="everyone">Everyone present</button>
        <button type="submit" class="btn primary">${sheet.session ? 'Update attendance' : 'Save attendance'}</button></div>`;
  return `<form novalidate class="register-form">
    <label class="field" data-f="teacherId"><span class="label">Taken by</span>
      <span class="hint">Choose another teacher if someone covered the class.</span>
      <select name="teacherId"${locked ? ' disabled' : ''}>${teachers}</select></label>
    <p class="roll-intro">${esc(intro)}<b class="tally">${esc(tally(sheet.students, absent))}</b></p>
    <div class="roll">${sheet.students.map((s) => studentButtonHtml(s, absent, locked)).join('')}</div>
    ${actions}</form>`;
}

function parentHtml(s) {
  const { who, number } = parentParts(s);
  return `${esc(who)} · ${oneLine(number)}`;
}

function absentBoxHtml(sheet) {
  const away = absentStudents(sheet);
  if (!away.length) return '';
  const rows = away
    .map(
      (s) => `<li>${avatar({ name: s.name }, 30)}
        <div class="absent-who"><b>${esc(s.name)}</b><div class="small muted">${parentHtml(s)}</div></div>
        ${s.parentPhone ? waButtons('absent', s, { batchId: sheet.batch.id, date: sheet.date }) : ''}</li>`,
    )
    .join('');
  return `<div class="card absent-box"><h3 tabindex="-1">Absent (${away.length})</h3>
    <p class="small muted">WhatsApp opens on this PC with the message typed in the parent's language. Press Send in WhatsApp.</p>
    <ul class="absent-list">${rows}</ul></div>`;
}

function registerHtml(sheet, absent) {
  const locked = Boolean(sheet.problem);
  const saved = sheet.session ? `<span class="pill ok">${esc(savedLabel(sheet.session))}</span>` : '';
  const problem = sheet.problem ? `<div class="notice">${esc(sheet.problem)}</div>` : '';
  const roster = sheet.students.length
    ? registerFormHtml(sheet, absent, locked)
    : `<p class="muted">No students were in this batch on ${esc(date(sheet.date))}.</p>`;
  return `<div class="card register">
      <div class="register-head"><div class="register-who"><h2 tabindex="-1"><span class="nowrap">${esc(sheet.batch.code)}</span>
        <span class="register-name">${esc(sheet.batch.name)}</span></h2>
        <div class="small muted">${esc(sheetLine(sheet))}</div></div>${saved}</div>
      ${problem}${roster}</div>
    ${absentBoxHtml(sheet)}`;
}

function wireRoster(form, sheet, absent) {
  const tallyText = form.querySelector('.tally');
  const paint = (button) => {
    const away = absent.has(Number(button.dataset.id));
    button.classList.toggle('absent', away);
    button.setAttribute('aria-pressed', String(away));
    button.querySelector('.roll-state').textContent = away ? 'Absent' : 'Present';
  };
  const recount = () => {
    tallyText.textContent = tally(sheet.students, absent);
  };
  for (const button of form.querySelectorAll('.roll-btn')) {
    button.addEventListener('click', () => {
      const id = Number(button.dataset.id);
      if (absent.has(id)) absent.delete(id);
      else absent.add(id);
      paint(button);
      recount();
    });
  }
  form.querySelector('[data-act="everyone"]')?.addEventListener('click', () => {
    absent.clear();
    form.querySelectorAll('.roll-btn').forEach(paint);
    recount();
  });
}

// The save, and once more with the owner's approval when the core asks for it; null when the
// owner's dialog was closed.
async function saveWithApproval(input) {
  try {
    return await invoke('attendance_save', { input });
  } catch (error) {
    const asked = approvalAsked(error);
    if (!asked) throw error;
    return ownerApproval(asked, (approval) => invoke('attendance_save', { input, approval }));
  }
}

function drawRegister(pane, sheet, reload) {
  const absent = startAbsent(sheet);
  pane.innerHTML = registerHtml(sheet, absent);
  const form = pane.querySelector('.register-form');
  if (form && !sheet.problem) {
    wireRoster(form, sheet, absent);
    onSubmit(form, async () => {
      const teacherId = Number(form.elements.namedItem('teacherId').value);
      const saved = await saveWithApproval(saveInput(sheet, teacherId, absent));
      if (!saved) return;
      toast(savedToast(saved));
      const shownAgain = await reload();
      // The work goes on at the saved register, on a heading that a held or repeated Enter does
      // nothing to: the list of the absent, from which Tab reaches the first message, else the
      // register's own.
      const next = shownAgain?.querySelector('.absent-box h3') ?? shownAgain?.querySelector('.register h2');
      if (next && onBody()) focusOn(next);
    });
  }
  const box = pane.querySelector('.absent-box');
  if (box) wireWa(box, sheet.date);
}

// ---- the owner's approval of a late correction

function approvalHtml(message, owners) {
  const choices = owners.map((o) => option(o.id, o.name, null)).join('');
  return `<form novalidate class="approval-form">
    <div class="notice">${esc(message)}</div>
    <label class="field" data-f="ownerId"><span class="label">Owner</span><select name="ownerId">${choices}</select></label>
    <label class="field" data-f="pin"><span class="label">Owner's PIN</span>
      <input name="pin" type="password" inputmode="numeric" maxlength="6" autocomplete="off"></label>
    <div class="form-actions"><button type="button" class="btn" data-act="cancel">Cancel</button>
      <button type="submit" class="btn primary">Approve and save</button></div></form>`;
}

// Resolves with the save's answer, or null when the dialog is closed without one.
async function ownerApproval(message, send) {
  const owners = approvers(await invoke('office_people', {}));
  return new Promise((resolve) => {
    let answer = null;
    const dialog = modal({
      title: "Owner's approval needed",
      body: approvalHtml(message, owners),
      onClose: () => resolve(answer),
    });
    const form = dialog.el.querySelector('form');
    form.elements.namedItem('pin').focus();
    form.querySelector('[data-act="cancel"]').addEventListener('click', dialog.close);
    onSubmit(form, async () => {
      answer = await send({
        ownerId: Number(form.elements.namedItem('ownerId').value),
        pin: form.elements.namedItem('pin').value,
      });
      dialog.close();
    });
  });
}

// ---- Monthly report tab

function monthRowHtml(s) {
  const marks = s.marks
    .map((mark) => {
      const cell = markCell(mark);
      return `<td class="mk ${cell.cls}">${cell.text}</td>`;
    })
    .join('');
  const percent = percentCell(s.percent);
  return `<tr><td class="student"><b>${esc(s.name)}</b></td>${marks}
    <td class="right nowrap count">${s.present}/${s.held}</td>
    <td class="right pct"><b class="${percent.low ? 'low' : ''}">${esc(percent.text)}</b></td></tr>`;
}

function monthTableHtml(register) {
  const heads = register.classes
    .map((held) => {
      const h = classHead(held);
      return `<th class="day" title="${esc(h.title)}">${esc(h.day)}<br>${esc(h.number)}${h.star}</th>`;
    })
    .join('');
  return `<div class="card month-card scroll-x"><table class="tbl month-tbl">
      <thead><tr><th class="student">Student</th>${heads}<th class="right count">Present</th><th class="right pct">%</th></tr></thead>
      <tbody></tbody></table></div>
    <p class="small muted">${esc(monthLegend(register.classes))}</p>`;
}

// A big batch's register is drawn as it scrolls into view.
function drawMonth(box, register) {
  box.querySelector('.held').textContent = heldText(register.classes.length);
  const month = box.querySelector('.month-box');
  if (!register.students.length) {
    month.innerHTML = '<div class="card empty">No students in this batch.</div>';
    return;
  }
  month.innerHTML = monthTableHtml(register);
  longList(month.querySelector('tbody'), { items: register.students, rowHtml: monthRowHtml, kind: 'month-register' });
}

async function reportTab(box) {
  const page = await invoke('batches_page', {});
  if (!page.batches.length) {
    box.innerHTML = `<div class="card empty"><h2>No batches yet</h2>
      <p>Add batches and take attendance to see monthly reports.</p></div>`;
    return;
  }
  const months = yearMonths(page.year);
  const month = reportMonth(months, state.reportMonth, page.today);
  const batchId = reportBatch(page.batches, state.reportBatch);
  const register = await invoke('attendance_month', { batchId, month });
  state.reportBatch = batchId;
  state.reportMonth = month;

  const batchChoices = page.batches.map((b) => option(b.id, `${b.code} · ${b.name}`, batchId)).join('');
  const monthChoices = months.map((m) => option(m, monthName(m), month)).join('');
  box.innerHTML = `<div class="toolbar">
      <select name="batch" aria-label="Batch">${batchChoices}</select>
      <select name="month" aria-label="Month">${monthChoices}</select>
      <span class="held toolbar-count muted"></span></div>
    <div class="month-box"></div>`;
  drawMonth(box, register);

  const batchList = box.querySelector('[name="batch"]');
  const monthList = box.querySelector('[name="month"]');
  let loads = 0;
  const reload = async () => {
    const mine = ++loads;
    const wanted = { batchId: Number(batchList.value), month: monthList.value };
    try {
      const answer = await invoke('attendance_month', wanted);
      if (mine !== loads) return;
      state.reportBatch = wanted.batchId;
      state.reportMonth = wanted.month;
      drawMonth(box, answer);
    } catch (error) {
      if (mine !== loads) return;
      batchList.value = String(state.reportBatch);
      monthList.value = state.reportMonth;
      showFailure(error);
    }
  };
  batchList.addEventListener('change', reload);
  monthList.addEventListener('change', reload);
}

// ---- Staff check-in tab: drawn by the check-in module, which keeps its month in state.ciMonth

async function checkinTab(box) {
  try {
    const module = await import(CHECKIN_MODULE);
    if (typeof module.checkinTab !== 'function') throw new Error(`${CHECKIN_MODULE} has no checkinTab.`);
    await module.checkinTab(box, state);
  } catch (error) {
    box.innerHTML = '<div class="error-box"></div>';
    box.firstElementChild.textContent = `Something went wrong: ${errorText(error)}`;
  }
}

// ---- blank sheets

function blankDialogHtml(batches) {
  const choices = batches.length
    ? batches
        .map((b) => {
          const o = sheetOption(b);
          return `<label class="check sheet-pick"><input type="checkbox" name="batches" value="${esc(b.id)}" checked>
            <span><b class="nowrap">${esc(o.code)}</b> ${esc(o.name)} <span class="small muted nowrap">${esc(o.count)}</span></span></label>`;
        })
        .join('')
    : '<p class="muted">No batches yet.</p>';
  return `<form novalidate class="blank-form">
    <p>Keep a few printed for days the PC is off or broken. Teachers write P or A for each class, and the office enters them later.</p>
    <div class="field" data-f="batches" role="group" aria-label="Batches"><span class="label">Batches</span>
      <div class="sheet-picks">${choices}</div></div>
    <div class="form-actions"><button type="button" class="btn" data-act="cancel">Cancel</button>
      <button type="submit" class="btn primary"${batches.length ? '' : ' disabled'}>Print</button></div></form>`;
}



async function blankSheets() {
  let page, info;
  try {
    [page, info] = await Promise.all([invoke('batches_page', {}), invoke('app_info', {})]);
  } catch (error) {
    showFailure(error);
    return;
  }
  const offered = sheetBatches(page.batches);
  const dialog = modal({ title: 'Print blank attendance sheets', body: blankDialogHtml(offered) });
  const form = dialog.el.querySelector('form');
  form.querySelector('[data-act="cancel"]').addEventListener('click', dialog.close);
  onSubmit(form, async () => {
    const ticked = [...form.querySelectorAll('input[name="batches"]:checked')].map((box) => Number(box.value));
    if (!ticked.length) throw { kind: 'invalid', problems: [['batches', 'Choose at least one batch.']] };
    const sheets = await Promise.all(ticked.map((batchId) => invoke('attendance_sheet', { batchId, date: page.today })));
    dialog.close();
    const rowOf = (id) => offered.find((b) => b.id === id);
    printPages(sheets.map((sheet, i) => blankSheetHtml(rowOf(ticked[i]), sheet, info.centre)).join(''), info.centre);
  });
}
