import assert from 'node:assert/strict';
import { test } from 'node:test';
import { CENTRE, openBridge } from './harness.mjs';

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
