// The Wi-Fi setup guide: four steps that get teachers' phones to reach this PC. The shell sends a
// new centre's owner here once, right after the first sign-in.

import { esc } from '../lib.js';
import { FIREWALL_STEP, TEST_BOX, drawLive, notConnecting, qrHtml, systemOf, warningsHtml } from '../network.js';
import { openSettings } from './settings.js';

export const guide = { firstRun: false };

const PROFILES = {
  public: '<span class="pill bad">Public</span>',
  private: '<span class="pill ok">Private</span>',
  domain: '<span class="pill ok">Private</span>',
};

const networkName = (adapter, fallback) => (adapter?.network ? `<b>${esc(adapter.network)}</b>` : fallback);

function headHtml(first) {
  const line = first
    ? "One last thing before you start: set up the Wi-Fi so teachers' phones can reach this PC. It takes about 15 minutes, once."
    : "Set up the Wi-Fi so teachers' phones can reach this PC. It takes about 15 minutes, once.";
  return `<div class="page-head wifi-head"><div><h1>Wi-Fi setup guide</h1>
    <p class="muted">${line}</p></div>
    <button type="button" class="btn" data-leave>${first ? 'Skip for now' : 'Back to Settings'}</button></div>`;
}

const STEP_ONE = `<li><h2>Choose the Wi-Fi for staff phones</h2>
  <p>Teachers' phones and this PC must be on the same Wi-Fi. Pick one way:</p>
  <div class="guide">
    <div class="card choice"><span class="pill brand">Recommended</span><h3>A separate router for staff</h3>
      <p>Buy a basic Wi-Fi router (about ₹1,000) and don't plug in an internet cable. Connect this PC to it by cable or Wi-Fi and give its password only to staff. Nobody outside can reach Quorva, and students' phones never see it.</p></div>
    <div class="card choice"><h3>Your main Wi-Fi</h3>
      <p>Change the main Wi-Fi password and give it only to staff. Put students and visitors on the router's guest network instead.</p></div>
  </div>
  <p class="notice">Teachers must not use the guest Wi-Fi: guest networks stop phones from reaching other devices, so the phone can't reach this PC.</p></li>`;

function adapterTable(a) {
  const mac = `${esc(a.mac || 'Not known')}${a.name ? ` (${esc(a.name)})` : ''}`;
  const router = a.gateway
    ? `<a href="http://${esc(a.gateway)}" data-open-url="http://${esc(a.gateway)}">http://${esc(a.gateway)}</a>`
    : 'Not found';
  return `<table class="tbl pairs"><tbody>
    <tr><th>This PC's address</th><td>${esc(a.ip)}</td></tr>
    <tr><th>This PC's hardware (MAC) address</th><td>${mac}</td></tr>
    <tr><th>The router's page</th><td>${router}</td></tr></tbody></table>`;
}

function stepTwo(a) {
  const found = a ? adapterTable(a) : `<div class="error-box">This PC isn't connected to a network yet. Connect it to the staff Wi-Fi first.</div>`;
  const link = a?.gateway ? ' (the link above)' : '';
  return `<li><h2>Keep this PC's address the same</h2>
    <p>The router may give this PC a new address after a power cut, and then teachers have to scan a new QR code. A DHCP reservation on the router stops that.</p>
    ${found}
    <ol class="points">
      <li>Open the router's page${link} and sign in. The password is often on a sticker under the router.</li>
      <li>Find DHCP reservation. Routers also call it Address reservation, Static lease or Bind IP to MAC, usually under LAN or DHCP settings.</li>
      <li>Add this PC's hardware address with this PC's address, then save.</li>
      <li>Not sure how? Ask whoever set up the router or the internet provider to "reserve this PC's IP address".</li>
    </ol></li>`;
}

function privateNetworkStep(a, publicWarning) {
  const where = a
    ? `<p>This PC is on ${networkName(a, 'a network')} (${a.wireless ? 'Wi-Fi' : 'cable'}), which Windows treats as ${PROFILES[a.category] ?? '<span class="pill">Unknown</span>'}.</p>`
    : '';
  let todo = '';
  if (publicWarning) {
    todo = `<ol class="points">
        <li>Click the button below to open Windows Settings.</li>
        <li>Choose ${networkName(a, 'this network')} (on Wi-Fi: its Properties).</li>
        <li>Under Network profile type, choose Private network.</li></ol>
      <button type="button" class="btn primary" data-open-url="${esc(publicWarning.fixPage)}">Open Windows network settings</button>`;
  } else if (a) {
    todo = '<p class="muted">Nothing to do here.</p>';
  }
  return `<li><h2>Set the network to Private in Windows</h2><p>Windows lets phones in only on a Private network.</p>${where}${todo}</li>`;
}

const STEP_THREE = { windows: privateNetworkStep, linux: () => FIREWALL_STEP };

function stepFour(addr, system) {
  return `<li><h2>Test with a phone</h2>
    <p>On a teacher's phone, join the staff Wi-Fi and scan this code with the camera.</p>
    ${addr ? qrHtml(addr) : ''}
    <p>${TEST_BOX}</p>${notConnecting(system)}</li>`;
}

function guideHtml(p, first, system) {
  const addr = p.addresses?.[0] ?? null;
  const a = addr?.adapter ?? null;
  const warnings = p.warnings ?? [];
  const top = warningsHtml(warnings.filter((w) => w.kind !== 'public'));
  const publicWarning = warnings.find((w) => w.kind === 'public');
  return `<div class="wifi-guide">${headHtml(first)}${top}
    <ol class="steps card">${STEP_ONE}${stepTwo(a)}${STEP_THREE[system](a, publicWarning)}${stepFour(addr, system)}</ol>
    <div class="form-actions"><button type="button" class="btn primary" data-leave>${first ? 'Done: open the dashboard' : 'Done'}</button></div></div>`;
}

function leave() {
  const wasFirst = guide.firstRun;
  guide.firstRun = false;
  if (wasFirst) location.hash = '#dashboard';
  else openSettings('phones');
}

export async function render(view, { app }) {
  const first = guide.firstRun;
  const system = systemOf(app.info);
  await drawLive(view, {
    html: (p) => guideHtml(p, first, system),
    wire: (element) => {
      for (const button of element.querySelectorAll('[data-leave]')) button.addEventListener('click', leave);
    },
  });
}
