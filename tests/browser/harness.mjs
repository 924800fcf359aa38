// Runs the office interface for one test: a quorva-ui-bridge on a free loopback port over a fresh
// data folder, and headless Chromium showing it. Both are stopped after the test, pass or fail.

import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { promisify } from 'node:util';
import { chromium } from 'playwright-core';

const BRIDGE = process.env.QUORVA_UI_BRIDGE;
export const CHROMIUM = '/usr/bin/chromium';
export const CHROMIUM_FLAGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
];
const BRIDGE_START_MS = 30_000;
const BRIDGE_STOP_MS = 5_000;

// A user of its own for the bridge and the browser: the key's sealing secret lands in this
// XDG_CONFIG_HOME, never in the real user's.
export async function makeUserFolders(root) {
  const env = {
    ...process.env,
    HOME: path.join(root, 'home'),
    XDG_CONFIG_HOME: path.join(root, 'config'),
    XDG_DATA_HOME: path.join(root, 'data'),
    XDG_CACHE_HOME: path.join(root, 'cache'),
    TZ: 'Asia/Kolkata',
  };
  for (const folder of [env.HOME, env.XDG_CONFIG_HOME, env.XDG_DATA_HOME, env.XDG_CACHE_HOME]) {
    await mkdir(folder, { recursive: true });
  }
  return env;
}

function requireBridge() {
  if (!BRIDGE) throw new Error('QUORVA_UI_BRIDGE must name the quorva-ui-bridge program');
  return BRIDGE;
}

// Starts the bridge; lines resolves with the first `count` lines it prints (its addresses).
export function startBridge(args, env, count = 1) {
  const child = spawn(requireBridge(), args, { env, stdio: ['pipe', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (chunk) => {
    stderr += chunk;
  });
  const lines = new Promise((resolve, reject) => {
    const seen = [];
    const timer = setTimeout(() => reject(new Error(`the bridge printed no address in time\n${stderr}`)), BRIDGE_START_MS);
    createInterface({ input: child.stdout }).on('line', (line) => {
      if (seen.length === count) return;
      seen.push(line.trim());
      if (seen.length < count) return;
      clearTimeout(timer);
      resolve(seen);
    });
    child.once('error', reject);
    child.once('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`the bridge ended with ${code} before serving\n${stderr}`));
    });
  });
  return { child, lines, stderr: () => stderr };
}

// Stops the bridge; a bridge that had already ended on its own fails the test with its stderr.
export async function stopBridge({ child, stderr }) {
  if (child.pid === undefined) return; // it never started, and the start said why
  if (child.exitCode !== null || child.signalCode !== null) {
    throw new Error(`the bridge ended during the test (${child.exitCode ?? child.signalCode})\n${stderr()}`);
  }
  const ended = new Promise((resolve) => child.once('exit', resolve));
  child.stdin.end();
  child.kill('SIGTERM');
  const timer = setTimeout(() => child.kill('SIGKILL'), BRIDGE_STOP_MS);
  await ended;
  clearTimeout(timer);
}

// Calls a command the way the page's fetch does; resolves with the envelope.
async function postInvoke(url, cmd, args = {}) {
  const response = await fetch(new URL('invoke', url), {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ cmd, args }),
  });
  if (!response.ok) throw new Error(`/invoke answered HTTP ${response.status}`);
  return response.json();
}

// The stored PHC text of a PIN, made by the core's own hashing, for seed SQL.
export async function hashPin(pin) {
  const { stdout } = await promisify(execFile)(requireBridge(), ['--hash-pin', pin]);
  return stdout.trim();
}

// A text as an SQL string literal.
export function sqlText(value) {
  return `'${String(value).replaceAll("'", "''")}'`;
}

