import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  chipFor, clock12, createPhone, esc, firstName, initials, localStamp, readStored, recordId, refusalText,
  screenHtml, storageKey, waitingEverywhere, windowNow, withRecord,
} from '../app.js';

class FakeStorage {
  constructor(entries = {}) { this.map = new Map(Object.entries(entries)); }
  get length() { return this.map.size; }
  key(i) { return [...this.map.keys()][i] ?? null; }
  getItem(k) { return this.map.has(k) ? this.map.get(k) : null; }
  setItem(k, v) { this.map.set(k, String(v)); }
  removeItem(k) { this.map.delete(k); }
}

const CENTRE = { centreId: 'c1', name: 'Sree Vidya', accent: '#112233', earlyMinutes: 15, lateMinutes: 30 };
const answer = (status, body) => ({ status, text: async () => (typeof body === 'string' ? body : JSON.stringify(body ?? null)) });
const unreachable = () => { throw new TypeError('Failed to fetch'); };
// No answer until the page's 8 s time-out aborts the request (the fake timers fire at once).
const hang = (init) => new Promise((_, reject) => init.signal.addEventListener('abort', () => reject(new Error('aborted'))));

// A phone on fake fetch, storage and clock. `routes` maps "METHOD /path" to a function of the
// request giving an answer (or throwing for no answer); every request is logged.
function phoneWith(routes, { local = new FakeStorage(), session = new FakeStorage(), now = new Date(2026, 11, 9, 16, 10) } = {}) {
  const log = [];
  const delays = [];
  const env = {
    local, session, log, delays,
    now: () => now,
    setTimeout: (fn, ms) => { delays.push(ms); return setTimeout(fn, 0); },
    clearTimeout: (t) => clearTimeout(t),
    randomValues: (bytes) => bytes.map((_, i) => i * 17),
    painted: [],
    paint: (view, pillOnly) => { if (!pillOnly) env.painted.push(view); },
    fetch: async (path, init) => {
      const route = `${init.method} ${path}`;
      log.push({ route, init, body: init.body ? JSON.parse(init.body) : undefined });
      const handler = routes[route];
      if (!handler) throw new Error(`no route ${route}`);
      return handler(init, log);
    },
  };
  return { phone: createPhone(env), env };
}

const queued = (id, batchId, extra = {}) => ({
  id, centreId: 'c1', token: 'tok', batchId, code: `B${batchId}`, date: '2026-12-09', absent: [], markedAt: '2026-12-09T16:05:00', ...extra,
});
const storedQueue = (local, centreId = 'c1') => readStored(local, centreId, 'queue');
const posts = (log) => log.filter((entry) => entry.route === 'POST /api/attendance');

test('the queue: what each answer to a queued record does', async () => {
  const cases = [
    ['200 saved', () => answer(200, { result: 'saved', message: 'B1: 3 present, 0 absent' }), 'gone'],
    ['200 kept', () => answer(200, { result: 'kept', message: 'kept' }), 'gone'],
    ...[400, 401, 413, 422, 499].map((status) => [String(status), () => answer(status, { kind: 'failed', message: `refused ${status}` }), 'failed']),
    ...[500, 503, 599].map((status) => [String(status), () => answer(status, { message: 'busy' }), 'kept']),
    ['thrown fetch', unreachable, 'offline'],
    ['8 s abort', hang, 'offline'],
  ];
  for (const [name, first, outcome] of cases) {
    const local = new FakeStorage();
    local.setItem(storageKey('c1', 'queue'), JSON.stringify([queued('r1', 1), queued('r2', 2)]));
    let count = 0;
    const { phone, env } = phoneWith({
      'GET /api/centre': () => answer(200, CENTRE),
      'GET /api/teachers': () => answer(200, []),
      'POST /api/attendance': (init) => (++count === 1 ? first(init) : answer(200, { result: 'saved', message: 'ok' })),
    }, { local });
    await phone.start();
    const left = storedQueue(local).map((r) => r.id);
    const failed = readStored(local, 'c1', 'failed');
    const sent = posts(env.log).length;
    if (outcome === 'gone') assert.deepEqual([left, failed, sent], [[], [], 2], name);
    if (outcome === 'failed') {
      assert.deepEqual(left, [], name);
      assert.deepEqual(failed, [{ id: 'r1', code: 'B1', date: '2026-12-09', message: `refused ${name}` }], name);
      assert.equal(sent, 2, `${name}: the run goes on`);
    }
    if (outcome === 'kept' || outcome === 'offline') {
      assert.deepEqual([left, failed, sent], [['r1', 'r2'], [], 1], `${name}: kept and the run stops`);
      assert.equal(phone.state.online, outcome === 'kept', name);
    }
  }
});

