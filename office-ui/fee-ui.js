// The fee pieces that the Fees and Students screens share: the status pill, the payment form, a
// student's fee detail, the payments table with its cancel dialog, and the printed receipt.

import { esc, invoke, isOwner, paintMark, printPages, toast } from './lib.js';
import { date, modal, money, onSubmit, phone } from './ui.js';
import { errorText, todayIso } from './format.js';
import {
  amountProblem,
  amountToOffer,
  cancelText,
  detailTiles,
  dueNotice,
  feePillOf,
  instalmentPillOf,
  leftNote,
  modeName,
  optionalModule,
  paidOn,
  paymentInput,
  paymentTiles,
  referenceFor,
  rowActions,
} from './fee-rules.js';
import { receiptHtml } from './receipt.js';
import { longList } from './long-list.js';

const SELECT_AFTER_MS = 30;
const PRINT_AFTER_MS = 300;
const DASH = '—';

const showFailure = (error) => toast(errorText(error), 'bad');

// The Remind buttons belong to the WhatsApp module. Until it is there the fee screens draw
// without them; the reason shows once.
export const whatsapp = optionalModule(() => import('./whatsapp.js'), showFailure);

const pill = ({ style, text }) => `<span class="pill ${style}">${esc(text)}</span>`;

export function feePill(row) {
  return pill(feePillOf(row));
}

// The Remind button of a student behind on fees, when WhatsApp is loaded.
export function remindButton(wa, row, readOnly) {
  return wa && rowActions(row, readOnly).remind ? wa.waButtons('fee', row, {}) : '';
}

function tilesHtml(tiles) {
  const tile = ({ label, value, smalls }) =>
    `<div><span class="small muted">${esc(label)}</span><b>${esc(value)}</b>${smalls
      .map((small) => `<span class="small muted">${esc(small)}</span>`)
      .join('')}</div>`;
  return `<div class="fee-strip">${tiles.map(tile).join('')}</div>`;
}

// ---- the payment form

const MODE_CHOICES = ['cash', 'upi', 'cheque'];

function paymentFormHtml(row) {
  const notice = dueNotice(row);
  const chips = MODE_CHOICES.map(
    (mode, i) => `<label class="mode-chip"><input type="radio" name="mode" value="${mode}"${i === 0 ? ' checked' : ''}> ${esc(modeName(mode))}</label>`,
  ).join('');
  return `<form novalidate class="pay-form">
    ${tilesHtml(paymentTiles(row))}
    ${notice ? `<p class="notice">${esc(notice)}</p>` : ''}
    <div class="row2">
      <label class="field" data-f="amount"><span class="label">Amount paid</span>
        <span class="hint">Any amount up to ${esc(money(row.balance))}</span>
        <input name="amount" inputmode="numeric" autocomplete="off" value="${esc(amountToOffer(row))}"></label>
      <label class="field" data-f="date"><span class="label">Date paid</span>
        <input name="date" type="date" value="${esc(todayIso())}"></label>
    </div>
    <div class="field" data-f="mode" role="radiogroup" aria-label="Paid by"><span class="label">Paid by</span>
      <div class="mode-chips">${chips}</div></div>
    <label class="field" data-f="reference" hidden><span class="label"></span><span class="hint"></span>
      <input name="reference" maxlength="40" autocomplete="off"></label>
    <div class="form-actions">
      <button type="button" class="btn" data-act="cancel">Cancel</button>
      <button type="submit" class="btn primary">Save and print receipt</button>
    </div></form>`;
}

// The reference box follows the mode at once: hidden for cash, named for UPI or a cheque.
function followMode(form) {
  const box = form.querySelector('[data-f="reference"]');
  const show = () => {
    const reference = referenceFor(form.elements.namedItem('mode').value);
    box.hidden = !reference;
    if (!reference) return;
    box.querySelector('.label').textContent = reference.label;
    const hint = box.querySelector('.hint');
    hint.textContent = reference.hint;
    hint.hidden = !reference.hint;
  };
  for (const radio of form.querySelectorAll('input[name="mode"]')) radio.addEventListener('change', show);
  show();
}

export function takePayment(row, onDone) {
  const dialog = modal({ title: `Take payment · ${row.name}`, body: paymentFormHtml(row) });
  const form = dialog.el.querySelector('form');
  const text = (name) => form.elements.namedItem(name).value;
  const amount = form.elements.namedItem('amount');
  setTimeout(() => amount.select(), SELECT_AFTER_MS);
  followMode(form);
  form.querySelector('[data-act="cancel"]').addEventListener('click', dialog.close);

  onSubmit(form, async () => {
    const input = paymentInput(row.studentId, {
      amount: text('amount'),
      mode: text('mode'),
      reference: text('reference'),
      date: text('date'),
      typedDate: form.querySelector('[data-f="date"] input[type="text"]')?.value,
    });
    const problem = amountProblem(input.amount);
    if (problem) throw { kind: 'invalid', problems: [['amount', problem]] };
    const receipt = await invoke('payment_take', { payment: input });
    dialog.close();
    toast(`${money(input.amount)} received · receipt ${receipt.payment.receiptNo}`);
    onDone?.();
    showReceipt(receipt, true).catch(showFailure);
  });
  return dialog;
}