// Seed SQL of the current academic year (id 1) with one plan paid in full on its first day, one
// teacher and one batch: M10, class 10 Maths at ₹12,000 a year, Mondays 4 to 5 PM (ids 1).
export function yearWithOneBatch({ name, startsOn, endsOn }) {
  return `
    INSERT INTO academic_years (id, name, starts_on, ends_on, is_current) VALUES (1, ${sqlText(name)}, '${startsOn}', '${endsOn}', 1);
    INSERT INTO instalment_plans (id, academic_year_id, name) VALUES (1, 1, 'Full year');
    INSERT INTO instalment_plan_parts (plan_id, seq, due_date, percent) VALUES (1, 1, '${startsOn}', 100);
    INSERT INTO teachers (id, name, phone, pay_type, pay_rate) VALUES (1, 'Meera Nair', '9847011111', 'per_class', 500);
    INSERT INTO batches (id, academic_year_id, code, class, subject, teacher_id, start_date, end_date, yearly_fee, plan_id)
      VALUES (1, 1, 'M10', '10', 'Maths', 1, '${startsOn}', '${endsOn}', 12000, 1);
    INSERT INTO timetable (batch_id, weekday, start_time, end_time) VALUES (1, 1, '16:00', '17:00');`;
}

// Runs the stops given to it in reverse order after the test, whether it passed or not.
export function stopsAfter(t) {
  const stops = [];
  t.after(async () => {
    const failures = [];
    for (const stop of stops.reverse()) await stop().catch((error) => failures.push(error));
    if (failures.length) throw failures[0];
  });
  return stops;
}

async function startOfficeBridge(stops, seedSql, network, bridgeArgs = []) {
  const root = await mkdtemp(path.join(tmpdir(), 'quorva-ui-'));
  stops.push(() => rm(root, { recursive: true, force: true }));
  const env = await makeUserFolders(root);
  const args = ['--data-dir', path.join(root, 'office'), '--port', '0', ...bridgeArgs];
  if (network) {
    const file = path.join(root, 'network.json');
    await writeFile(file, JSON.stringify(network));
    args.push('--network', file);
  }
  if (seedSql) {
    const seed = path.join(root, 'seed.sql');
    await writeFile(seed, seedSql);
    args.push('--seed-sql', seed);
  }
  const bridge = startBridge(args, env);
  stops.push(() => stopBridge(bridge));
  const [url] = await bridge.lines;
  return {
    root,
    env,
    url,
    invoke: (cmd, args) => postInvoke(url, cmd, args),
    title: async () => (await fetch(new URL('__test/title', url))).text(),
  };
}

// Starts a bridge over a fresh data folder, running seedSql after its set-up when given.
// Returns { url, invoke(cmd, args) → envelope, title() }; the bridge stops after the test t.
export async function openBridge(t, { seedSql } = {}) {
  const { url, invoke, title } = await startOfficeBridge(stopsAfter(t), seedSql);
  return { url, invoke, title };
}

// As openBridge, with a headless Chromium page beside it: { page, url, invoke, title, downloads }
// (the folder the bridge gives as the Downloads folder). `network` describes the PC's network as the
// bridge's network file does; without it the PC is on none.
// With scrollBars set, scroll bars show and take their room as in a window, rather than being
// hidden as a headless browser hides them. bridgeArgs go to the bridge as they are.
export async function openOffice(t, { seedSql, network, scrollBars = false, bridgeArgs } = {}) {
  const stops = stopsAfter(t);
  const { root, env, url, invoke, title } = await startOfficeBridge(stops, seedSql, network, bridgeArgs);
  const browser = await chromium.launchPersistentContext(path.join(root, 'chromium'), {
    executablePath: CHROMIUM,
    headless: true,
    args: CHROMIUM_FLAGS,
    ignoreDefaultArgs: scrollBars ? ['--hide-scrollbars'] : [],
    env,
  });
  stops.push(() => browser.close().catch(() => {}));
  const page = browser.pages()[0] ?? (await browser.newPage());
  return { page, url, invoke, title, downloads: path.join(root, 'office', 'Downloads') };
}

// ---- steps shared by the tests

export const CENTRE = {
  name: 'Bright Future Tuition Centre',
  address: 'Near the bus stand\nThrissur 680001',
  phone: '98470 12345',
  accent: '#3D3BF3',
  logo: null,
};

export const OWNER = { name: 'Asha Menon', phone: '98765 43210', pin: '2580' };

// The input of a form field inside scope (a page or a locator), found by the field's marker.
export function field(scope, name) {
  return scope.locator(`[data-f="${name}"]`).locator('input, textarea');
}

// Checks that each label names exactly one box in scope by its own text alone, whatever hint or
// problem stands beside it.
export async function namedByLabels(scope, labels) {
  for (const label of labels) {
    const count = await scope.getByLabel(label, { exact: true }).count();
    if (count !== 1) throw new Error(`${count} boxes are named "${label}"`);
  }
}