test('a save is sent with its device token, the no-store cache and an 8 s time-out', async () => {
  const local = new FakeStorage();
  local.setItem(storageKey('c1', 'queue'), JSON.stringify([queued('r1', 7, { token: 'dev-7', absent: [3] })]));
  const { phone, env } = phoneWith({
    'GET /api/centre': () => answer(200, CENTRE),
    'GET /api/teachers': () => answer(200, []),
    'POST /api/attendance': () => answer(200, { result: 'saved' }),
  }, { local });
  await phone.start();
  const [post] = posts(env.log);
  assert.equal(post.init.headers['X-Device'], 'dev-7');
  assert.equal(post.init.cache, 'no-store');
  assert.deepEqual(post.body, { centreId: 'c1', batchId: 7, date: '2026-12-09', absent: [3], markedAt: '2026-12-09T16:05:00' });
  assert.ok(env.delays.length > 0 && env.delays.every((ms) => ms === 8000));
});

test('nothing is sent when the centre does not answer or another centre answers', async () => {
  for (const [name, later] of [['another centre', () => answer(200, { ...CENTRE, centreId: 'c2' })], ['no answer', unreachable], ['refusal', () => answer(500, {})]]) {
    const local = new FakeStorage();
    local.setItem(storageKey('c1', 'queue'), JSON.stringify([queued('r1', 1)]));
    let calls = 0;
    const { phone, env } = phoneWith({
      'GET /api/centre': () => (++calls === 1 ? answer(200, CENTRE) : later()),
      'GET /api/teachers': () => answer(200, []),
      'POST /api/attendance': () => answer(200, { result: 'saved' }),
    }, { local });
    await phone.start();
    assert.equal(posts(env.log).length, 0, name);
    assert.equal(storedQueue(local).length, 1, name);
  }
});

test('one run at a time, and a save stored during a run survives it', async () => {
  const local = new FakeStorage();
  local.setItem(storageKey('c1', 'queue'), JSON.stringify([queued('r1', 1)]));
  let release;
  const gate = new Promise((resolve) => { release = resolve; });
  const { phone, env } = phoneWith({
    'GET /api/centre': () => answer(200, CENTRE),
    'GET /api/teachers': () => answer(200, []),
    'POST /api/attendance': async () => {
      await gate;
      return answer(200, { result: 'saved' });
    },
  }, { local });
  const started = phone.start();
  while (posts(env.log).length === 0) await new Promise((r) => setTimeout(r, 1));
  local.setItem(storageKey('c1', 'queue'), JSON.stringify([...storedQueue(local), queued('r2', 2)]));
  await phone.sendQueue();
  release();
  await started;
  assert.equal(posts(env.log).length, 1, 'the second run did nothing');
  assert.deepEqual(storedQueue(local).map((r) => r.id), ['r2']);
});

test('the queue keeps one record per batch and date, the newest', () => {
  const q = withRecord(withRecord([queued('a', 1), queued('b', 2)], queued('c', 1, { date: '2026-12-08' })), queued('d', 1));
  assert.deepEqual(q.map((r) => r.id), ['b', 'c', 'd']);
});

test("the can't-reach screen counts the records of every centre", async () => {
  const local = new FakeStorage({
    [storageKey('c1', 'queue')]: JSON.stringify([queued('a', 1), queued('b', 2)]),
    [storageKey('c2', 'queue')]: JSON.stringify([queued('c', 1)]),
    [storageKey('c3', 'queue')]: '{not json',
    [storageKey('c1', 'failed')]: JSON.stringify([queued('x', 1)]),
    other: '[1,2]',
  });
  assert.equal(waitingEverywhere(local), 3);
  const { phone } = phoneWith({ 'GET /api/centre': unreachable }, { local });
  await phone.start();
  const html = screenHtml(phone.view());
  assert.match(html, /3 attendance records are saved on this phone/);
  local.removeItem(storageKey('c1', 'queue'));
  assert.match(screenHtml(phone.view()), /1 attendance record is saved on this phone and will be sent/);
  assert.equal(phone.view().pill.text, 'Office PC offline');
});