// ---- a student's fee detail

function detailHeadHtml(row, readOnly, wa) {
  const actions = rowActions(row, readOnly);
  const parent = [row.parentName, phone(row.parentPhone)].filter(Boolean).join(' ');
  return `<div class="fee-head">
    <div>Class <b>${esc(row.class)}</b>${parent ? `<span class="muted"> · </span>${esc(parent)}` : ''}</div>
    <div class="fee-actions">${feePill(row)}${remindButton(wa, row, readOnly)}
      ${actions.pay ? '<button type="button" class="btn small primary" data-act="take-payment">Take payment</button>' : ''}</div>
  </div>`;
}

function batchesHtml(batches) {
  if (!batches.length) return '<p class="muted">Not in any batch this year.</p>';
  const rows = batches
    .map(
      (b) => `<tr><td><b class="nowrap">${esc(b.code)}</b> <span class="muted">${esc(b.name)}</span></td>
      <td>${esc(b.plan)}</td><td class="right nowrap">${esc(money(b.fee))}</td></tr>`,
    )
    .join('');
  return `<table class="tbl"><thead><tr><th>Batch</th><th>Instalment plan</th><th class="right">Yearly fee</th></tr></thead>
    <tbody>${rows}</tbody></table>`;
}

function instalmentsHtml(lines) {
  if (!lines.length) return '<p class="muted">No instalments.</p>';
  const rows = lines
    .map(
      (line) => `<tr><td class="nowrap">${esc(date(line.due))}${line.note ? ` <span class="small muted">${esc(line.note)}</span>` : ''}</td>
      <td class="right nowrap">${esc(money(line.amount))}</td>
      <td class="right nowrap">${line.paid ? esc(money(line.paid)) : DASH}</td>
      <td>${pill(instalmentPillOf(line))}${esc(leftNote(line))}</td></tr>`,
    )
    .join('');
  return `<table class="tbl"><thead><tr><th>Due</th><th class="right">Amount</th><th class="right">Paid</th><th>Status</th></tr></thead>
    <tbody>${rows}</tbody></table>`;
}

function detailHtml(detail, readOnly, wa) {
  const row = detail.summary;
  const archived = readOnly
    ? `<p class="notice">This year is archived, so it's read-only. Anything left unpaid moved to the new year as an opening balance.</p>`
    : '';
  return `<div class="fee-detail">${detailHeadHtml(row, readOnly, wa)}${archived}${tilesHtml(detailTiles(row))}
    <h3>Batches</h3>${batchesHtml(detail.batches)}
    <h3>Instalments</h3>${instalmentsHtml(detail.instalments)}
    <h3>Payments</h3>${paymentsTable(detail.payments, false, readOnly)}</div>`;
}

export async function feeDetail(studentId, onChange, { yearId = null, readOnly = false } = {}) {
  const detail = await invoke('fee_detail', { studentId, yearId });
  const wa = readOnly ? null : await whatsapp();
  const row = detail.summary;
  const dialog = modal({ title: `Fees · ${row.name}`, wide: true, body: detailHtml(detail, readOnly, wa) });
  wa?.wireWa(dialog.el, null);
  dialog.el.querySelector('[data-act="take-payment"]')?.addEventListener('click', () => {
    dialog.close();
    takePayment(row, onChange);
  });
  wirePayments(dialog.el, detail.payments, async () => {
    dialog.close();
    await onChange?.();
    feeDetail(studentId, onChange, { yearId, readOnly }).catch(showFailure);
  });
  return { el: dialog.el, summary: row };
}

// ---- the payments table

// Receipt, date, paid by, taken by, amount and the buttons.
const PAYMENT_COLUMNS = 6;

function paymentRowHtml(p, withStudent, canCancel) {
  const cancelled = Boolean(p.cancelledAt);
  const student = withStudent
    ? `<td class="name"><b>${esc(p.student)}</b><div class="small muted">Class ${esc(p.class)}</div></td>`
    : '';
  const reference = p.reference ? `<div class="small muted">${esc(p.reference)}</div>` : '';
  const cancel =
    canCancel && !cancelled ? `<button type="button" class="btn small danger" data-cancel="${esc(p.id)}">Cancel</button>` : '';
  return `<tr${cancelled ? ' class="cancelled with-reason"' : ''}>${student}
    <td class="nowrap">${esc(p.receiptNo)}</td>
    <td class="nowrap">${esc(date(paidOn(p)))}</td>
    <td>${esc(modeName(p.mode))}${reference}</td>
    <td class="name"><span>${esc(p.takenBy ?? DASH)}</span></td>
    <td class="right nowrap paid-amount">${esc(money(p.amount))}</td>
    <td class="right nowrap"><span class="row-actions"><button type="button" class="btn small" data-receipt="${esc(p.id)}">Receipt</button>${cancel}</span></td></tr>${cancelled ? reasonRowHtml(p, withStudent) : ''}`;
}

