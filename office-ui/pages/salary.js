// The Salary screen: one month's pay for every teacher and office staff member, paid marks, the
// unpaid-leave calendar, the month's advances and a payslip per person. Owner only.

import { esc, invoke, paintMark, printPages, toast } from '../lib.js';
import { date, modal, money, num, onSubmit } from '../ui.js';
import { errorText, todayIso } from '../format.js';
import {
  advanceDateFor,
  calendarOf,
  canGoForward,
  deductionsOf,
  firstName,
  lineActions,
  lineKey,
  monthName,
  payLine,
  payslipPaidText,
  payslipRows,
  perDay,
  personOf,
  shift,
  tilesOf,
} from '../salary-rules.js';

// Kept while the interface runs; null asks for the current month.
const S = { month: null };

const showFailure = (error) => toast(errorText(error), 'bad');

// ---- the page

function headHtml(page) {
  const forward = canGoForward(page)
    ? `<button type="button" class="btn" data-month="1">${esc(monthName(shift(page.month, 1)))} ›</button>`
    : '';
  return `<div class="page-head head-row"><div><h1>Salary · ${esc(monthName(page.month))}</h1>
    <p class="muted">Worked out from the classes each teacher took (substitutes are paid for the classes they covered), hours, or a fixed monthly amount. Unpaid leave and advances are taken off.</p></div>
    <div class="month-nav"><button type="button" class="btn" data-month="-1">‹ ${esc(monthName(shift(page.month, -1)))}</button>${forward}</div></div>`;
}

function tilesHtml(page) {
  const tile = ({ label, value, small, bad }) =>
    `<div class="kpi"><span class="small muted">${esc(label)}</span><b${bad ? ' class="red"' : ''}>${esc(value)}</b>${small ? `<span class="small muted">${esc(small)}</span>` : ''}</div>`;
  return `<div class="kpis">${tilesOf(page).map(tile).join('')}</div>`;
}

function actionHtml(action, key) {
  const title = action.title ? ` title="${esc(action.title)}"` : '';
  if (action.act === 'paid') return `<span class="pill ok"${title}>${esc(action.label)}</span>`;
  const cls = action.act === 'pay' ? 'btn small primary' : 'btn small';
  return `<button type="button" class="${cls}" data-act="${action.act}" data-key="${esc(key)}"${title}>${esc(action.label)}</button>`;
}

function lineRowHtml(line, page) {
  const key = lineKey(line);
  const cut = deductionsOf(line);
  const notes = cut.notes
    .map((note) => `<div class="small ${note.bad ? 'red' : 'muted'}">${esc(note.text)}</div>`)
    .join('');
  const actions = lineActions(line, page)
    .map((action) => actionHtml(action, key))
    .join(' ');
  // Named as its buttons are: when Mark paid or Undo draws the row again with other buttons, the
  // focus stays in it.
  return `<tr data-key="${esc(key)}"><td class="name"><b>${esc(line.name)}</b><div class="small muted">${esc(line.title)}</div></td>
    <td class="pay">${esc(line.basis)}<div class="small muted">${esc(payLine(line))}</div></td>
    <td class="right nowrap">${esc(money(line.gross))}</td>
    <td class="right nowrap">${esc(cut.text)}${notes}</td>
    <td class="right nowrap"><b>${esc(money(line.net))}</b></td>
    <td class="right actions">${actions}</td></tr>`;
}

function linesHtml(page) {
  if (!page.lines.length)
    return '<div class="card"><p class="muted">No teachers or paid office staff yet. Add them on the Staff screen.</p></div>';
  return `<div class="card"><table class="tbl salary-lines"><thead><tr><th>Name</th><th>Pay</th>
    <th class="right">Gross</th><th class="right">Deductions</th><th class="right">Net pay</th><th></th></tr></thead>
    <tbody>${page.lines.map((line) => lineRowHtml(line, page)).join('')}</tbody></table></div>`;
}