test('stored values that cannot be read count as their defaults', () => {
  const local = new FakeStorage({
    [storageKey('c', 'queue')]: '{"a":1}',
    [storageKey('c', 'failed')]: 'nonsense',
    [storageKey('c', 'devices')]: '[1]',
    [storageKey('c', 'session')]: '{"teacherId":3}',
  });
  assert.deepEqual(readStored(local, 'c', 'queue'), []);
  assert.deepEqual(readStored(local, 'c', 'failed'), []);
  assert.deepEqual(readStored(local, 'c', 'devices'), {});
  assert.equal(readStored(local, 'c', 'session'), null);
  assert.equal(readStored(local, 'other', 'queue').length, 0);
});

test('the marking window by the phone clock', () => {
  const today = { date: '2026-12-09' };
  const at = (d, h, m, s = 0) => new Date(2026, 11, d, h, m, s);
  const cls = (startTime, endTime, note = null) => ({ startTime, endTime, note });
  const cases = [
    ['before it opens', cls('16:00', '17:00'), at(9, 15, 44, 59), 'early'],
    ['at opensAt', cls('16:00', '17:00'), at(9, 15, 45), 'open'],
    ['at closesAt', cls('16:00', '17:00'), at(9, 17, 30), 'open'],
    ['a second late', cls('16:00', '17:00'), at(9, 17, 30, 1), 'closed'],
    ['a note first', cls('16:00', '17:00', 'Asha took this class.'), at(9, 16, 30), 'note'],
    ['another date on the phone', cls('16:00', '17:00'), at(10, 16, 30), 'closed'],
    ['ends 23:45, at 23:50', cls('23:00', '23:45'), at(9, 23, 50), 'open'],
    ['starts 00:10, at 00:05', cls('00:10', '01:00'), at(9, 0, 5), 'open'],
    ['ends 23:45, next day 00:05', cls('23:00', '23:45'), at(10, 0, 5), 'closed'],
    ['no time', cls('', '17:00'), at(9, 16, 30), 'closed'],
  ];
  for (const [name, c, now, where] of cases) assert.equal(windowNow(c, today, now), where, name);
  assert.equal(windowNow(cls('16:00', '17:00'), today, at(9, 15, 54), { earlyMinutes: 5, lateMinutes: 30 }), 'early', 'the centre’s margins');
});

test('the chip of a class, first rule that applies', () => {
  const base = { opensAt: '15:45', closesAt: '17:30', savedAt: null, note: null };
  const saved = { ...base, savedAt: '2026-12-09T16:05:00' };
  const cases = [
    ['queued wins', saved, 'open', true, '⏳ Waiting to send', 'warn'],
    ['note, saved', { ...saved, note: 'n' }, 'note', false, 'Saved', 'muted'],
    ['note, not saved', { ...base, note: 'n' }, 'note', false, "Can't mark", 'muted'],
    ['open and saved', saved, 'open', false, '✓ Saved 4:05 PM · tap to change', 'ok'],
    ['open', base, 'open', false, 'Open now · tap to mark', 'warn'],
    ['early', base, 'early', false, 'Opens at 3:45 PM', 'muted'],
    ['closed and saved', saved, 'closed', false, '✓ Saved 4:05 PM', 'ok'],
    ['closed', base, 'closed', false, 'Closed at 5:30 PM', 'bad'],
  ];
  for (const [name, cls, where, isQueued, text, kind] of cases) assert.deepEqual(chipFor(cls, where, isQueued), { text, kind }, name);
});

