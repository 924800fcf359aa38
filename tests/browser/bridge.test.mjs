import assert from 'node:assert/strict';
import { once } from 'node:events';
import { mkdtemp, rm, stat } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { CENTRE, makeUserFolders, openBridge, startBridge } from './harness.mjs';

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
