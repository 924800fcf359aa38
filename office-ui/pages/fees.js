// The Fees screen: who is behind, every student's fee status, a year's payments and, for the
// current year, the fee plans of its batches.

import { esc, invoke, isOwner, toast } from '../lib.js';
import { date, money } from '../ui.js';
import { errorText } from '../format.js';
import { feeDetail, feePill, paymentsTable, remindButton, takePayment, whatsapp, wirePayments } from '../fee-ui.js';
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
  const discount = row.discount > 0 ? `<div class="small muted">${esc(money(row.discount))} discount</div>` : '';
  const since = row.status === 'overdue' && row.dueSince ? `<div class="small muted">since ${esc(date(row.dueSince))}</div>` : '';
  return `<tr data-student="${esc(row.studentId)}">
    <td><b>${esc(row.name)}</b>${left}<div class="small muted">${esc(who)}</div></td>
    <td class="right nowrap">${esc(money(row.total))}${discount}</td>
    <td class="right nowrap">${esc(money(row.paid))}</td>
    <td class="right nowrap">${esc(money(row.balance))}</td>
    <td>${feePill(row)}${since}</td>
    <td class="right"><span class="row-actions">${remindButton(wa, row, readOnly)}
      <button type="button" class="btn small" data-act="details">Details</button>
      ${actions.pay ? '<button type="button" class="btn small primary" data-act="pay">Take payment</button>' : ''}</span></td></tr>`;
}

function studentTableHtml(rows, readOnly, wa) {
  return `<table class="tbl fee-rows"><thead><tr><th>Student</th><th class="right">Yearly fee</th><th class="right">Paid</th>
    <th class="right">Balance</th><th>Status</th><th></th></tr></thead>
    <tbody>${rows.map((row) => studentRowHtml(row, readOnly, wa)).join('')}</tbody></table>`;
}

function drawStudents(box, page, tab, wa, view) {
  const rows = rowsFor(tab, page.students, state.text);
  if (!rows.length) {
    box.innerHTML = `<div class="empty">${esc(emptyText(tab, state.text))}</div>`;
    return;
  }
  box.innerHTML = studentTableHtml(rows, page.readOnly, wa);
  wa?.wireWa(box, null);
  const again = () => redraw(view);
  for (const tr of box.querySelectorAll('tr[data-student]')) {
    const row = rows.find((r) => String(r.studentId) === tr.dataset.student);
    tr.querySelector('[data-act="details"]').addEventListener('click', () =>
      feeDetail(row.studentId, again, { yearId: state.yearId, readOnly: page.readOnly }).catch(showFailure),
    );
    tr.querySelector('[data-act="pay"]')?.addEventListener('click', () => takePayment(row, again));
  }
}

// ---- the plans tab

function planRowHtml(batch, plans) {
  const plan = plans.find((p) => p.id === batch.planId);
  return `<tr><td><b class="nowrap">${esc(batch.code)}</b> <span class="muted">${esc(batch.name)}</span></td>
    <td class="right nowrap">${esc(money(batch.yearlyFee))}</td>
    <td>${esc(batch.planName)}<div class="small muted">${esc(partsText(plan?.parts))}</div></td>
    <td class="right">${esc(batch.students)}</td></tr>`;
}

async function drawPlans(box) {
  const { batches, plans } = await invoke('batches_page', {});
  const rows = batches.length
    ? batches.map((batch) => planRowHtml(batch, plans)).join('')
    : '<tr><td colspan="4" class="muted">No batches yet.</td></tr>';
  const who = isOwner()
    ? ' Change fees in <a href="#batches">Batches</a> and plans in <a href="#settings">Settings</a>.'
    : ' Only the owner can change fees and plans.';
  box.innerHTML = `<table class="tbl"><thead><tr><th>Batch</th><th class="right">Yearly fee</th><th>Instalment plan</th>
      <th class="right">Students</th></tr></thead><tbody>${rows}</tbody></table>
    <p class="small muted fee-note">A student's yearly fee is the total for every batch they join, minus any discount. The fee is fixed when they join; changing a batch's fee applies to new students only.${who}</p>`;
}

// ---- the screen

const searchHtml = () => `<div class="toolbar"><input type="search" name="search" class="toolbar-search"
    placeholder="Search by student or parent" aria-label="Search by student or parent" autocomplete="off" value="${esc(state.text)}"></div>`;

export async function render(view) {
  const page = await invoke('fees_page', { yearId: state.yearId });
  const tab = shownTab(state.tab, page.readOnly);
  const wa = page.readOnly ? null : await whatsapp();
  const listed = tab === 'overdue' || tab === 'all';
  view.innerHTML = `${headHtml(page)}${tilesHtml(page)}${tabsHtml(page, tab)}
    ${listed ? searchHtml() : ''}<div class="card fee-table"></div>`;
  const box = view.querySelector('.fee-table');

  view.querySelector('select[name="year"]')?.addEventListener('change', (event) => {
    state.yearId = yearIdFor(Number(event.target.value), page.years);
    redraw(view);
  });
  for (const button of view.querySelectorAll('[data-tab]')) {
    button.addEventListener('click', () => {
      state.tab = button.dataset.tab;
      redraw(view);
    });
  }
  view.querySelector('input[name="search"]')?.addEventListener('input', (event) => {
    state.text = event.target.value;
    drawStudents(box, page, tab, wa, view);
  });

  if (listed) drawStudents(box, page, tab, wa, view);
  else if (tab === 'payments') {
    box.innerHTML = paymentsTable(page.payments, true, page.readOnly);
    wirePayments(box, page.payments, () => redraw(view));
  } else await drawPlans(box);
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