test('clock times, initials and first names', () => {
  for (const [hhmm, shown] of [['00:30', '12:30 AM'], ['12:00', '12:00 PM'], ['09:05', '9:05 AM'], ['23:59', '11:59 PM'], ['', '']]) assert.equal(clock12(hhmm), shown, hhmm);
  for (const [name, letters, first] of [['anjali menon', 'AM', 'anjali'], ['ശ്രീലക്ഷ്മി  നായർ', 'ശന', 'ശ്രീലക്ഷ്മി'], ['Ravi', 'R', 'Ravi'], ['', '?', ''], [null, '?', '']]) {
    assert.equal(initials(name), letters, String(name));
    assert.equal(firstName(name), first, String(name));
  }
});

test('markedAt is the local time, never UTC', () => {
  const moment = new Date(Date.UTC(2026, 11, 9, 18, 30, 5));
  const before = process.env.TZ;
  try {
    for (const [zone, stamp] of [['Asia/Kolkata', '2026-12-10T00:00:05'], ['UTC', '2026-12-09T18:30:05']]) {
      process.env.TZ = zone;
      assert.equal(localStamp(moment), stamp, zone);
    }
  } finally {
    process.env.TZ = before;
  }
});

test('record ids are 24 hex characters from the random source', () => {
  assert.equal(recordId((bytes) => bytes.fill(171)), 'ab'.repeat(12));
});

test('the text of a refusal', () => {
  assert.equal(refusalText({ kind: 'failed', message: 'Blocked.' }), 'Blocked.');
  assert.equal(refusalText({ kind: 'invalid', problems: [['pin', 'Wrong PIN.'], ['x', 'Again.']] }), 'Wrong PIN. Again.');
  for (const body of [null, {}, 'text', { problems: 'x' }]) assert.equal(refusalText(body), 'Something went wrong.');
});

const TEACHERS = [{ id: 4, name: 'Anjali <b>Menon</b>', subjects: ['Maths', 'Physics'], hasPin: true }];

test('the PIN: digits only, at most 6, OK from 4 digits and one sign-in at a time', async () => {
  let logins = 0;
  let release;
  const { phone, env } = phoneWith({
    'GET /api/centre': () => answer(200, CENTRE),
    'GET /api/teachers': () => answer(200, TEACHERS),
    'POST /api/login': async () => {
      logins++;
      await new Promise((r) => { release = r; });
      return answer(422, { kind: 'invalid', problems: [['pin', 'Wrong PIN. 4 tries left before it locks.']] });
    },
  });
  await phone.start();
  phone.pickTeacher('4');
  for (const d of '123') phone.typeDigit(d);
  phone.typeDigit('x');
  await phone.signIn();
  assert.equal(logins, 0, 'three digits do not sign in');
  assert.match(screenHtml(phone.view()), /data-act="ok" disabled/);
  for (const d of '4567') phone.typeDigit(d);
  assert.equal(phone.state.pin, '123456', 'the 7th digit is ignored');
  const first = phone.signIn();
  await phone.signIn();
  while (!release) await new Promise((r) => setTimeout(r, 1));
  release();
  await first;
  assert.equal(logins, 1);
  assert.equal(env.log.find((e) => e.route === 'POST /api/login').body.deviceToken, null);
  assert.equal(phone.state.pin, '', 'cleared whatever the answer');
  const html = screenHtml(phone.view());
  assert.match(html, /Wrong PIN\. 4 tries left before it locks\./);
  assert.match(screenHtml(env.painted.at(-1)), /class="dots shake"/, 'they shake once');
  assert.doesNotMatch(html, /shake/);
  assert.match(html, /Not Anjali\?/);
  assert.doesNotMatch(html, /<b>Menon/, 'names from the PC are escaped');
  phone.typeDigit('1');
  assert.equal(phone.state.error, '', 'a digit clears the error');
});

