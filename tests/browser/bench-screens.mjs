// How long the heavy screens take to draw on the bench's large centre, in Chromium at 1280×800: per
// screen the command's time and answer size, the time from the click to the screen fully drawn (the
// rows in view painted), the page thread's CPU time over it (which a busy machine does not stretch)
// and the page's JS heap. Run by hand, never by CI (its name ends in no
// .test.mjs): speed is measured here, not asserted.
//
//   node tests/browser/bench-screens.mjs [--build build] [--centre DIR] [--runs 5] [--json FILE]
//
// The centre is the copy build/bench/quorva_bench keeps in build/bench/centre-cache (run it once
// first, e.g. with --benchmark_filter=BM_FeesPage); it is copied to a temporary folder, so the
// cache stays as it was. The bridge's clock stands at the bench's moment, noon on 16 Nov 2026.

import { cp, mkdtemp, readdir, rm, stat, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { parseArgs } from 'node:util';

const { values: options } = parseArgs({
  options: {
    build: { type: 'string', default: 'build' },
    centre: { type: 'string' },
    runs: { type: 'string', default: '5' },
    json: { type: 'string' },
  },
});
const BUILD = path.resolve(options.build);
const RUNS = Number(options.runs);
const BENCH_MOMENT = '2026-11-16T12:00:00';
const PIN = '4826'; // every person's PIN in the bench's centre
const VIEWPORT = { width: 1280, height: 800 };

process.env.QUORVA_UI_BRIDGE ??= path.join(BUILD, 'tests', 'quorva-ui-bridge');
// The harness reads the bridge's path as it loads.
const { CHROMIUM, CHROMIUM_FLAGS, button, field, gate, makeUserFolders, startBridge, stopBridge } = await import('./harness.mjs');
const { chromium } = await import('playwright-core');

// The newest copy in the cache, unless one is named.
async function centreFolder() {
  if (options.centre) return path.resolve(options.centre);
  const cache = path.join(BUILD, 'bench', 'centre-cache');
  const kept = await readdir(cache).catch(() => []);
  const dated = await Promise.all(kept.map(async (name) => ({ name, at: (await stat(path.join(cache, name))).mtimeMs })));
  const newest = dated.filter(({ name }) => !name.includes('.')).sort((a, b) => b.at - a.at)[0];
  if (!newest) throw new Error(`no centre in ${cache}: run ${path.join(BUILD, 'bench', 'quorva_bench')} once first`);
  return path.join(cache, newest.name);
}

async function openCentre(root) {
  const from = await centreFolder();
  const env = await makeUserFolders(root);
  // The key's sealing secret is the bench user's, kept beside the data.
  await cp(path.join(from, 'data'), env.XDG_DATA_HOME, { recursive: true });
  await cp(path.join(from, 'config'), env.XDG_CONFIG_HOME, { recursive: true });
  const dataDir = path.join(env.XDG_DATA_HOME, 'app.quorva.office');
  const bridge = startBridge(['--data-dir', dataDir, '--port', '0', '--now', BENCH_MOMENT], env);
  const [url] = await bridge.lines;
  return { bridge, url, env, from };
}

// Every command the page sends is timed by the browser's own network timing (a number in its
// address tells the calls apart; the bridge reads only the path): from its start to the last byte
// of its answer, whatever the page's thread is busy with, with the answer's size. `open` counts the
// answers not read by the page yet, so a screen counts as drawn only once none is on its way.
function instrument() {
  const bench = { calls: [], open: 0, sent: 0 };
  window.bench = bench;
  performance.setResourceTimingBufferSize(1_000_000);
  const send = window.fetch.bind(window);
  window.fetch = async (input, init) => {
    if (!String(input).endsWith('/invoke')) return send(input, init);
    const address = new URL(`${input}?bench=${(bench.sent += 1)}`, location.href).href;
    const call = { cmd: JSON.parse(init.body).cmd, address };
    bench.open += 1;
    try {
      const response = await send(address, init);
      const text = await response.text();
      // The page reads the answer next; the count falls as it does, so that a check made between
      // the answer and its drawing does not pass.
      return {
        ok: response.ok,
        status: response.status,
        json: async () => {
          const parsed = JSON.parse(text);
          call.bytes = text.length;
          call.read = performance.now();
          bench.calls.push(call);
          bench.open -= 1;
          return parsed;
        },
      };
    } catch (error) {
      bench.open -= 1;
      throw error;
    }
  };
  // Does act, then waits for a frame in which no command is on its way and check() holds, and for
  // that frame's paint; gives the time to it, the part after the page had read the last answer (the
  // drawing: a large answer also costs the page's thread time to take in before it is read), and
  // the commands.
  bench.time = async (act, check) => {
    const from = performance.now();
    const seen = bench.calls.length;
    act();
    const painted = await new Promise((resolve, reject) => {
      const limit = setTimeout(() => reject(new Error(`not drawn: ${check}`)), 120_000);
      const frame = () => {
        if (bench.open > 0 || !check()) return requestAnimationFrame(frame);
        clearTimeout(limit);
        setTimeout(() => resolve(performance.now()));
      };
      requestAnimationFrame(frame);
    });
    // The network's timing of a call is on record by the time its screen is drawn.
    const calls = bench.calls.slice(seen).map(({ cmd, address, bytes, read }) => {
      const [timing] = performance.getEntriesByName(address);
      return { cmd, ms: timing.responseEnd - timing.startTime, read, bytes: timing.encodedBodySize || bytes };
    });
    return { total: painted - from, afterAnswer: painted - Math.max(from, ...calls.map((c) => c.read)), calls };
  };
}

// In the page: clicks what the selector finds and times the drawing that follows.
function clickAndTime({ selector, ready }) {
  const target = document.querySelector(selector);
  if (!target) throw new Error(`nothing matches ${selector}`);
  return window.bench.time(() => target.click(), new Function(`return (${ready});`));
}

const heading = (text) => `document.querySelector('#view h1')?.textContent.startsWith(${JSON.stringify(text)})`;
const has = (selector) => `document.querySelector(${JSON.stringify(selector)}) !== null`;
const tabOn = (label) =>
  `[...document.querySelectorAll('#view [role="tab"][aria-selected="true"]')].some((t) => t.textContent.trim().startsWith(${JSON.stringify(label)}))`;
const menu = (route) => `#nav a[data-route="${route}"]`;
const tab = (label) => `#view [role="tab"][data-tab="${label}"]`;
const all = (...checks) => checks.join(' && ');

// The tab on show: a tab drawn before stays in the page, hidden.
const SHOWN_FEES = '#view .fee-table:not([hidden])';
const FEE_ROWS = has(`${SHOWN_FEES} .fee-rows tbody tr`);
const REGISTER = has('#view .register');
const STUDENT_ROW = '.students-list tbody tr[data-id]';

// Each round goes through these in order; a step whose name is null only sets up the next.
const STEPS = [
  { name: null, selector: menu('students'), ready: all(heading('Students'), has(STUDENT_ROW)) },
  { name: 'Dashboard', selector: menu('dashboard'), ready: all(has('#view .page-head'), `!${heading('Students')}`) },
  { name: 'Students (all 3,000)', selector: menu('students'), ready: all(heading('Students'), has(STUDENT_ROW)) },
  { name: 'A student profile', selector: STUDENT_ROW, ready: has('.modal .profile-head') },
  { name: null, selector: '.modal .modal-x', ready: '!document.querySelector(".modal")' },
  { name: 'Batches', selector: menu('batches'), ready: all(heading('Batches'), has('#view tbody tr')) },
  { name: 'Attendance', selector: menu('attendance'), ready: all(heading('Attendance'), REGISTER) },
  { name: 'Attendance, monthly report', selector: tab('report'), ready: has('#view .month-tbl tbody tr') },
  { name: null, selector: tab('classes'), ready: REGISTER },
  { name: 'Staff', selector: menu('teachers'), ready: all(heading('Staff'), has('#view tbody tr')) },
  { name: 'Salary', selector: menu('salary'), ready: all(heading('Salary'), has('#view tbody tr')) },
  { name: 'Fees, overdue tab (from the menu)', selector: menu('fees'), ready: all(heading('Fees'), tabOn('Overdue'), FEE_ROWS) },
  { name: 'Fees, All students tab', selector: tab('all'), ready: all(tabOn('All students'), FEE_ROWS) },
  { name: 'Fees, Payments tab', selector: tab('payments'), ready: all(tabOn('Payments'), has(`${SHOWN_FEES} .payments tbody tr`)) },
  { name: 'Fees, back to All students', selector: tab('all'), ready: all(tabOn('All students'), FEE_ROWS) },
  { name: 'Fees, back to overdue', selector: tab('overdue'), ready: all(tabOn('Overdue'), FEE_ROWS) },
];

// The shell asks for the phones every 5 s whatever the screen: not a screen's command.
const SHELL_POLL = 'devices_list';

// The clicks of the Import tab: the preview of 3,000 new students, most of them clean.
function studentsCsv() {
  const lines = ['Student name,Class,Admission date,Parent name,Parent phone,Batch nos.'];
  for (let i = 0; i < 3000; i += 1) {
    lines.push(`Bench Pupil ${i},${5 + (i % 8)},05/06/2026,Parent ${i},9${String(100000000 + i).padStart(9, '0')},`);
  }
  return `${lines.join('\r\n')}\r\n`;
}

// In the page: chooses a file of that text on the Students card and times its preview.
function chooseAndTime(text) {
  const chooser = document.querySelector('.import-card[data-kind="students"] input[type="file"]');
  const transfer = new DataTransfer();
  transfer.items.add(new File([text], 'students.csv', { type: 'text/csv' }));
  chooser.files = transfer.files;
  return window.bench.time(
    () => chooser.dispatchEvent(new Event('change')),
    () => document.querySelector('.import-preview tbody tr') !== null,
  );
}

// The CPU time of the page's thread so far, in ms: on a busy machine the wall-clock times above wait
// for a core too, this does not.
async function threadMs(cdp) {
  const { metrics } = await cdp.send('Performance.getMetrics');
  return metrics.find((m) => m.name === 'ThreadTime').value * 1000;
}

// Times one step in the page, with the CPU time its page thread spent from the click to drawn.
async function timeStep(page, cdp, run, arg) {
  const before = await threadMs(cdp);
  const sample = await page.evaluate(run, arg);
  return { ...sample, cpu: (await threadMs(cdp)) - before };
}

// The JS heap after a collection, by the browser's own counter, and the elements in the page.
async function memory(page, cdp) {
  await cdp.send('HeapProfiler.collectGarbage');
  const { metrics } = await cdp.send('Performance.getMetrics');
  const heap = metrics.find((m) => m.name === 'JSHeapUsedSize')?.value ?? 0;
  return { heapMb: heap / 2 ** 20, elements: await page.evaluate(() => document.getElementsByTagName('*').length) };
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor((sorted.length - 1) / 2)];
};

