import assert from 'node:assert/strict';
import { once } from 'node:events';
import { mkdtemp, readdir, readFile, rm, stat } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { CENTRE, OWNER, makeUserFolders, openBridge, startBridge } from './harness.mjs';

const OFFICE_CSP = "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'";

test('the bridge serves the office files as the window does', async (t) => {
  const { url } = await openBridge(t);
  const get = (path) => fetch(new URL(path, url));

  const start = await get('/');
  const index = await get('/index.html');
  assert.equal(start.status, 200);
  assert.equal(await start.text(), await index.text());
  for (const [path, type] of [
    ['/', 'text/html'],
    ['/styles.css', 'text/css'],
    ['/main.js', 'javascript'],
  ]) {
    const response = await get(path);
    assert.equal(response.status, 200, path);
    assert.match(response.headers.get('content-type'), new RegExp(type), path);
    assert.equal(response.headers.get('content-security-policy'), OFFICE_CSP, path);
    assert.equal(response.headers.get('x-content-type-options'), 'nosniff', path);
  }
  assert.equal((await get('/no-such-file.js')).status, 404);
});

test('the bridge answers a command call with its envelope and refuses a body that is not one', async (t) => {
  const office = await openBridge(t);
  const post = (body) => fetch(new URL('/invoke', office.url), { method: 'POST', body });

  for (const body of ['not JSON', '[]', '{"args":{}}', '{"cmd":7}']) {
    assert.equal((await post(body)).status, 400, body);
  }
  const info = await post('{"cmd":"app_info"}');
  assert.equal(info.status, 200);
  assert.equal((await info.json()).ok.needsOwner, true);
  assert.deepEqual(await office.invoke('nope', {}), { refused: 'Command nope not found' });

  // The stand-in window keeps the title that a saved centre gives it.
  assert.equal(await office.title(), 'Quorva');
  assert.ok('ok' in (await office.invoke('save_centre', { profile: CENTRE })));
  assert.equal(await office.title(), CENTRE.name);
});

// The size of the database's log, 0 when there is none.
async function logSize(data) {
  const found = await stat(path.join(data, 'quorva.db-wal')).catch(() => null);
  return found ? found.size : 0;
}

test('each closing signal ends the bridge cleanly, its log folded into the database', async (t) => {
  const root = await mkdtemp(path.join(tmpdir(), 'quorva-ui-'));
  t.after(() => rm(root, { recursive: true, force: true }));
  const env = await makeUserFolders(root);
  for (const signal of ['SIGTERM', 'SIGINT', 'SIGHUP']) {
    const data = path.join(root, signal);
    const bridge = startBridge(['--data-dir', data, '--port', '0'], env);
    t.after(() => bridge.child.kill('SIGKILL'));
    const [url] = await bridge.lines;
    const saved = await fetch(new URL('/invoke', url), {
      method: 'POST',
      body: JSON.stringify({ cmd: 'save_centre', args: { profile: CENTRE } }),
    });
    assert.ok('ok' in (await saved.json()), signal);
    assert.ok((await logSize(data)) > 0, `${signal}: the save left no log to fold`);

    const ended = once(bridge.child, 'exit');
    bridge.child.kill(signal);
    const [code, killedBy] = await ended;
    assert.deepEqual({ code, killedBy }, { code: 0, killedBy: null }, `${signal}\n${bridge.stderr()}`);
    assert.equal(await logSize(data), 0, `${signal} left a log behind`);
  }
});

// The pid of a child of parent's named name (as /proc/PID/stat cuts it, to 15 bytes), running or not
// yet collected; null when there is none.
async function childNamed(parent, name) {
  for (const entry of await readdir('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    const line = await readFile(`/proc/${entry}/stat`, 'utf8').catch(() => '');
    // "pid (name) state parent ...", the name free to hold spaces or brackets.
    const close = line.lastIndexOf(')');
    if (close < 0) continue;
    const its = line.slice(line.indexOf('(') + 1, close);
    const itsParent = Number(line.slice(close + 2).split(' ')[1]);
    if (its === name && itsParent === parent) return Number(entry);
  }
  return null;
}

test('a closing signal ends a waiting workbook reader at once, then the bridge', async (t) => {
  const root = await mkdtemp(path.join(tmpdir(), 'quorva-ui-'));
  t.after(() => rm(root, { recursive: true, force: true }));
  const env = await makeUserFolders(root);
  // The child-process tests' program stands in for the reader: given the upload "hang", it waits for
  // ever, as a reader stuck on a file would, until the wall clock's backstop a minute on.
  const reader = path.join(path.dirname(process.env.QUORVA_UI_BRIDGE), 'quorva-test-child');
  const bridge = startBridge(['--data-dir', path.join(root, 'office'), '--port', '0', '--reader', reader], env);
  t.after(() => bridge.child.kill('SIGKILL'));
  const [url] = await bridge.lines;
  const invoke = async (cmd, args) =>
    (await fetch(new URL('/invoke', url), { method: 'POST', body: JSON.stringify({ cmd, args }) })).json();
  assert.ok('ok' in (await invoke('save_centre', { profile: CENTRE })));
  assert.ok('ok' in (await invoke('owner_create', { owner: { ...OWNER, pinAgain: OWNER.pin } })));

  const upload = { kind: 'students', fileName: 's.xlsx', data: `data:;base64,${btoa('hang')}`, cutoff: null };
  const preview = invoke('import_preview', upload);
  let waiting = null;
  while ((waiting = await childNamed(bridge.child.pid, 'quorva-test-chi')) === null) await sleep(10);
  const ended = once(bridge.child, 'exit');
  bridge.child.kill('SIGTERM');

  // Stopped as the program closes, not at the backstop, and collected before the answer left.
  assert.deepEqual(await preview, { err: { kind: 'failed', message: "Quorva is closing, so the file wasn't read." } });
  assert.equal(await childNamed(bridge.child.pid, 'quorva-test-chi'), null);
  const [code, killedBy] = await ended;
  assert.deepEqual({ code, killedBy }, { code: 0, killedBy: null }, bridge.stderr());
});