test("sign-in keeps the device token; a 401 on today's classes signs out and keeps tokens and queue", async () => {
  const local = new FakeStorage();
  const session = new FakeStorage();
  const me = { status: 'pending' };
  let myClass = () => answer(422, { kind: 'failed', message: 'This phone is still waiting for the office to approve it.' });
  const { phone, env } = phoneWith({
    'GET /api/centre': () => answer(200, CENTRE),
    'GET /api/teachers': () => answer(200, TEACHERS),
    'POST /api/login': () => answer(200, { name: 'Anjali Menon', status: 'pending', session: 's1', deviceToken: 'd1' }),
    'GET /api/me': () => answer(200, me),
    'GET /api/my-class': () => myClass(),
  }, { local, session });
  await phone.start();
  phone.pickTeacher(4);
  for (const d of '1234') phone.typeDigit(d);
  await phone.signIn();
  assert.equal(phone.state.screen, 'waiting');
  assert.deepEqual(readStored(local, 'c1', 'devices'), { 4: 'd1' });
  assert.deepEqual(readStored(session, 'c1', 'session'), { token: 's1', teacherId: 4, name: 'Anjali Menon' });
  assert.match(screenHtml(phone.view()), /first time Anjali Menon used this phone/);

  me.status = 'approved';
  await phone.tickWaiting();
  assert.equal(phone.state.screen, 'waiting', 'my-class still refuses with "waiting"');
  assert.equal(env.log.at(-1).init.headers['X-Session'], 's1');

  local.setItem(storageKey('c1', 'queue'), JSON.stringify([queued('r1', 1)]));
  myClass = () => answer(401, { kind: 'failed', message: 'Please sign in again.' });
  await phone.tickWaiting();
  assert.equal(phone.state.screen, 'teachers');
  assert.equal(phone.state.error, 'Please sign in again.');
  assert.equal(readStored(session, 'c1', 'session'), null);
  assert.deepEqual(readStored(local, 'c1', 'devices'), { 4: 'd1' });
  assert.equal(storedQueue(local).length, 1);
});

test('marking a class: the queued absentees come back, and the record is stored before it is sent', async () => {
  const local = new FakeStorage({
    [storageKey('c1', 'devices')]: JSON.stringify({ 4: 'd1' }),
  });
  const session = new FakeStorage({ [storageKey('c1', 'session')]: JSON.stringify({ token: 's1', teacherId: 4, name: 'A' }) });
  const day = {
    date: '2026-12-09', now: '16:10', teacher: 'Anjali Menon', holiday: null,
    classes: [{
      batchId: 9, code: 'X-<M>', name: 'Maths', room: null, startTime: '16:00', endTime: '17:00', opensAt: '15:45', closesAt: '17:30',
      note: null, savedAt: null, students: [{ id: 1, name: 'Abu', present: true }, { id: 2, name: 'Bina', present: false }, { id: 3, name: 'Cyril', present: true }],
    }],
  };
  let seenQueue = null;
  let reply = () => { throw new TypeError('offline'); };
  const { phone } = phoneWith({
    'GET /api/centre': () => answer(200, CENTRE),
    'GET /api/me': () => answer(200, { status: 'approved' }),
    'GET /api/my-class': () => answer(200, day),
    'POST /api/attendance': () => { seenQueue = storedQueue(local); return reply(); },
  }, { local, session });
  await phone.start();
  assert.equal(phone.state.screen, 'home');
  assert.match(screenHtml(phone.view()), /Hi Anjali/);
  assert.match(screenHtml(phone.view()), /Wednesday, 9 Dec/);
  phone.openClass(9);
  assert.deepEqual(phone.state.absent, [2], 'from the register');
  phone.toggle(3);
  phone.toggle(2);
  await phone.save();
  const [record] = storedQueue(local);
  assert.match(record.id, /^[0-9a-f]{24}$/);
  assert.deepEqual({ ...record, id: 'x' }, { id: 'x', centreId: 'c1', token: 'd1', batchId: 9, code: 'X-<M>', date: '2026-12-09', absent: [3], markedAt: '2026-12-09T16:10:00' });
  assert.deepEqual(seenQueue, [record]);
  let html = screenHtml(phone.view());
  assert.match(html, /Saved on this phone/);

  phone.backHome();
  html = screenHtml(phone.view());
  assert.match(html, /⏳ Waiting to send/);
  assert.match(html, /X-&lt;M&gt;/);
  phone.openClass(9);
  assert.deepEqual(phone.state.absent, [3], 'from the queued record');

  reply = () => answer(200, { result: 'saved', message: 'X-<M>: 2 present, 1 absent' });
  await phone.save();
  assert.equal(phone.state.lastSave.state, 'sent');
  assert.match(screenHtml(phone.view()), /X-&lt;M&gt;: 2 present, 1 absent/);
  assert.equal(storedQueue(local).length, 0);
});