function summary(name, samples, mem) {
  const calls = new Map();
  for (const sample of samples) {
    for (const call of sample.calls.filter(({ cmd }) => cmd !== SHELL_POLL)) {
      const entry = calls.get(call.cmd) ?? { ms: [], bytes: call.bytes, count: 0 };
      entry.ms.push(call.ms);
      entry.count += 1;
      calls.set(call.cmd, entry);
    }
  }
  const commands = [...calls].map(([cmd, { ms, bytes, count }]) => ({
    cmd,
    perClick: count / samples.length,
    ms: median(ms),
    kb: bytes / 1024,
  }));
  return {
    name,
    drawnMs: median(samples.map((s) => s.total)),
    minMs: Math.min(...samples.map((s) => s.total)),
    maxMs: Math.max(...samples.map((s) => s.total)),
    afterAnswerMs: median(samples.map((s) => s.afterAnswer)),
    threadCpuMs: median(samples.map((s) => s.cpu)),
    commands,
    ...mem,
  };
}

function print(results) {
  const line = (r) => {
    const cmds = r.commands.length
      ? r.commands.map((c) => `${c.cmd}${c.perClick > 1 ? ` ×${c.perClick}` : ''} ${c.ms.toFixed(1)} ms ${c.kb >= 1024 ? `${(c.kb / 1024).toFixed(2)} MB` : `${c.kb.toFixed(0)} kB`}`).join(', ')
      : '(no command)';
    return `| ${r.name} | ${r.drawnMs.toFixed(0)} (${r.minMs.toFixed(0)}–${r.maxMs.toFixed(0)}) | ${r.afterAnswerMs.toFixed(0)} | ${r.threadCpuMs.toFixed(0)} | ${cmds} | ${r.heapMb.toFixed(1)} | ${r.elements} |`;
  };
  console.log(
    '| screen | click to drawn, ms: median (min–max) | after the last answer read, ms | page thread CPU, ms | commands: median time, size | JS heap MB | elements in the page |',
  );
  console.log('|---|---|---|---|---|---|---|');
  for (const r of results) console.log(line(r));
}