// A message shown beside the field; resolves once it is visible.
export function fieldMessage(scope, name, message) {
  return scope.locator(`[data-f="${name}"]`).getByText(message, { exact: true }).waitFor();
}

// The area of the page that each screen draws into.
export const setupArea = (page) => page.locator('#setup');
export const gate = (page) => page.locator('#gate');
export const view = (page) => page.locator('#view');

export function button(page, name) {
  return page.getByRole('button', { name, exact: true });
}

// The first-run centre form, filled and saved.
export async function setUpCentre(page, centre = CENTRE) {
  const form = setupArea(page);
  await field(form, 'name').fill(centre.name);
  await field(form, 'address').fill(centre.address);
  await field(form, 'phone').fill(centre.phone);
  await button(page, 'Save and open the app').click();
}

// The first owner's set-up form, filled and sent; pinAgain defaults to the PIN.
export async function createOwner(page, { name, phone, pin, pinAgain = pin }) {
  await page.getByRole('heading', { name: 'Your sign-in' }).waitFor();
  const form = gate(page);
  await field(form, 'name').fill(name);
  await field(form, 'phone').fill(phone);
  await field(form, 'pin').fill(pin);
  await field(form, 'pinAgain').fill(pinAgain);
  await button(page, 'Save and sign in').click();
}

// The centre and its owner made through the core, with nobody left signed in: the page opens on
// the sign-in list.
export async function setUpThroughCore(office, owner = OWNER) {
  const steps = [
    ['save_centre', { profile: CENTRE }],
    ['owner_create', { owner: { ...owner, pinAgain: owner.pin } }],
    ['office_sign_out', {}],
  ];
  for (const [cmd, args] of steps) {
    const envelope = await office.invoke(cmd, args);
    if (!('ok' in envelope)) throw new Error(`${cmd} failed: ${JSON.stringify(envelope)}`);
  }
}

// The person's button on the sign-in list.
export function personButton(page, name) {
  return gate(page).locator('button').filter({ hasText: name });
}

// Picks the person on the sign-in list and types the PIN.
export async function signIn(page, name, pin) {
  await page.getByRole('heading', { name: "Who's signing in?" }).waitFor();
  await personButton(page, name).click();
  await field(gate(page), 'pin').fill(pin);
  await button(page, 'Sign in').click();
  // Signed in once the page names the person: a command sent before that finds no one signed in.
  await page.locator('#me', { hasText: name }).waitFor();
}

// The labels of the menu's links, once the menu shows.
export async function menuLabels(page) {
  await page.locator('#nav a').first().waitFor();
  return page.locator('#nav a').allTextContents().then((texts) => texts.map((text) => text.trim()));
}

// The route of the menu link marked as the current page.
export async function currentMenuRoute(page) {
  const current = page.locator('#nav a[aria-current="page"]');
  await current.waitFor();
  return current.getAttribute('data-route');
}

// Waits until the scope shows the exact text.
export const shows = (scope, text) => scope.getByText(text, { exact: true }).first().waitFor();

// Where the focus is: an outline of the element, and whether it (or what holds it) is hidden.
const focusNow = (page) =>
  page.evaluate(() => {
    const el = document.activeElement;
    return { on: el.outerHTML.slice(0, 100), hidden: !el.checkVisibility() };
  });

// Waits until the focus is on the first element that matches selector and holds text, shown.
export async function focusComesTo(page, selector, text = '') {
  const there = ([wanted, words]) =>
    document.activeElement === [...document.querySelectorAll(wanted)].find((el) => el.textContent.includes(words));
  await page.waitForFunction(there, [selector, text]).catch(async () => {
    const { on, hidden } = await focusNow(page);
    throw new Error(`the focus never came to ${selector} "${text}": it is on ${hidden ? 'a hidden ' : ''}${on}`);
  });
  assert.equal((await focusNow(page)).hidden, false);
}

// Resolves when the page's own request for the command has been answered and its body read.
export const answered = (page, cmd) =>
  page.waitForEvent('requestfinished', (request) => request.url().endsWith('/invoke') && request.postDataJSON()?.cmd === cmd);