test('a save without a device token signs out', async () => {
  const session = new FakeStorage({ [storageKey('c1', 'session')]: JSON.stringify({ token: 's1', teacherId: 4, name: 'A' }) });
  const day = { date: '2026-12-09', teacher: 'A', holiday: 'Onam', classes: [{ batchId: 9, code: 'X', startTime: '16:00', endTime: '17:00', note: null, students: [] }] };
  const { phone } = phoneWith({
    'GET /api/centre': () => answer(200, CENTRE),
    'GET /api/teachers': () => answer(200, []),
    'GET /api/me': () => answer(200, { status: 'approved' }),
    'GET /api/my-class': () => answer(200, day),
  }, { session });
  await phone.start();
  assert.match(screenHtml(phone.view()), /Holiday: Onam/);
  phone.openClass(9);
  await phone.save();
  assert.equal(phone.state.screen, 'teachers');
  assert.equal(readStored(session, 'c1', 'session'), null);
});

const NO_TEACHERS = 'No teachers yet. The office adds teachers on the Staff screen.';
const CANT_REACH_LINE = esc("Can't reach the office PC. Check you are on the centre's Wi-Fi.");
const WRONG = 'Something went wrong.';
const TRY_AGAIN = /data-act="(teachers|check)"[^>]*>Try again</;
const DAY = { date: '2026-12-09', teacher: 'Anjali Menon', holiday: null, classes: [] };
const SIGNED_IN = () => new FakeStorage({ [storageKey('c1', 'session')]: JSON.stringify({ token: 's1', teacherId: 4, name: 'Anjali Menon' }) });

// Headers that came and a body that didn't: cut off, or still coming when the page's 8 s are up.
const cutBody = () => ({ status: 200, text: async () => { throw new TypeError('network error'); } });
const stalledBody = (init) => ({ status: 200, text: () => hang(init) });

// The page's first fetches: whether a session is stored, a success of the wrong shape, what the page
// must never say for an answer that didn't come (while asking, "Loading your classes…" is right), what
// shows once it comes, and what its "Try again" does.
const FIRST_FETCHES = [
  { route: 'GET /api/teachers', session: false, odd: { teachers: TEACHERS }, never: NO_TEACHERS, came: /Anjali &lt;b&gt;Menon/,
    tryAgain: (phone) => phone.showTeachers() },
  { route: 'GET /api/me', session: true, odd: { status: 'approve' }, never: 'Waiting for the office', came: /Hi Anjali/,
    tryAgain: (phone) => phone.afterSignIn() },
  { route: 'GET /api/my-class', session: true, odd: [DAY], never: null, came: /Hi Anjali/, tryAgain: (phone) => phone.afterSignIn() },
];
const ANSWERS_THAT_DO_NOT_COME = [
  ['a success that is not JSON', () => answer(200, '<html>Sign in to the Wi-Fi</html>'), WRONG, '● Connected'],
  ['a body cut off', cutBody, CANT_REACH_LINE, 'Office PC offline'],
  ['a body still coming after 8 s', stalledBody, CANT_REACH_LINE, 'Office PC offline'],
  ['no answer', unreachable, CANT_REACH_LINE, 'Office PC offline'],
  ['no answer in 8 s', hang, CANT_REACH_LINE, 'Office PC offline'],
  ['422', () => answer(422, { kind: 'failed', message: 'database is locked' }), 'database is locked', '● Connected'],
  ['500', () => answer(500, { kind: 'internal', message: 'The office PC had a problem. Try again.' }),
    'The office PC had a problem. Try again.', '● Connected'],
  ['503 from something else', () => answer(503, '<html>Service Unavailable</html>'), WRONG, '● Connected'],
];

// A phone whose first fetches all answer well, but `route` answers `first` the first time.
function phoneWhere(route, first, session) {
  let asked = 0;
  const good = {
    'GET /api/centre': () => answer(200, CENTRE),
    'GET /api/teachers': () => answer(200, TEACHERS),
    'GET /api/me': () => answer(200, { status: 'approved' }),
    'GET /api/my-class': () => answer(200, DAY),
  };
  const routes = { ...good, [route]: (init) => (++asked === 1 ? first(init) : good[route](init)) };
  return { ...phoneWith(routes, { session: session ? SIGNED_IN() : new FakeStorage() }), asked: () => asked };
}

