import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  PAGES, allowed, pageFor, menuRouteOf, menuHtml, meHtml, pendingKey, shouldRedrawStaff, phoneAlertHtml,
} from '../routes.js';

const owner = { id: 1, name: 'Owner One', role: 'owner' };
const office = { id: 2, name: 'Office Two', role: 'office' };

test('the menu lists every page for owners and hides Salary and Settings from office staff', () => {
  assert.deepEqual(PAGES.map((p) => [p.route, p.label]), [
    ['dashboard', 'Dashboard'], ['students', 'Students'], ['batches', 'Batches'], ['attendance', 'Attendance'],
    ['fees', 'Fees'], ['teachers', 'Staff'], ['salary', 'Salary'], ['settings', 'Settings'],
  ]);
  assert.deepEqual(allowed(owner), PAGES.map((p) => p.route));
  assert.deepEqual(allowed(office), ['dashboard', 'students', 'batches', 'attendance', 'fees', 'teachers']);

  const links = (user) => [...menuHtml(user).matchAll(/<a href="#(\w+)" data-route="(\w+)">/g)].map((m) => m[1]);
  assert.deepEqual(links(owner), allowed(owner));
  assert.deepEqual(links(office), allowed(office));
});

test('pageFor keeps allowed pages and falls back to the dashboard', () => {
  const cases = [
    ['', owner, 'dashboard'],
    ['#', owner, 'dashboard'],
    ['#students', office, 'students'],
    ['#teachers', office, 'teachers'],
    ['#salary', owner, 'salary'],
    ['#settings', owner, 'settings'],
    ['#wifi', owner, 'wifi'],
    ['#salary', office, 'dashboard'],
    ['#settings', office, 'dashboard'],
    ['#wifi', office, 'dashboard'],
    ['#nowhere', owner, 'dashboard'],
    ['#Students', owner, 'dashboard'],
    ['#constructor', owner, 'dashboard'],
    ['#__proto__', owner, 'dashboard'],
    ['#../lib', owner, 'dashboard'],
    ['#students', null, 'students'],
    ['#settings', null, 'dashboard'],
  ];
  for (const [hash, user, expected] of cases) assert.equal(pageFor(hash, user), expected, `${hash} as ${user?.role}`);
});

test('a sub-page lights its parent entry', () => {
  assert.equal(menuRouteOf('wifi'), 'settings');
  assert.equal(menuRouteOf('fees'), 'fees');
  assert.equal(menuRouteOf('dashboard'), 'dashboard');
});

test('the person block escapes the name and names the role', () => {
  const html = meHtml({ name: '<b>Ravi</b>', role: 'office' }, '');
  assert.match(html, /&lt;b&gt;Ravi&lt;\/b&gt;/);
  assert.doesNotMatch(html, /<b>Ravi/);
  assert.match(html, /Office staff/);
  assert.match(meHtml(owner, ''), />Owner</);
  assert.match(html, /title="Sign out">Sign out</);
});

test('pendingKey joins the waiting ids, "-" when none', () => {
  assert.equal(pendingKey([]), '-');
  assert.equal(pendingKey([{ id: 7 }]), '7');
  assert.equal(pendingKey([{ id: 7 }, { id: 9 }]), '7,9');
});

test('the Staff screen redraws only when the waiting phones change after an earlier check', () => {
  const cases = [
    [true, '', '7', false], // the first check of the page's life
    [true, '', '-', false],
    [true, '-', '-', false], // still none
    [true, '7', '7', false],
    [true, '-', '7', true],
    [true, '7', '7,9', true],
    [true, '7', '-', true],
    [false, '-', '7', false], // not on the Staff screen
  ];
  for (const [onStaff, last, key, expected] of cases) {
    assert.equal(shouldRedrawStaff(onStaff, last, key), expected, `${onStaff} ${last} → ${key}`);
  }
});

test('the phone alert names one teacher and counts several, escaping what phones supply', () => {
  const one = phoneAlertHtml([{ id: 1, teacherName: 'Anu <script>', label: `Ravi's "phone"`, status: 'pending' }]);
  assert.match(one, /New phone: approve\?/);
  assert.match(one, /Anu &lt;script&gt; wants to mark attendance from Ravi&#39;s &quot;phone&quot;\./);
  assert.doesNotMatch(one, /<script>/);
  assert.match(one, /href="#teachers"[^>]*>Review</);

  const two = phoneAlertHtml([
    { id: 1, teacherName: 'A', label: 'Phone' },
    { id: 2, teacherName: 'B', label: 'Phone' },
  ]);
  assert.match(two, /2 teachers' phones are waiting for approval\./);
  assert.doesNotMatch(two, /wants to mark/);
});