function advancesHtml(page) {
  const rows = page.advances
    .map(
      (a) => `<tr><td class="name"><b>${esc(a.name)}</b>${a.note ? `<div class="small muted">${esc(a.note)}</div>` : ''}</td>
      <td class="nowrap">${esc(date(a.givenOn))}</td><td class="right nowrap">${esc(money(a.amount))}</td>
      <td class="right"><button type="button" class="btn small danger" data-remove="${a.id}">Remove</button></td></tr>`,
    )
    .join('');
  const body = page.advances.length
    ? `<table class="tbl"><tbody>${rows}</tbody></table>`
    : '<p class="muted">No advances this month. An advance is taken off the next salary that is marked paid; if it is more than that salary, the rest carries over.</p>';
  return `<div class="card advances"><div class="head-row"><h3>Advances in ${esc(monthName(page.month))}</h3>
    <button type="button" class="btn small" data-act="advance">+ Record an advance</button></div>${body}</div>`;
}

export async function render(view) {
  const page = await invoke('salary_page', { month: S.month });
  S.month = page.month;
  view.innerHTML = `${headHtml(page)}${tilesHtml(page)}${linesHtml(page)}${advancesHtml(page)}`;
  const done = () => render(view).catch(showFailure);
  const lineOf = (key) => page.lines.find((line) => lineKey(line) === key);

  for (const button of view.querySelectorAll('[data-month]'))
    button.addEventListener('click', () => {
      S.month = shift(page.month, Number(button.dataset.month));
      done();
    });
  for (const button of view.querySelectorAll('[data-act][data-key]')) {
    const line = lineOf(button.dataset.key);
    const act = button.dataset.act;
    button.addEventListener('click', () => {
      if (act === 'pay') markPaid(button, line, page.month, done);
      else if (act === 'undo') undo(line, page.month, done);
      else if (act === 'leave') leave(line, page.month, done).catch(showFailure);
      else if (act === 'payslip') payslip(line, page.month).catch(showFailure);
    });
  }
  view.querySelector('[data-act="advance"]').addEventListener('click', () => advanceForm(page.lines, page.month, done));
  for (const button of view.querySelectorAll('[data-remove]'))
    button.addEventListener('click', async () => {
      try {
        await invoke('advance_delete', { id: Number(button.dataset.remove) });
        toast('Advance removed');
        done();
      } catch (error) {
        showFailure(error);
      }
    });
}

async function markPaid(button, line, month, done) {
  button.disabled = true;
  try {
    await invoke('salary_mark_paid', { kind: line.kind, id: line.id, month });
    toast(`${line.name}: ${money(line.net)} marked paid`);
    done();
  } catch (error) {
    showFailure(error);
    button.disabled = false;
  }
}

// ---- undo

function undo(line, month, done) {
  const dialog = modal({
    title: `Undo ${line.name}'s payment?`,
    body: `<form novalidate><p>${esc(money(line.net))} for ${esc(monthName(month))} goes back to unpaid, and the figures are worked out again from today's records.</p>
      <div class="form-actions"><button type="button" class="btn" data-act="keep">Keep it paid</button>
      <button type="submit" class="btn danger">Undo payment</button></div></form>`,
  });
  const form = dialog.el.querySelector('form');
  form.querySelector('[data-act="keep"]').addEventListener('click', dialog.close);
  onSubmit(form, async () => {
    await invoke('salary_unmark_paid', { kind: line.kind, id: line.id, month });
    dialog.close();
    toast('Payment undone');
    done();
  });
}

// ---- the leave calendar

const WEEK_HEAD = ['S', 'M', 'T', 'W', 'T', 'F', 'S'];

async function leave(line, month, done) {
  const marked = await invoke('leave_days', { kind: line.kind, id: line.id, month });
  const { offset, days } = calendarOf(month, marked);
  const cells = [
    ...WEEK_HEAD.map((d) => `<span class="cal-head">${d}</span>`),
    ...Array.from({ length: offset }, () => '<span></span>'),
    ...days.map(
      (d) =>
        `<button type="button" class="cal-day${d.marked ? ' on' : ''}" data-date="${d.iso}" aria-pressed="${d.marked}">${d.day}</button>`,
    ),
  ].join('');
  const dialog = modal({
    title: `Unpaid leave · ${line.name}`,
    body: `<p>Click the days ${esc(firstName(line.name))} was on unpaid leave in ${esc(monthName(month))}. Each day takes ${esc(money(perDay(line.rate)))} (a month's pay ÷ 26) off.</p>
      <div class="leave-cal">${cells}</div>
      <div class="form-actions"><button type="button" class="btn primary" data-act="done">Done</button></div>`,
    onClose: done,
  });
  dialog.el.querySelector('[data-act="done"]').addEventListener('click', dialog.close);
  for (const button of dialog.el.querySelectorAll('.cal-day'))
    button.addEventListener('click', async () => {
      const wish = !button.classList.contains('on');
      button.disabled = true;
      try {
        await invoke('leave_set', { kind: line.kind, id: line.id, date: button.dataset.date, on: wish });
        button.classList.toggle('on', wish);
        button.setAttribute('aria-pressed', String(wish));
      } catch (error) {
        showFailure(error);
      } finally {
        button.disabled = false;
      }
    });
}

