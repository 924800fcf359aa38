// The Fees screen: who is behind, every student's fee status, a year's payments and, for the
// current year, the fee plans of its batches.

import { esc, invoke, isOwner, toast } from '../lib.js';
import { date, money, oneLine } from '../ui.js';
import { errorText } from '../format.js';
import { feeDetail, feePill, paymentsList, remindButton, takePayment, whatsapp } from '../fee-ui.js';
import { longList } from '../long-list.js';
import {
  emptyText,
  partsText,
  rowActions,
  rowsFor,
  shownTab,
  tabsOf,
  tilesOf,
  yearIdFor,
  yearOptions,
} from '../fee-rules.js';

// Kept while the interface runs, so the screen is as it was left; yearId null is the current year.
const state = { tab: 'overdue', text: '', yearId: null };

const showFailure = (error) => toast(errorText(error), 'bad');

// ---- head, tiles and tabs

function yearPickerHtml(page) {
  if (page.years.length < 2) return '';
  const options = yearOptions(page.years, page.year.id)
    .map((o) => `<option value="${esc(o.value)}"${o.selected ? ' selected' : ''}>${esc(o.label)}</option>`)
    .join('');
  return `<label class="field year-pick"><span class="label">Academic year</span><select name="year">${options}</select></label>`;
}

function headHtml(page) {
  const line = page.readOnly
    ? 'An archived year: read-only. Unpaid fees moved to the new year as opening balances.'
    : 'Yearly fees paid in parts. Each payment is set against the instalments in order.';
  return `<div class="page-head head-row"><div><h1>Fees · ${esc(page.year.name)}</h1><p class="muted">${esc(line)}</p></div>
    ${yearPickerHtml(page)}</div>`;
}

function tilesHtml(page) {
  const tile = ({ label, value, small }) =>
    `<div class="kpi"><span class="small muted">${esc(label)}</span><b>${esc(value)}</b>${small ? `<span class="small muted">${esc(small)}</span>` : ''}</div>`;
  return `<div class="kpis">${tilesOf(page, isOwner()).map(tile).join('')}</div>`;
}

function tabsHtml(page, tab) {
  const buttons = tabsOf(page)
    .map(
      ({ key, label }) =>
        `<button type="button" role="tab" data-tab="${key}" aria-selected="${key === tab}"${key === tab ? ' class="current"' : ''}>${esc(label)}</button>`,
    )
    .join('');
  return `<nav class="tabs" role="tablist">${buttons}</nav>`;
}

// ---- the student table

function studentRowHtml(row, readOnly, wa) {
  const actions = rowActions(row, readOnly);
  const left = row.active ? '' : ' <span class="pill muted">Left</span>';
  const who = row.parentName ? `Class ${row.class} · ${row.parentName}` : `Class ${row.class}`;
  const discount = row.discount > 0 ? `<div class="small muted discount">${oneLine(money(row.discount))} discount</div>` : '';
  const since = row.status === 'overdue' && row.dueSince ? `<div class="small muted">since ${esc(date(row.dueSince))}</div>` : '';
  return `<tr data-student="${esc(row.studentId)}">
    <td class="name"><b>${esc(row.name)}</b>${left}<div class="small muted">${esc(who)}</div></td>
    <td class="right nowrap">${esc(money(row.total))}${discount}</td>
    <td class="right nowrap">${esc(money(row.paid))}</td>
    <td class="right nowrap">${esc(money(row.balance))}</td>
    <td>${feePill(row)}${since}</td>
    <td class="right"><span class="row-actions">${remindButton(wa, row, readOnly)}
      <button type="button" class="btn small" data-act="details">Details</button>
      ${actions.pay ? '<button type="button" class="btn small primary" data-act="pay">Take payment</button>' : ''}</span></td></tr>`;
}

const STUDENT_TABLE = `<table class="tbl fee-rows"><thead><tr><th>Student</th><th class="right">Yearly fee</th>
    <th class="right">Paid</th><th class="right">Balance</th><th>Status</th><th></th></tr></thead><tbody></tbody></table>`;

