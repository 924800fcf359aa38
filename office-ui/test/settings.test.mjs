import { test } from 'node:test';
import assert from 'node:assert/strict';
import { TABS, tabFor, currentTab, openSettings } from '../pages/settings.js';
import { todayIso } from '../format.js';

test('the tabs in their order', () => {
  assert.deepEqual(TABS.map(tab => [tab.key, tab.label]), [
    ['centre', 'Centre'],
    ['fees', 'Academic year & instalments'],
    ['holidays', 'Holidays'],
    ['phones', 'Teacher phones'],
    ['whatsapp', 'WhatsApp messages'],
    ['backups', 'Backups'],
    ['import', 'Import from Excel'],
  ]);
});

test('a key that is not a tab draws the Teacher phones tab', () => {
  for (const key of ['wifi', '', undefined, 'Centre']) assert.equal(tabFor(key).key, 'phones', String(key));
  assert.equal(tabFor('backups').key, 'backups');
});

test('each tab is called with what it needs', () => {
  const box = {};
  const context = { app: {} };
  const args = key => tabFor(key).args(box, context);
  assert.deepEqual(args('centre'), [box, context]);
  assert.deepEqual(args('whatsapp'), [box, context]);
  assert.deepEqual(args('phones'), [box, context]);
  assert.deepEqual(args('fees'), [box]);
  assert.deepEqual(args('import')[0], box);
  assert.match(args('import')[1], /^\d{4}-\d{2}-\d{2}$/);
});

test("today's local date as YYYY-MM-DD", () => {
  assert.equal(todayIso(new Date(2026, 0, 5, 23, 59)), '2026-01-05');
  assert.equal(todayIso(new Date(2026, 11, 31, 0, 1)), '2026-12-31');
});

test('Settings starts on Centre and opens again on the tab last chosen', () => {
  const fired = [];
  globalThis.window = new EventTarget();
  window.addEventListener('hashchange', () => fired.push(location.hash));
  globalThis.location = { hash: '#dashboard' };
  try {
    assert.equal(currentTab().key, 'centre');

    openSettings('backups');
    assert.equal(location.hash, '#settings');
    assert.deepEqual(fired, [], 'setting the hash is what makes the router draw');

    location.hash = '#students';
    assert.equal(currentTab().key, 'backups', 'left and opened again from the menu');

    location.hash = '#settings';
    openSettings('holidays');
    assert.deepEqual(fired, ['#settings'], 'already on Settings: redrawn through a hash change');
    assert.equal(currentTab().key, 'holidays');
  } finally {
    delete globalThis.window;
    delete globalThis.location;
  }
});
