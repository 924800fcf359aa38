// What the Wi-Fi guide and the Teacher phones tab share: the network warnings with their fix
// buttons, the live connection test, and what to check when a phone can't open the page.

import { esc, invoke, toast } from './lib.js';
import { errorText, time } from './format.js';

export const TEST_EVERY_MS = 3000;
const RECENT_MS = 10 * 60 * 1000;

// lastPhone is the PC's local time "YYYY-MM-DDTHH:MM:SS"; read it as local time, not UTC.
function localMoment(stamp) {
  const m = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})$/.exec(String(stamp ?? ''));
  return m ? new Date(+m[1], +m[2] - 1, +m[3], +m[4], +m[5], +m[6]) : null;
}

// The connection test's look from the server record and the PC's now: {kind, text}.
export function testState(server, now = new Date()) {
  const last = localMoment(server?.lastPhone);
  const since = last ? now.getTime() - last.getTime() : NaN;
  if (since >= 0 && since < RECENT_MS) {
    return { kind: 'conn ok', text: `Connected: a phone opened the page at ${time(server.lastPhone.slice(11, 16))}.` };
  }
  const text = server?.running
    ? 'Test: open the address on a phone. This turns green when the phone reaches this PC.'
    : "The phone server isn't running.";
  return { kind: server?.error ? 'conn bad' : 'conn', text };
}

// A screen keeps the warnings it drew as this text and draws itself again when it changes.
export const warningsKey = (warnings) => JSON.stringify(warnings ?? []);
export const warningsChanged = (drawnKey, setup) => warningsKey(setup?.warnings) !== drawnKey;

// The address shown: the one chosen, or the last when the list has shrunk below it.
export function shownAddress(index, count) {
  return Math.max(0, Math.min(index, count - 1));
}

const FIX_BUTTONS = {
  public: (w) => `<button type="button" class="btn small" data-open-url="${esc(w.fixPage)}">Open Windows network settings</button>`,
  ip_changed: () => '<button type="button" class="btn small" data-accept-ip>Done: teachers will scan the new code</button>',
};

export function warningsHtml(warnings) {
  return (warnings ?? []).map((w) => `<div class="net-warn"><b>${esc(w.title)}</b><p>${esc(w.text)}</p>${FIX_BUTTONS[w.kind]?.(w) ?? ''}</div>`).join('');
}

export function wireNetwork(element, refresh) {
  for (const opener of element.querySelectorAll('[data-open-url]')) {
    opener.addEventListener('click', async (event) => {
      event.preventDefault();
      try {
        await invoke('network_open', { url: opener.dataset.openUrl });
      } catch (error) {
        toast(errorText(error), 'bad');
      }
    });
  }
  for (const button of element.querySelectorAll('[data-accept-ip]')) {
    button.addEventListener('click', async () => {
      try {
        await invoke('network_accept_ip', {});
      } catch {
        return;
      }
      toast('Saved. Teachers can scan the new QR code now.');
      await refresh();
    });
  }
}

function paintTest(box, server) {
  const state = testState(server);
  box.className = state.kind;
  box.textContent = state.text;
}

// The test polls while its box is in the page and stops at the first tick after it has left.
export function watchPhoneTest(box, first, onUpdate) {
  paintTest(box, first.server);
  const timer = setInterval(async () => {
    if (!box.isConnected) {
      clearInterval(timer);
      return;
    }
    let setup;
    try {
      setup = await invoke('phone_setup', {});
    } catch {
      return;
    }
    if (!box.isConnected) return;
    paintTest(box, setup.server);
    onUpdate(setup);
  }, TEST_EVERY_MS);
  return timer;
}

// What lets phones through to this PC depends on its system: on Windows a Private network and the
// installer's firewall rule; on Linux the PC's own firewall, which Quorva leaves to the owner.
const FIREWALL_COMMAND = '<code>sudo ufw allow 8080/tcp</code>';
const GET_THROUGH = {
  windows: [
    "Windows must treat this network as <b>Private</b> (see the warning above if it isn't).",
    'Quorva must be open on this PC. If it still fails, reinstall Quorva: the installer lets phones through Windows Firewall.',
  ],
  linux: [
    `A firewall on this PC must let phones in on TCP port <b>8080</b>, for example: ${FIREWALL_COMMAND}.`,
    'Quorva must be open on this PC.',
  ],
};

// The PC's system from app_info; the Windows texts for any other, the system Quorva was made for.
export const systemOf = (info) => (Object.hasOwn(GET_THROUGH, info?.system) ? info.system : 'windows');

export function notConnecting(system) {
  return `<details class="not-connecting"><summary>The phone can't open the page?</summary><ul>
  <li>The phone must be on the <b>same Wi-Fi as this PC</b>, not the guest Wi-Fi and not mobile data.</li>
  <li>Type the address exactly, starting with <b>http://</b> (not https).</li>
  ${GET_THROUGH[system].map((point) => `<li>${point}</li>`).join('')}
</ul></details>`;
}

// Step 3 of the Wi-Fi guide on Linux, in place of Windows' Private network.
export const FIREWALL_STEP = `<li><h2>Let phones through this PC's firewall</h2>
  <p>Phones reach this PC on TCP port 8080. Where a firewall runs on this PC, allow that port, for example with ${FIREWALL_COMMAND} in a terminal.</p></li>`;

export const TEST_BOX = '<div class="conn" data-phone-test role="status">Checking…</div>';

// The QR picture and the address beside it. Only the QR generator's SVG goes in as markup.
export function qrHtml(address) {
  const url = esc(address.url);
  return `<div class="qr-box"><div class="qr" role="img" aria-label="QR code for ${url}">${address.qr}</div>
    <div class="qr-text"><div class="muted small">Phone address</div><div class="phone-url">${url}</div></div></div>`;
}

// Draws a screen from phone_setup and keeps it live: the test box polls, and a change of the
// warnings (or a fix button) draws the whole screen again.
export async function drawLive(element, { html, wire }) {
  const setup = await invoke('phone_setup', {});
  const redraw = () => drawLive(element, { html, wire });
  element.innerHTML = html(setup);
  const drawn = warningsKey(setup.warnings);
  wireNetwork(element, redraw);
  wire?.(element, setup, redraw);
  const box = element.querySelector('[data-phone-test]');
  if (box) {
    watchPhoneTest(box, setup, (polled) => {
      if (warningsChanged(drawn, polled)) redraw().catch(() => {});
    });
  }
  return setup;
}
