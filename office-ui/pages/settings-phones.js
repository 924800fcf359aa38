// Settings → Teacher phones: the address phones open (with its QR code), the live connection test,
// how to connect, the phones approved and waiting, and the rules teachers meet on the phone.

import { esc } from '../lib.js';
import { TEST_BOX, drawLive, notConnecting, qrHtml, shownAddress, systemOf, warningsHtml } from '../network.js';

// The address the owner picked, kept while the interface stays loaded.
let chosen = 0;

const countOf = (devices, status) => (devices ?? []).filter((d) => d.status === status).length;

function addressHtml(p) {
  const addresses = p.addresses ?? [];
  if (!addresses.length) {
    return `<div class="error-box">This PC isn't connected to a Wi-Fi or network cable, so phones can't reach it. Connect it to the centre's router.</div>`;
  }
  const index = shownAddress(chosen, addresses.length);
  const picker = addresses.length > 1
    ? `<label class="field"><span class="label">This PC has more than one network. Show the one the staff Wi-Fi uses:</span>
        <select data-address>${addresses.map((a, i) => `<option value="${i}"${i === index ? ' selected' : ''}>${esc(a.url)}</option>`).join('')}</select></label>`
    : '';
  return `${qrHtml(addresses[index])}${picker}
    <p class="marking"><span class="muted small">Marking allowed</span><br><b>${esc(p.earlyMinutes)} min before to ${esc(p.lateMinutes)} min after each class</b></p>`;
}

function connectCard(p, system) {
  const serverError = p.server?.error ? `<div class="error-box">${esc(p.server.error)}</div>` : '';
  return `<section class="card"><div class="head-row"><h2>Connect a teacher's phone</h2>
      <a class="btn small" href="#wifi">Wi-Fi setup guide</a></div>
    <p>Teachers mark attendance on their phones through this PC. No app to install and no internet needed: the phone and this PC just have to be on the centre's Wi-Fi.</p>
    ${warningsHtml(p.warnings)}${serverError}${addressHtml(p)}
    <p>${TEST_BOX}</p>${notConnecting(system)}
    <h3>How to connect</h3>
    <ol class="points">
      <li>Join the centre's staff Wi-Fi on the phone (not the guest Wi-Fi: it blocks the phone from reaching this PC).</li>
      <li>Open the camera and scan the QR code, or type the address in Chrome or Safari.</li>
      <li>Tap your name and enter your PIN. The first time, the office approves the phone on the <a href="#teachers">Staff</a> screen.</li>
      <li>Add it to the home screen: in Chrome, ⋮ → Add to Home screen; on iPhone, Share → Add to Home Screen.</li>
    </ol></section>`;
}

function phonesCard(p) {
  const approved = countOf(p.devices, 'approved');
  const waiting = countOf(p.devices, 'pending');
  const waitingText = waiting > 0 ? ` · <b>${waiting} waiting for approval</b>` : '';
  return `<section class="card"><h2>Phones</h2>
    <p>${approved} approved${waitingText}. Approve, reject or block phones on the <a href="#teachers">Staff</a> screen.</p>
    <h3>The rules on the phone</h3>
    <ul class="points">
      <li>A teacher sees only their own classes for today.</li>
      <li>A class can be marked from ${esc(p.earlyMinutes)} minutes before it starts until ${esc(p.lateMinutes)} minutes after it ends. After that, the office enters or corrects it on the Attendance screen.</li>
      <li>If this PC is off, the phone keeps the attendance and sends it when the PC is back, as long as it was marked in time.</li>
      <li>Only phones the office approved can mark attendance, and every save records which phone it came from.</li>
      <li>The phone page works only while this PC is on with Quorva open.</li>
    </ul></section>`;
}

export async function phonesTab(box, { app }) {
  const system = systemOf(app.info);
  await drawLive(box, {
    html: (p) => `<div class="phones-tab">${connectCard(p, system)}${phonesCard(p)}</div>`,
    wire: (element, setup, redraw) => {
      element.querySelector('[data-address]')?.addEventListener('change', (event) => {
        chosen = Number(event.target.value);
        redraw();
      });
    },
  });
}