test('a first fetch whose answer did not come says why, never what an answer would say, and asks again', async () => {
  for (const { route, session, odd, never, came } of FIRST_FETCHES) {
    const cases = [...ANSWERS_THAT_DO_NOT_COME, ['a success of the wrong shape', () => answer(200, odd), WRONG, '● Connected']];
    for (const [name, first, shown, pill] of cases) {
      const what = `${route}, ${name}`;
      const { phone, env, asked } = phoneWhere(route, first, session);
      await phone.start();
      const html = screenHtml(env.painted.at(-1));
      assert.ok(html.includes(shown), `${what}: says why`);
      assert.match(html, /data-act="(teachers|check)">Try again</, `${what}: "Try again" to tap`);
      assert.equal(phone.view().pill.text, pill, what);
      if (never) assert.ok(env.painted.every((view) => !screenHtml(view).includes(never)), `${what}: never "${never}"`);
      assert.ok(!html.includes('Loading your classes'), what);

      await phone.askAgain();
      const again = screenHtml(phone.view());
      assert.match(again, came, `${what}: asked again, it came`);
      assert.ok(!again.includes(shown) && !TRY_AGAIN.test(again), what);
      assert.equal(phone.view().pill.text, '● Connected', what);
      await phone.askAgain();
      assert.equal(asked(), 2, `${what}: not asked again once it came`);
    }
  }
});

