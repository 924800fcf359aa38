// A payment's receipt as the dialog shows it and the printer prints it. Every text from a record
// goes through esc: a name or a centre's address is never markup. No DOM here; the centre's mark
// is painted into the empty .mark once the receipt is on the page.

import { esc } from './lib.js';
import { date, money, phone } from './format.js';
import { modeName, paidOn } from './fee-rules.js';

const DASH = '—';

// The pairs under the head, in their order; the parent only when known.
export function receiptFacts(receipt) {
  const p = receipt.payment;
  const facts = [{ label: 'Student', value: `${p.student} · Class ${p.class}` }];
  if (receipt.parentName) facts.push({ label: 'Parent', value: receipt.parentName });
  facts.push({ label: 'Academic year', value: receipt.year });
  const codes = (receipt.batches ?? []).map((batch) => batch.code);
  facts.push({ label: 'Batches', value: codes.length ? codes.join(', ') : DASH });
  facts.push({ label: 'Paid by', value: p.reference ? `${modeName(p.mode)} · ${p.reference}` : modeName(p.mode) });
  return facts;
}

export function receiptFigures(receipt) {
  return [
    { label: 'Yearly fee', value: money(receipt.total) },
    { label: 'Paid to date', value: money(receipt.paidToDate) },
    { label: 'Balance remaining', value: money(receipt.balance), strong: true },
  ];
}

function centreHtml(centre) {
  const phoneLine = centre?.phone ? `<div>Phone ${esc(phone(centre.phone))}</div>` : '';
  return `<div class="receipt-centre"><b>${esc(centre?.name)}</b>
    <div class="receipt-addr">${esc(centre?.address)}</div>${phoneLine}</div>`;
}

const figureHtml = ({ label, value, strong }) =>
  strong ? `<tr class="strong"><th>${esc(label)}</th><td><b>${esc(value)}</b></td></tr>` : `<tr><td>${esc(label)}</td><td>${esc(value)}</td></tr>`;

export function receiptHtml(receipt, centre) {
  const p = receipt.payment;
  const cancelled = p.cancelledAt ? `<div class="receipt-void">CANCELLED · ${esc(p.cancelReason)}</div>` : '';
  const facts = receiptFacts(receipt)
    .map(({ label, value }) => `<dt>${esc(label)}</dt><dd>${esc(value)}</dd>`)
    .join('');
  return `<div class="receipt">
    <div class="receipt-head"><span class="mark"></span>${centreHtml(centre)}
      <div class="receipt-no"><div class="receipt-tag">RECEIPT</div><b>${esc(p.receiptNo)}</b>
        <div>${esc(date(paidOn(p)))}</div></div></div>
    ${cancelled}
    <dl class="receipt-facts">${facts}</dl>
    <div class="amount"><span>Amount received</span><b>${esc(money(p.amount))}</b></div>
    <table class="receipt-sum">${receiptFigures(receipt).map(figureHtml).join('')}</table>
    <div class="receipt-foot"><span>Received by ${esc(p.takenBy ?? DASH)}</span><span>Signature ____________</span></div>
  </div>`;
}