// Stops the page's installed clock about a second from the page's now. On a busy machine that moment
// can pass before the stop arrives, and the clock can't go back: then it tries again, further ahead.
export async function pauseClockSoon(page) {
  for (let ahead = 1000; ; ahead *= 2) {
    const at = await page.evaluate((ms) => Date.now() + ms, ahead);
    try {
      await page.clock.pauseAt(at);
      return;
    } catch (error) {
      if (!String(error.message).includes('to the past') || ahead >= 64_000) throw error;
    }
  }
}

// Resolves once the page has sent its request for the command.
export const requested = (page, cmd) =>
  page.waitForRequest((request) => request.url().endsWith('/invoke') && request.postDataJSON()?.cmd === cmd);

// Every toast the page shows, written down in window.toasts as it comes (an init script: pass it to
// page.addInitScript). A toast goes by itself after a few seconds, which a test on a busy machine can
// take to look for it.
export function recordToasts() {
  window.toasts = [];
  new MutationObserver((changes) => {
    for (const { addedNodes } of changes)
      for (const node of addedNodes) if (node.classList?.contains('toast')) window.toasts.push(node.textContent);
  }).observe(document, { childList: true, subtree: true });
}

// Waits until the page has shown a toast whose whole text is text, or that matches it (a RegExp),
// among its toasts from the index `from` on, whether or not it still shows. The page records its
// toasts (recordToasts).
export async function toastShown(page, text, from = 0) {
  const wanted = text instanceof RegExp ? { source: text.source, flags: text.flags } : { whole: text };
  await page.waitForFunction(
    ({ whole, source, flags, start }) =>
      window.toasts.slice(start).some((shown) => (source === undefined ? shown === whole : new RegExp(source, flags).test(shown))),
    { ...wanted, start: from },
  );
}

// Does what act does and waits for a toast that it brings (as toastShown).
export async function toastAfter(page, text, act) {
  const from = await page.evaluate(() => window.toasts.length);
  await act();
  await toastShown(page, text, from);
}

// Holds the page's requests for the commands until release() is called. release() resolves once the
// held requests are on their way and the hold is gone.
export async function holdAnswers(page, cmds) {
  let open;
  const released = new Promise((resolve) => {
    open = resolve;
  });
  const passing = [];
  const hold = (route) => {
    const request = route.request();
    if (!cmds.includes(request.postDataJSON()?.cmd)) return route.continue();
    const passed = released.then(() => route.continue());
    passing.push(passed);
    return passed;
  };
  await page.route('**/invoke', hold);
  const release = async () => {
    open();
    await Promise.all(passing);
    await page.unroute('**/invoke', hold);
  };
  return { release };
}

// Resolves once the page has dealt with every answer it had: a command sent now through the page's
// own invoke is answered after every request the page sent before it (the bridge answers one at a
// time, in turn) and handled after them. A check that something did not happen waits for this, not
// for a while that a slow machine may outlast.
export async function settled(page) {
  await page.evaluate(async () => {
    const { invoke } = await import(new URL('lib.js', document.baseURI).href);
    await invoke('app_info', {});
  });
}

const two = (n) => String(n).padStart(2, '0');
// A date by the local calendar, as YYYY-MM-DD.
const isoOf = (d) => `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;

// Today by the local calendar and the days fixtures are dated from: the academic year around today (two
// months back, nine on), the month before this one, and a year that ended before this one began.
export function calendar() {
  const now = new Date();
  const day = (months, date) => isoOf(new Date(now.getFullYear(), now.getMonth() + months, date, 12));
  return {
    today: isoOf(now),
    yesterday: isoOf(new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1, 12)),
    weekday: now.getDay(),
    startsOn: day(-2, 1),
    endsOn: day(10, 0),
    lastMonth: day(-1, 1).slice(0, 7),
    thisMonth: isoOf(now).slice(0, 7),
    lastStart: day(-14, 1),
    lastEnd: day(-2, 0),
  };
}

// ---- what the screen shows: nothing cut, nothing covered, no value broken over lines

const HIDDEN_VALUES = readFileSync(new URL('./hidden-values.js', import.meta.url), 'utf8');

// The problems of what shows now (hidden-values.js), one text each; an empty list is the answer wanted.
export async function hiddenValues(page) {
  return JSON.parse(await page.evaluate(HIDDEN_VALUES));
}