// The reason runs from the receipt number to the table's edge on a line of its own, so that it
// widens no column.
function reasonRowHtml(p, withStudent) {
  return `<tr class="cancelled reason">${withStudent ? '<td></td>' : ''}
    <td colspan="${PAYMENT_COLUMNS}"><div class="small cancel-note">Cancelled: ${esc(p.cancelReason)}</div></td></tr>`;
}

const NO_PAYMENTS = '<p class="empty">No payments yet.</p>';

// A student's name without spaces, a UPI reference and who took the payment, with a word of 18
// letters in her name, fill more than a narrow window: the table scrolls inside its card.
function paymentsTableHtml(withStudent, rows) {
  return `<div class="scroll-x table-box"><table class="tbl payments"><thead><tr>${withStudent ? '<th>Student</th>' : ''}<th>Receipt</th><th>Date</th>
    <th>Paid by</th><th>Taken by</th><th class="right">Amount</th><th></th></tr></thead>
    <tbody>${rows}</tbody></table></div>`;
}

const mayCancel = (readOnly) => isOwner() && !readOnly;

export function paymentsTable(payments, withStudent = true, readOnly = false) {
  if (!payments.length) return NO_PAYMENTS;
  const canCancel = mayCancel(readOnly);
  return paymentsTableHtml(withStudent, payments.map((p) => paymentRowHtml(p, withStudent, canCancel)).join(''));
}

// A year's payments, with the student column, into box: only the rows in view are drawn, and the
// buttons work through one handler. Gives the long list, or null when there are no payments.
export function paymentsList(box, payments, readOnly, onCancelled) {
  if (!payments.length) {
    box.innerHTML = NO_PAYMENTS;
    return null;
  }
  box.innerHTML = paymentsTableHtml(true, '');
  const canCancel = mayCancel(readOnly);
  const list = longList(box.querySelector('tbody'), {
    items: payments,
    rowHtml: (p) => paymentRowHtml(p, true, canCancel),
    kind: 'payments',
  });
  wirePayments(box, payments, onCancelled);
  return list;
}

// One handler for every Receipt and Cancel button under root, drawn now or later.
export function wirePayments(root, payments, onCancelled) {
  const byId = new Map(payments.map((p) => [String(p.id), p]));
  root.addEventListener('click', async (event) => {
    const receipt = event.target.closest('[data-receipt]');
    if (receipt) {
      try {
        await showReceipt(await invoke('receipt_get', { id: Number(receipt.dataset.receipt) }));
      } catch (error) {
        showFailure(error);
      }
      return;
    }
    const cancel = event.target.closest('[data-cancel]');
    if (cancel) cancelDialog(byId.get(cancel.dataset.cancel), onCancelled);
  });
}

function cancelDialog(payment, onCancelled) {
  const dialog = modal({
    title: `Cancel receipt ${payment.receiptNo}`,
    body: `<form novalidate class="cancel-form"><p>${esc(cancelText(payment))}</p>
      <label class="field" data-f="reason"><span class="label">Why is it being cancelled?</span>
        <input name="reason" maxlength="200" autocomplete="off" placeholder="e.g. Entered twice"></label>
      <div class="form-actions">
        <button type="button" class="btn" data-act="keep">Keep payment</button>
        <button type="submit" class="btn danger">Cancel payment</button>
      </div></form>`,
  });
  const form = dialog.el.querySelector('form');
  form.querySelector('[data-act="keep"]').addEventListener('click', dialog.close);
  onSubmit(form, async () => {
    await invoke('payment_cancel', { id: payment.id, reason: form.elements.namedItem('reason').value });
    dialog.close();
    toast(`Receipt ${payment.receiptNo} cancelled`);
    onCancelled?.();
  });
}

// ---- the receipt


export async function showReceipt(receipt, printNow = false) {
  const { centre } = await invoke('app_info', {});
  const html = receiptHtml(receipt, centre);
  const dialog = modal({
    title: `Receipt ${receipt.payment.receiptNo}`,
    wide: true,
    body: `${html}<div class="form-actions">
      <button type="button" class="btn" data-act="close">Close</button>
      <button type="button" class="btn primary" data-act="print">Print</button></div>`,
  });
  paintMark(dialog.el.querySelector('.receipt .mark'), centre);
  const print = () => printPages(html, centre);
  dialog.el.querySelector('[data-act="close"]').addEventListener('click', dialog.close);
  dialog.el.querySelector('[data-act="print"]').addEventListener('click', print);
  if (printNow) setTimeout(print, PRINT_AFTER_MS);
  return dialog;
}
