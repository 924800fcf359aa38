// A centre with its phone server for one test: a quorva-ui-bridge with --phone-port 0 over a fresh data
// folder (optionally with the core's clock fixed, a network file the test rewrites and another operating
// system for the PC to play), and headless
// Chromium to open phone and office contexts in. Everything stops after the test, pass or fail.

import { createHash } from 'node:crypto';
import { mkdtemp, readFile, readdir, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { chromium, devices } from 'playwright-core';
import { CHROMIUM, CHROMIUM_FLAGS, makeUserFolders, startBridge, stopBridge, stopsAfter } from './harness.mjs';

// Android on Chrome: the phone server labels it "Android · Chrome".
export const PHONE = devices['Pixel 7'];

export const tokenHash = (token) => createHash('sha256').update(token).digest('hex');

// The state letter of a thread's /proc stat line (its name, in brackets, may hold anything); a thread
// gone meanwhile stops nothing.
async function threadState(statFile) {
  const stat = await readFile(statFile, 'utf8').catch(() => '');
  return stat ? stat[stat.lastIndexOf(')') + 2] : 'T';
}

// A SIGSTOP is carried out by each thread in turn, and a thread still running may answer a request
// that comes meanwhile: the process has stopped once every thread shows T.
async function everyThreadStopped(pid) {
  const tasks = `/proc/${pid}/task`;
  for (;;) {
    const states = await Promise.all((await readdir(tasks)).map((task) => threadState(`${tasks}/${task}/stat`)));
    if (states.every((state) => state === 'T')) return;
    await new Promise((resolve) => setTimeout(resolve, 1));
  }
}

// Returns {officeUrl, phoneUrl, invoke(cmd, args) → envelope, call(cmd, args) → its result or a throw,
// newContext(options), setNetwork(json), pause(), resume(), stop()}.
export async function openCentre(t, { seedSql, now, network, system } = {}) {
  const stops = stopsAfter(t);
  const root = await mkdtemp(path.join(tmpdir(), 'quorva-phone-'));
  stops.push(() => rm(root, { recursive: true, force: true }));
  const env = await makeUserFolders(root);
  const networkFile = path.join(root, 'network.json');
  const setNetwork = (json) => writeFile(networkFile, JSON.stringify(json ?? {}));
  await setNetwork(network);
  const args = ['--data-dir', path.join(root, 'office'), '--port', '0', '--phone-port', '0', '--network', networkFile];
  if (now) args.push('--now', now);
  if (system) args.push('--system', system);
  if (seedSql) {
    const seed = path.join(root, 'seed.sql');
    await writeFile(seed, seedSql);
    args.push('--seed-sql', seed);
  }
  const bridge = startBridge(args, env, 2);
  let stopped = false;
  let paused = false;
  const resume = () => {
    if (paused) bridge.child.kill('SIGCONT');
    paused = false;
  };
  stops.push(async () => {
    resume();
    if (!stopped) await stopBridge(bridge);
  });
  const [office, phoneLine] = await bridge.lines;
  const phone = phoneLine.replace(/^phone /, '');
  const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_FLAGS, env });
  stops.push(() => browser.close().catch(() => {}));
  const invoke = async (cmd, args = {}) => {
    const response = await fetch(new URL('invoke', office), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ cmd, args }),
    });
    return response.json();
  };
  const call = async (cmd, args = {}) => {
    const envelope = await invoke(cmd, args);
    if (!('ok' in envelope)) throw new Error(`${cmd} failed: ${JSON.stringify(envelope)}`);
    return envelope.ok;
  };
  return {
    officeUrl: office,
    phoneUrl: phone,
    invoke,
    call,
    setNetwork,
    newContext: (options = {}) => browser.newContext(options),
    // Stops the whole server process, as a PC that hangs does: its sockets stay open, nothing answers.
    // Resolves once every thread has stopped.
    pause: async () => {
      paused = bridge.child.kill('SIGSTOP');
      if (paused) await everyThreadStopped(bridge.child.pid);
    },
    resume,
    stop: async () => {
      stopped = true;
      resume();
      await stopBridge(bridge);
    },
  };
}
