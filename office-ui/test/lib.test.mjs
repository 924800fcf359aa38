import { test, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { invoke, esc, initials, auth, isOwner } from '../lib.js';

test('esc replaces the five markup characters and turns nothing into empty text', () => {
  const cases = [
    [`<img src=x onerror="alert('x')">`, '&lt;img src=x onerror=&quot;alert(&#39;x&#39;)&quot;&gt;'],
    ['Tom & Jerry', 'Tom &amp; Jerry'],
    ['&amp;', '&amp;amp;'],
    ['plain', 'plain'],
    [0, '0'],
    [null, ''],
    [undefined, ''],
  ];
  for (const [input, expected] of cases) assert.equal(esc(input), expected, String(input));
});

test('initials takes two letters from the first words that start with a letter', () => {
  const cases = [
    ['Anu Mathew', 'AM'],
    ['anu', 'A'],
    ['Anu Mary Mathew', 'AM'],
    ['  anu   mathew  ', 'AM'],
    ['2nd Floor Tuition', 'FT'],
    ['42 7', '?'],
    ['   ', '?'],
    ['', '?'],
    [null, '?'],
    [undefined, '?'],
    ['(Bright) Future', 'F'],
    ['അനു മാത്യു', 'അമ'],
    ['𝐀lpha beta', '𝐀B'], // a letter outside the basic plane stays whole
  ];
  for (const [name, expected] of cases) assert.equal(initials(name), expected, String(name));
});

test('isOwner follows the signed-in role', () => {
  const cases = [
    [{ id: 1, name: 'A', role: 'owner' }, true],
    [{ id: 2, name: 'B', role: 'office' }, false],
    [null, false],
  ];
  for (const [user, expected] of cases) {
    auth.user = user;
    assert.equal(isOwner(), expected);
  }
  auth.user = null;
});

// invoke in a plain browser posts to /invoke; these stand in for fetch and the window.
let events = [];
let posted = [];
function bridge(answer) {
  globalThis.fetch = async (url, options) => {
    posted.push({ url, options });
    if (answer instanceof Error) throw answer;
    return { ok: true, status: 200, json: async () => answer };
  };
}
globalThis.dispatchEvent = (event) => events.push(event.type);
afterEach(() => {
  events = [];
  posted = [];
  delete globalThis.webkit;
});

test('invoke posts the command and its arguments as JSON to /invoke', async () => {
  bridge({ ok: { centre: null } });
  assert.deepEqual(await invoke('app_info', { a: 1 }), { centre: null });
  assert.equal(posted[0].url, '/invoke');
  assert.equal(posted[0].options.method, 'POST');
  assert.equal(posted[0].options.headers['Content-Type'], 'application/json');
  assert.deepEqual(JSON.parse(posted[0].options.body), { cmd: 'app_info', args: { a: 1 } });
});

test('invoke unwraps each kind of envelope and raises the sign-out event only for that message', async () => {
  const cases = [
    [{ ok: null }, false],
    [{ ok: [1, 2] }, false],
    [{ err: { kind: 'invalid', problems: [['name', 'Enter the name.']] } }, false],
    [{ err: { kind: 'failed', message: 'You have been signed out. Please sign in again.' } }, true],
    [{ err: { kind: 'failed', message: 'Only the owner can open Settings.' } }, false],
    // A plain-text refusal has no message, even when its text reads like a sign-out.
    [{ refused: 'You have been signed out' }, false],
    [{ refused: 'Unknown command: x' }, false],
  ];
  for (const [envelope, signedOut] of cases) {
    const label = JSON.stringify(envelope);
    bridge(envelope);
    events = [];
    if ('ok' in envelope) assert.deepEqual(await invoke('x', {}), envelope.ok, label);
    else await assert.rejects(invoke('x', {}), (thrown) => thrown === (envelope.err ?? envelope.refused), label);
    assert.deepEqual(events, signedOut ? ['quorva:signedout'] : [], label);
  }
});

test('a transport failure rejects with its Error, and a signed-out one raises the event', async () => {
  const down = new Error('Failed to fetch');
  bridge(down);
  await assert.rejects(invoke('x', {}), (thrown) => thrown === down);
  assert.deepEqual(events, []);

  bridge(new Error('You have been signed out of the bridge'));
  await assert.rejects(invoke('x', {}));
  assert.deepEqual(events, ['quorva:signedout']);
});

test('an HTTP failure of the bridge rejects with an Error naming the status', async () => {
  globalThis.fetch = async () => ({ ok: false, status: 501, json: async () => ({}) });
  await assert.rejects(invoke('x', {}), /HTTP 501/);
});

test('inside the application window invoke uses the message handler and parses its JSON text', async () => {
  const sent = [];
  globalThis.fetch = async () => assert.fail('fetch must not be used inside the window');
  globalThis.webkit = {
    messageHandlers: {
      quorva: {
        postMessage: async (message) => {
          sent.push(message);
          return JSON.stringify(message.cmd === 'good' ? { ok: { n: 1 } } : { err: { kind: 'failed', message: 'Nope.' } });
        },
      },
    },
  };
  assert.deepEqual(await invoke('good', { id: 3 }), { n: 1 });
  assert.deepEqual(sent[0], { cmd: 'good', args: { id: 3 } });
  await assert.rejects(invoke('bad', {}), (thrown) => thrown.message === 'Nope.' && thrown.kind === 'failed');
});