async function main() {
  const root = await mkdtemp(path.join(tmpdir(), 'quorva-bench-screens-'));
  let bridge = null;
  let browser = null;
  try {
    const opened = await openCentre(root);
    bridge = opened.bridge;
    console.error(`centre: ${opened.from}`);
    browser = await chromium.launchPersistentContext(path.join(root, 'chromium'), {
      executablePath: CHROMIUM,
      headless: true,
      args: CHROMIUM_FLAGS,
      env: opened.env,
      viewport: VIEWPORT,
    });
    const page = browser.pages()[0] ?? (await browser.newPage());
    await page.addInitScript(instrument);
    await page.goto(new URL('#dashboard', opened.url).href);
    // The generated names repeat: the owner is the first on the sign-in list.
    await gate(page).locator('button.person', { hasText: 'Owner' }).first().click();
    await field(gate(page), 'pin').fill(PIN);
    await button(page, 'Sign in').click();
    await page.locator('#me .sign-out').waitFor();
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Performance.enable');

    // The memory of each screen is read in the last round, after its drawing was timed.
    const samples = new Map();
    const memories = new Map();
    for (let run = 0; run < RUNS; run += 1) {
      for (const step of STEPS) {
        const sample = await timeStep(page, cdp, clickAndTime, { selector: step.selector, ready: step.ready });
        if (!step.name) continue;
        if (!samples.has(step.name)) samples.set(step.name, []);
        samples.get(step.name).push(sample);
        if (run === RUNS - 1) memories.set(step.name, await memory(page, cdp));
      }
      console.error(`round ${run + 1} of ${RUNS} done`);
    }
    const results = [...samples].map(([name, taken]) => summary(name, taken, memories.get(name)));

    // The import preview: Settings, its Import tab, and a file of 3,000 students chosen.
    await page.evaluate(clickAndTime, { selector: menu('settings'), ready: heading('Settings') });
    await page.getByRole('tab', { name: 'Import from Excel', exact: true }).click();
    const text = studentsCsv();
    const imports = [];
    for (let run = 0; run < RUNS; run += 1) {
      imports.push(await timeStep(page, cdp, chooseAndTime, text));
      if (run < RUNS - 1) await page.keyboard.press('Escape');
    }
    results.push(summary('Import preview, 3,000 students', imports, await memory(page, cdp)));

    print(results);
    if (options.json) await writeFile(options.json, JSON.stringify(results, null, 2));
  } finally {
    await browser?.close().catch(() => {});
    if (bridge) await stopBridge(bridge).catch((error) => console.error(error.message));
    await rm(root, { recursive: true, force: true });
  }
}

await main();