// The rows of the tab that match the search, drawn in part as the view scrolls; the table stays
// when only the search changes.
function drawStudents(screen, panel) {
  const { page, wa } = screen;
  const rows = rowsFor(panel.tab, page.students, state.text);
  panel.text = state.text;
  if (!rows.length) {
    panel.list = null;
    panel.box.innerHTML = `<div class="empty">${esc(emptyText(panel.tab, state.text))}</div>`;
    return;
  }
  if (panel.list) {
    panel.list.setItems(rows);
    remindersFor(screen, rows, panel);
    return;
  }
  panel.box.innerHTML = STUDENT_TABLE;
  panel.list = longList(panel.box.querySelector('tbody'), {
    items: rows,
    rowHtml: (row) => studentRowHtml(row, page.readOnly, wa),
    kind: 'fee-rows',
    onDraw: (tbody) => screen.wire?.(tbody),
  });
  remindersFor(screen, rows, panel);
}

// The Remind buttons' set-up and the openings are fetched once for the screen, when a row has one;
// from then on the rows are wired as they are drawn. Rows drawn before it came are wired then: a
// wired button names its language, or the time it was sent, and may need more room.
function remindersFor(screen, rows, panel) {
  if (screen.wire || !screen.wa || !rows.some((row) => rowActions(row, screen.page.readOnly).remind)) return;
  screen.wiring ??= screen.wa.waWiring(null).then((wire) => {
    screen.wire = wire;
    return wire;
  });
  screen.wiring.then((wire) => {
    wire(panel.box);
    panel.list?.changed();
  });
}

function wireStudents(screen, panel) {
  const again = () => redraw(screen.view);
  panel.box.addEventListener('click', (event) => {
    const button = event.target.closest('[data-act]');
    const row = button && panel.list?.itemOf(button);
    if (!row) return;
    if (button.dataset.act === 'pay') takePayment(row, again);
    else feeDetail(row.studentId, again, { yearId: state.yearId, readOnly: screen.page.readOnly }).catch(showFailure);
  });
}

// ---- the plans tab

function planRowHtml(batch, plans) {
  const plan = plans.get(batch.planId);
  return `<tr><td><b class="code">${esc(batch.code)}</b> <span class="muted">${esc(batch.name)}</span></td>
    <td class="right nowrap">${esc(money(batch.yearlyFee))}</td>
    <td>${esc(batch.planName)}<div class="small muted">${esc(partsText(plan?.parts))}</div></td>
    <td class="right">${esc(batch.students)}</td></tr>`;
}

async function drawPlans(box) {
  const { batches, plans } = await invoke('batches_page', {});
  const byId = new Map(plans.map((plan) => [plan.id, plan]));
  const rows = batches.length
    ? batches.map((batch) => planRowHtml(batch, byId)).join('')
    : '<tr><td colspan="4" class="muted">No batches yet.</td></tr>';
  const who = isOwner()
    ? ' Change fees in <a href="#batches">Batches</a> and plans in <a href="#settings">Settings</a>.'
    : ' Only the owner can change fees and plans.';
  box.innerHTML = `<table class="tbl"><thead><tr><th>Batch</th><th class="right">Yearly fee</th><th>Instalment plan</th>
      <th class="right">Students</th></tr></thead><tbody>${rows}</tbody></table>
    <p class="small muted fee-note">A student's yearly fee is the total for every batch they join, minus any discount. The fee is fixed when they join; changing a batch's fee applies to new students only.${who}</p>`;
}

// ---- the tabs: each drawn when first shown and kept, hidden, until the page is fetched again

const listed = (tab) => tab === 'overdue' || tab === 'all';

const TAB_DRAWINGS = {
  overdue: drawStudents,
  all: drawStudents,
  payments: (screen, panel) => {
    panel.list = paymentsList(panel.box, screen.page.payments, screen.page.readOnly, () => redraw(screen.view));
  },
  plans: (screen, panel) => drawPlans(panel.box),
};