// ---- recording an advance

function advanceForm(lines, month, done) {
  const options = lines
    .map((line) => `<option value="${esc(lineKey(line))}">${esc(line.name)} · ${esc(line.title)}</option>`)
    .join('');
  const dialog = modal({
    title: 'Record an advance',
    body: `<form novalidate>
      <label class="field" data-f="person"><span class="label">Given to</span>
        <select name="person"><option value="">Choose…</option>${options}</select></label>
      <div class="row2">
        <label class="field" data-f="amount"><span class="label">Amount (₹)</span>
          <input name="amount" inputmode="numeric" autocomplete="off"></label>
        <label class="field" data-f="date"><span class="label">Date given</span>
          <input name="date" type="date" value="${esc(advanceDateFor(month, todayIso()))}"></label>
      </div>
      <label class="field" data-f="note"><span class="label">Note</span><span class="hint">Optional</span>
        <input name="note" maxlength="100" autocomplete="off"></label>
      <p class="small muted">It comes off the next salary that is marked paid.</p>
      <div class="form-actions"><button type="button" class="btn" data-act="cancel">Cancel</button>
        <button type="submit" class="btn primary">Save advance</button></div></form>`,
  });
  const form = dialog.el.querySelector('form');
  form.querySelector('[data-act="cancel"]').addEventListener('click', dialog.close);
  onSubmit(form, async () => {
    const { kind, id } = personOf(form.elements.namedItem('person').value);
    const note = form.elements.namedItem('note').value;
    const advance = await invoke('advance_add', {
      advance: { kind, id, amount: num(form, 'amount'), date: form.elements.namedItem('date').value, note: note || null },
    });
    dialog.close();
    toast(`${money(advance.amount)} advance to ${advance.name} saved`);
    done();
  });
}

// ---- the payslip

function payslipHtml(line, month, centre) {
  const facts = [
    ['Name', line.name],
    ['Role', line.title],
    ['Pay', line.basis],
  ]
    .map(([label, value]) => `<dt>${esc(label)}</dt><dd>${esc(value)}</dd>`)
    .join('');
  const rows = payslipRows(line)
    .map(({ label, value }) => `<tr><td>${esc(label)}</td><td>${esc(value)}</td></tr>`)
    .join('');
  const left = line.advanceLeft
    ? `<p class="small muted carry">Advance still to recover: ${esc(money(line.advanceLeft))}</p>`
    : '';
  return `<div class="receipt payslip">
    <div class="receipt-head"><span class="mark"></span><div class="receipt-centre"><b>${esc(centre?.name)}</b>
      <div class="receipt-addr">${esc(centre?.address ?? '')}</div></div>
      <div class="receipt-no"><div class="receipt-tag">PAYSLIP</div><b>${esc(monthName(month))}</b></div></div>
    <dl class="receipt-facts">${facts}</dl>
    <table class="receipt-sum">${rows}</table>
    <div class="amount"><span>Net pay</span><b>${esc(money(line.net))}</b></div>
    ${left}
    <div class="receipt-foot"><span>${esc(payslipPaidText(line))}</span><span>Signature ____________</span></div>
  </div>`;
}


async function payslip(line, month) {
  const { centre } = await invoke('app_info', {});
  const html = payslipHtml(line, month, centre);
  const dialog = modal({
    title: `Payslip · ${line.name}`,
    wide: true,
    body: `${html}<div class="form-actions"><button type="button" class="btn" data-act="close">Close</button>
      <button type="button" class="btn primary" data-act="print">Print</button></div>`,
  });
  paintMark(dialog.el.querySelector('.receipt .mark'), centre);
  dialog.el.querySelector('[data-act="close"]').addEventListener('click', dialog.close);
  dialog.el.querySelector('[data-act="print"]').addEventListener('click', () => printPages(html, centre));
}

