import { test, mock } from 'node:test';
import assert from 'node:assert/strict';
import { FIREWALL_STEP, notConnecting, shownAddress, systemOf, testState, warningsChanged, warningsHtml, warningsKey, watchPhoneTest } from '../network.js';

test('the connection test from the server record and the time now', () => {
  const now = new Date(2026, 11, 9, 16, 14, 30);
  const cases = [
    ['a phone 9 minutes ago', { running: true, error: null, lastPhone: '2026-12-09T16:05:30' }, 'conn ok', 'Connected: a phone opened the page at 4:05 PM.'],
    ['11 minutes ago', { running: true, error: null, lastPhone: '2026-12-09T16:03:30' }, 'conn', 'Test: open the address on a phone. This turns green when the phone reaches this PC.'],
    ['11 minutes ago, stopped with an error', { running: false, error: 'Port 8080 is busy.', lastPhone: '2026-12-09T16:03:30' }, 'conn bad', "The phone server isn't running."],
    ['never, not running', { running: false, error: null, lastPhone: null }, 'conn', "The phone server isn't running."],
    ['just past midnight', { running: true, error: null, lastPhone: '2026-12-09T00:07:00' }, 'conn ok', 'Connected: a phone opened the page at 12:07 AM.'],
  ];
  for (const [name, server, kind, text] of cases) {
    const at = name === 'just past midnight' ? new Date(2026, 11, 9, 0, 10) : now;
    assert.deepEqual(testState(server, at), { kind, text }, name);
  }
});

test('the screen is drawn again only when the warnings change', () => {
  const publicWarning = { kind: 'public', title: 't', text: 'x', fixPage: 'ms-settings:network-wifi' };
  const drawn = warningsKey([]);
  assert.equal(warningsChanged(drawn, { warnings: [] }), false);
  assert.equal(warningsChanged(warningsKey(undefined), { warnings: [] }), false);
  assert.equal(warningsChanged(drawn, { warnings: [publicWarning] }), true);
  assert.equal(warningsChanged(warningsKey([publicWarning]), { warnings: [{ ...publicWarning, title: 'u' }] }), true);
});

test('the chosen address is clamped to the list', () => {
  for (const [index, count, shown] of [[0, 3, 0], [2, 3, 2], [5, 2, 1], [1, 1, 0], [0, 0, 0]]) {
    assert.equal(shownAddress(index, count), shown, `${index} of ${count}`);
  }
});

test('warnings: escaped texts and the fix button of each kind', () => {
  const html = warningsHtml([
    { kind: 'public', title: 'Windows treats the network "<img src=x>" as Public', text: 'a & b', fixPage: 'ms-settings:network-wifi' },
    { kind: 'ip_changed', title: 'changed', text: 'scan', fixPage: null },
    { kind: 'offline', title: 'off', text: 'no net', fixPage: null },
  ]);
  assert.doesNotMatch(html, /<img/);
  assert.match(html, /&quot;&lt;img src=x&gt;&quot;/);
  assert.match(html, /a &amp; b/);
  assert.match(html, /data-open-url="ms-settings:network-wifi">Open Windows network settings</);
  assert.equal(html.match(/Done: teachers will scan the new code/g).length, 1);
  assert.equal(html.match(/class="net-warn"/g).length, 3);
  assert.equal(html.match(/<button/g).length, 2, 'offline has no button');
  assert.equal(warningsHtml([]), '');
});

test("each system's way through to this PC, in the guide and when a phone can't connect", () => {
  const cases = [
    ['Linux', { system: 'linux' }, 'linux'],
    ['Windows', { system: 'windows' }, 'windows'],
    ['a system without texts of its own', { system: 'macos' }, 'windows'],
    ['no system given', {}, 'windows'],
    ['no app_info yet', null, 'windows'],
  ];
  for (const [name, info, system] of cases) assert.equal(systemOf(info), system, name);

  const points = (html) => [...html.matchAll(/<li>(.*?)<\/li>/g)].map((m) => m[1].replace(/<[^>]+>/g, ''));
  const shared = ['The phone must be on the same Wi-Fi as this PC, not the guest Wi-Fi and not mobile data.', 'Type the address exactly, starting with http:// (not https).'];
  assert.deepEqual(points(notConnecting('windows')), [
    ...shared,
    "Windows must treat this network as Private (see the warning above if it isn't).",
    'Quorva must be open on this PC. If it still fails, reinstall Quorva: the installer lets phones through Windows Firewall.',
  ]);
  assert.deepEqual(points(notConnecting('linux')), [
    ...shared,
    'A firewall on this PC must let phones in on TCP port 8080, for example: sudo ufw allow 8080/tcp.',
    'Quorva must be open on this PC.',
  ]);
  assert.match(FIREWALL_STEP, /TCP port 8080.*<code>sudo ufw allow 8080\/tcp<\/code>/s);
  assert.doesNotMatch(FIREWALL_STEP + notConnecting('linux'), /Windows|Private|reinstall/);
});

// Node 18 takes the list of timers itself; later versions take it as { apis }.
function mockTimers(apis) {
  try {
    mock.timers.enable({ apis });
  } catch (error) {
    if (error.code !== 'ERR_INVALID_ARG_TYPE') throw error;
    mock.timers.enable(apis);
  }
}

test('the connection test polls every 3 s and stops once its box has left the page', async () => {
  mockTimers(['setInterval']);
  const calls = [];
  globalThis.webkit = {
    messageHandlers: {
      quorva: {
        postMessage: async (message) => {
          calls.push(message.cmd);
          return JSON.stringify({ ok: { server: { running: true, error: 'x', lastPhone: null }, warnings: [] } });
        },
      },
    },
  };
  try {
    const box = { isConnected: true, className: '', textContent: 'Checking…' };
    const updates = [];
    const cleared = [];
    const clear = globalThis.clearInterval;
    globalThis.clearInterval = (id) => { cleared.push(id); clear(id); };
    const timer = watchPhoneTest(box, { server: { running: false, error: null, lastPhone: null } }, (setup) => updates.push(setup));
    assert.equal(box.textContent, "The phone server isn't running.", 'painted at once');
    mock.timers.tick(2999);
    assert.equal(calls.length, 0);
    mock.timers.tick(1);
    await new Promise((resolve) => setImmediate(resolve));
    assert.deepEqual(calls, ['phone_setup']);
    assert.equal(box.className, 'conn bad');
    assert.equal(updates.length, 1);

    box.isConnected = false;
    mock.timers.tick(3000);
    mock.timers.tick(3000);
    mock.timers.tick(30000);
    await new Promise((resolve) => setImmediate(resolve));
    assert.equal(calls.length, 1, 'no call once the box is gone');
    assert.ok(cleared.length > 0 && cleared.every((id) => id === timer), 'the timer itself stops');
    globalThis.clearInterval = clear;
  } finally {
    mock.timers.reset();
    delete globalThis.webkit;
  }
});