test('what the PC says of the phone: the waiting screen only for a phone waiting or blocked', async () => {
  const cases = [
    ['approved', () => answer(200, { status: 'approved' }), /Hi Anjali/],
    ['pending', () => answer(200, { status: 'pending' }), /Waiting for the office to approve this phone/],
    ['rejected', () => answer(200, { status: 'rejected' }), /Waiting for the office to approve this phone/],
    ['signed out', () => answer(401, { kind: 'failed', message: 'Please sign in again.' }), /Who's signing in\?[\s\S]*Please sign in again\./],
  ];
  for (const [name, me, shown] of cases) {
    const { phone } = phoneWhere('GET /api/me', me, true);
    await phone.start();
    assert.match(screenHtml(phone.view()), shown, name);
    assert.doesNotMatch(screenHtml(phone.view()), TRY_AGAIN, name);
  }
});

test("\"No teachers yet\" only for the PC's own empty list", async () => {
  const { phone } = phoneWhere('GET /api/teachers', () => answer(200, []), false);
  await phone.start();
  const html = screenHtml(phone.view());
  assert.ok(html.includes(NO_TEACHERS));
  assert.doesNotMatch(html, TRY_AGAIN);
});

test('a list that did not come is asked for again until it comes, and the pill turns back', async () => {
  const ways = [
    ['the 15 s tick', (phone) => phone.askAgain(), []],
    ['the page becoming visible', (phone) => phone.onVisible(), []],
    ['"Try again"', (phone) => phone.showTeachers(), []],
    ["the queue's run finding the PC", () => {}, [queued('r1', 1)]],
  ];
  for (const [name, again, waiting] of ways) {
    const local = new FakeStorage({ [storageKey('c1', 'queue')]: JSON.stringify(waiting) });
    let asked = 0;
    const { phone } = phoneWith({
      'GET /api/centre': () => answer(200, CENTRE),
      'GET /api/teachers': () => (++asked === 1 ? unreachable() : answer(200, TEACHERS)),
      'POST /api/attendance': () => answer(200, { result: 'saved' }),
    }, { local });
    await phone.start();
    await again(phone);
    const html = screenHtml(phone.view());
    assert.match(html, /Anjali &lt;b&gt;Menon/, name);
    assert.ok(!html.includes(CANT_REACH_LINE), name);
    assert.equal(phone.view().pill.text, '● Connected', name);
    await phone.askAgain();
    assert.equal(asked, 2, `${name}: not asked again once it came`);
  }
});

test('no answer keeps a list that came; a refusal empties it', async () => {
  let teachers = () => answer(200, TEACHERS);
  const { phone } = phoneWith({ 'GET /api/centre': () => answer(200, CENTRE), 'GET /api/teachers': () => teachers() });
  await phone.start();
  teachers = unreachable;
  await phone.showTeachers();
  let html = screenHtml(phone.view());
  assert.match(html, /Anjali &lt;b&gt;Menon/);
  assert.ok(!html.includes(CANT_REACH_LINE));
  teachers = () => answer(422, { kind: 'failed', message: 'database is locked' });
  await phone.showTeachers();
  html = screenHtml(phone.view());
  assert.ok(!html.includes('Anjali') && !html.includes(NO_TEACHERS));
  assert.match(html, /database is locked/);
  teachers = unreachable;
  await phone.askAgain();
  assert.ok(screenHtml(phone.view()).includes(CANT_REACH_LINE));
});

test('one ask at a time for what did not come, its "Try again" disabled meanwhile', async () => {
  for (const { route, session, came, tryAgain } of FIRST_FETCHES) {
    let release;
    const gate = new Promise((resolve) => { release = resolve; });
    const { phone, env, asked } = phoneWhere(route, unreachable, session);
    const held = env.fetch;
    env.fetch = async (path, init) => {
      if (`${init.method} ${path}` === route && asked() === 1) await gate;
      return held(path, init);
    };
    await phone.start();
    const asking = phone.askAgain();
    assert.match(screenHtml(env.painted.at(-1)), /data-act="(teachers|check)" disabled>Try again/, `${route}: drawn disabled`);
    const more = [phone.askAgain(), tryAgain(phone), phone.onVisible()];
    release();
    await Promise.all([asking, ...more]);
    assert.equal(asked(), 2, route);
    assert.match(screenHtml(phone.view()), came, route);
  }
});

test("a day that came stays through no answer; a refusal shows above it; a phone blocked since loses it", async () => {
  const classes = [{ batchId: 9, code: 'M10', name: 'Maths', startTime: '16:00', endTime: '17:00', opensAt: '15:45', closesAt: '17:30', students: [] }];
  let myClass = () => answer(200, { ...DAY, classes });
  let me = () => answer(200, { status: 'approved' });
  const { phone } = phoneWith({
    'GET /api/centre': () => answer(200, CENTRE),
    'GET /api/me': () => me(),
    'GET /api/my-class': () => myClass(),
  }, { session: SIGNED_IN() });
  await phone.start();
  const steps = [
    ['no answer', unreachable, (html) => html.includes('M10') && html.includes('Office PC is offline')],
    ['a refusal', () => answer(500, { message: 'The office PC had a problem. Try again.' }),
      (html) => html.includes('M10') && html.includes('The office PC had a problem. Try again.')],
    ['blocked', () => answer(422, { kind: 'failed', message: 'The office has blocked this phone.' }),
      (html) => html.includes('Waiting for the office') && html.includes('The office has blocked this phone.')],
  ];
  for (const [name, reply, shows] of steps) {
    myClass = reply;
    await phone.tickToday();
    const html = screenHtml(phone.view());
    assert.ok(shows(html), name);
    assert.doesNotMatch(html, TRY_AGAIN, name);
  }
  me = unreachable;
  await phone.tickWaiting();
  const html = screenHtml(phone.view());
  assert.ok(html.includes(CANT_REACH_LINE) && !html.includes('M10'), 'no old day for a phone whose standing did not come');
});

test('signing out while the phone is being asked about stays signed out', async () => {
  const cases = [
    ['GET /api/me', unreachable],
    ['GET /api/my-class', () => answer(422, { kind: 'failed', message: 'This phone is still waiting for the office to approve it.' })],
  ];
  for (const [route, late] of cases) {
    let release;
    const gate = new Promise((resolve) => { release = resolve; });
    let asked = false;
    const { phone, env } = phoneWhere(route, late, true);
    const held = env.fetch;
    env.fetch = async (path, init) => {
      if (`${init.method} ${path}` === route && !asked) {
        asked = true;
        await gate;
      }
      return held(path, init);
    };
    const started = phone.start();
    while (!asked) await new Promise((resolve) => setTimeout(resolve, 1));
    await phone.signOut();
    release();
    await started;
    assert.equal(phone.state.screen, 'teachers', route);
    assert.doesNotMatch(screenHtml(phone.view()), /Try again|Waiting for the office/, route);
  }
});