function newPanel(screen, tab) {
  const box = document.createElement('div');
  box.className = 'card fee-table';
  box.dataset.panel = tab;
  screen.view.querySelector('.fee-tabs').append(box);
  const panel = { tab, box, list: null, text: null };
  if (listed(tab)) wireStudents(screen, panel);
  screen.panels.set(tab, panel);
  return panel;
}

// The tab's box, drawn now when it has not been or its search has changed since.
async function panelFor(screen, tab) {
  const drawn = screen.panels.get(tab);
  if (drawn && !(listed(tab) && drawn.text !== state.text)) return drawn;
  const panel = drawn ?? newPanel(screen, tab);
  try {
    await TAB_DRAWINGS[tab](screen, panel);
  } catch (error) {
    // Drawn afresh the next time the tab is chosen.
    screen.panels.delete(tab);
    panel.box.remove();
    throw error;
  }
  return panel;
}

function markTab(screen, tab) {
  for (const button of screen.view.querySelectorAll('[data-tab]')) {
    const on = button.dataset.tab === tab;
    button.setAttribute('aria-selected', String(on));
    button.classList.toggle('current', on);
  }
  screen.view.querySelector('.fee-search').hidden = !listed(tab);
}

// Where the tabs stand in the view's scrolling.
function tabsTop(view) {
  return view.querySelector('.tabs').getBoundingClientRect().top - view.getBoundingClientRect().top + view.scrollTop;
}

// Shows a tab: one shown before where the user left it, a new one with the tabs still in view. A
// screen drawn afresh keeps the view where it was.
async function showTab(screen, tab, { keepScroll = false } = {}) {
  const { view } = screen;
  if (screen.tab) screen.scrolls.set(screen.tab, view.scrollTop);
  screen.tab = tab;
  markTab(screen, tab);
  for (const panel of screen.panels.values()) panel.box.hidden = panel.tab !== tab;
  if (!keepScroll) view.scrollTop = screen.scrolls.get(tab) ?? Math.min(view.scrollTop, tabsTop(view));
  const panel = await panelFor(screen, tab);
  if (screen.tab === tab) panel.list?.sync();
}

// ---- the screen

const searchHtml = () => `<div class="toolbar fee-search"><input type="search" name="search" class="toolbar-search"
    placeholder="Search by student or parent" aria-label="Search by student or parent" autocomplete="off" value="${esc(state.text)}"></div>`;

function wireScreen(screen) {
  const { view, page } = screen;
  view.querySelector('select[name="year"]')?.addEventListener('change', (event) => {
    state.yearId = yearIdFor(Number(event.target.value), page.years);
    redraw(view);
  });
  for (const button of view.querySelectorAll('[data-tab]')) {
    button.addEventListener('click', () => {
      state.tab = button.dataset.tab;
      showTab(screen, state.tab).catch(showFailure);
    });
  }
  const search = view.querySelector('input[name="search"]');
  search.addEventListener('input', () => {
    state.text = search.value;
    const panel = screen.panels.get(screen.tab);
    drawStudents(screen, panel);
    // The rows found stand under the search box.
    panel.list?.reveal(0, search);
  });
}

export async function render(view) {
  const page = await invoke('fees_page', { yearId: state.yearId });
  const wa = page.readOnly ? null : await whatsapp();
  view.innerHTML = `${headHtml(page)}${tilesHtml(page)}${tabsHtml(page, shownTab(state.tab, page.readOnly))}
    ${searchHtml()}<div class="fee-tabs"></div>`;
  const screen = { view, page, wa, tab: null, panels: new Map(), scrolls: new Map(), wiring: null, wire: null };
  wireScreen(screen);
  await showTab(screen, shownTab(state.tab, page.readOnly), { keepScroll: true });
}

// After a change the screen is drawn again; if that fails, the reason stands in its place.
async function redraw(view) {
  try {
    await render(view);
  } catch (error) {
    view.innerHTML = '<div class="error-box"></div>';
    view.firstElementChild.textContent = `Something went wrong: ${errorText(error)}`;
  }
}
