// The teachers' phone page: sign in with a PIN, see today's classes, mark absentees. A marked class
// is stored on the phone first and sent from a queue, so a PC that is off loses nothing.
// The rules are exported for node; the page itself starts only where a document exists.

export const DEFAULT_ACCENT = '#3D3BF3';
export const TIMEOUT_MS = 8000;
export const QUEUE_EVERY_MS = 15000;
export const TODAY_EVERY_MS = 60000;
export const WAITING_EVERY_MS = 4000;

export const TEXT = {
  cantReach: "Can't reach the office PC. Check you are on the centre's Wi-Fi.",
  signInAgain: 'Please sign in again.',
  wrong: 'Something went wrong.',
  closedNoSave: 'The marking time is over. Ask the office to enter it.',
};

// ---- storage: every key is filed under the centre the PC named, so two centres never mix

export const storageKey = (centreId, name) => `quorva:${centreId}:${name}`;

const isRecord = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);

const DEFAULTS = { queue: () => [], failed: () => [], devices: () => ({}), session: () => null };
const SHAPES = {
  queue: Array.isArray,
  failed: Array.isArray,
  devices: isRecord,
  session: (value) => value !== null && typeof value === 'object' && typeof value.token === 'string',
};

// A value that is missing, not JSON or of the wrong shape counts as the default.
export function readStored(storage, centreId, name) {
  try {
    const value = JSON.parse(storage.getItem(storageKey(centreId, name)));
    if (SHAPES[name](value)) return value;
  } catch {
    // falls through to the default
  }
  return DEFAULTS[name]();
}

export function writeStored(storage, centreId, name, value) {
  storage.setItem(storageKey(centreId, name), JSON.stringify(value));
}

// The can't-reach screen counts what waits on this phone for every centre together.
export function waitingEverywhere(storage) {
  let count = 0;
  for (let i = 0; i < storage.length; i++) {
    const match = /^quorva:(.*):queue$/.exec(storage.key(i) ?? '');
    if (match) count += readStored(storage, match[1], 'queue').length;
  }
  return count;
}

// ---- the queue

export function withRecord(queue, record) {
  return [...queue.filter((r) => !(r.batchId === record.batchId && r.date === record.date)), record];
}

export function newestQueued(queue, batchId, date) {
  return queue.filter((r) => r.batchId === batchId && r.date === date).at(-1) ?? null;
}

// crypto.randomUUID needs a secure context, which plain HTTP on the LAN is not.
export function recordId(getRandomValues) {
  const bytes = getRandomValues(new Uint8Array(12));
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

// ---- dates and times (the phone's local clock; the PC refuses a markedAt of another date)

const two = (n) => String(n).padStart(2, '0');

export function localDate(moment) {
  return `${moment.getFullYear()}-${two(moment.getMonth() + 1)}-${two(moment.getDate())}`;
}

export function localStamp(moment) {
  const time = `${two(moment.getHours())}:${two(moment.getMinutes())}:${two(moment.getSeconds())}`;
  return `${localDate(moment)}T${time}`;
}

export function clock12(hhmm) {
  const match = /^(\d{1,2}):(\d{2})/.exec(String(hhmm ?? ''));
  if (!match) return '';
  const hour = Number(match[1]);
  return `${hour % 12 || 12}:${match[2]} ${hour < 12 ? 'AM' : 'PM'}`;
}

export function savedClock(savedAt) {
  return clock12(String(savedAt ?? '').slice(11, 16));
}

export function longDate(iso) {
  const [year, month, day] = String(iso ?? '').split('-').map(Number);
  if (!year || !month || !day) return String(iso ?? '');
  return new Date(year, month - 1, day).toLocaleDateString('en-IN', { weekday: 'long', day: 'numeric', month: 'short' });
}

export function initials(name) {
  const words = String(name ?? '').trim().split(/\s+/).filter(Boolean);
  const letters = words.slice(0, 2).map((word) => String.fromCodePoint(word.codePointAt(0)).toUpperCase());
  return letters.join('') || '?';
}

export function firstName(name) {
  return String(name ?? '').trim().split(' ')[0];
}

// The local moment of a "HH:MM" on a "YYYY-MM-DD", moved by some minutes; null when unreadable.
function momentOf(iso, hhmm, minutes) {
  const day = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(iso ?? ''));
  const time = /^(\d{2}):(\d{2})$/.exec(String(hhmm ?? ''));
  if (!day || !time) return null;
  return new Date(Number(day[1]), Number(day[2]) - 1, Number(day[3]), Number(time[1]), Number(time[2]) + minutes);
}

// Full date-times, not "HH:MM" texts: a window may cross midnight (23:00–23:45 closes at 00:15).
export function windowNow(cls, today, now, margins = { earlyMinutes: 15, lateMinutes: 30 }) {
  if (cls.note) return 'note';
  if (!today || localDate(now) !== today.date) return 'closed';
  const opens = momentOf(today.date, cls.startTime, -margins.earlyMinutes);
  const closes = momentOf(today.date, cls.endTime, margins.lateMinutes);
  if (!opens || !closes) return 'closed';
  const at = Math.floor(now.getTime() / 1000) * 1000;
  if (at < opens.getTime()) return 'early';
  return at > closes.getTime() ? 'closed' : 'open';
}

const CHIPS = [
  [({ queued }) => queued, () => ['⏳ Waiting to send', 'warn']],
  [({ where }) => where === 'note', ({ cls }) => [cls.savedAt ? 'Saved' : "Can't mark", 'muted']],
  [({ where, cls }) => where === 'open' && cls.savedAt, ({ cls }) => [`✓ Saved ${savedClock(cls.savedAt)} · tap to change`, 'ok']],
  [({ where }) => where === 'open', () => ['Open now · tap to mark', 'warn']],
  [({ where }) => where === 'early', ({ cls }) => [`Opens at ${clock12(cls.opensAt)}`, 'muted']],
  [({ cls }) => cls.savedAt, ({ cls }) => [`✓ Saved ${savedClock(cls.savedAt)}`, 'ok']],
  [() => true, ({ cls }) => [`Closed at ${clock12(cls.closesAt)}`, 'bad']],
];

export function chipFor(cls, where, queued) {
  const facts = { cls, where, queued };
  const [, make] = CHIPS.find(([applies]) => applies(facts));
  const [text, kind] = make(facts);
  return { text, kind };
}

// ---- answers

export function refusalText(body) {
  if (body && typeof body.message === 'string' && body.message) return body.message;
  const problems = Array.isArray(body?.problems) ? body.problems.map((p) => p?.[1]).filter(Boolean) : [];
  return problems.length ? problems.join(' ') : TEXT.wrong;
}

// One request: {reached, ok, status, body}. Never throws. No answer within 8 s, or a body cut off on
// its way, counts as none; a body that is not JSON reads as null.
export async function request(env, method, path, { body, headers = {} } = {}) {
  const abort = new AbortController();
  const timer = env.setTimeout(() => abort.abort(), TIMEOUT_MS);
  try {
    const init = { method, cache: 'no-store', headers: { ...headers }, signal: abort.signal };
    if (body !== undefined) {
      init.headers['Content-Type'] = 'application/json';
      init.body = JSON.stringify(body);
    }
    const response = await env.fetch(path, init);
    const text = await response.text();
    return { reached: true, ok: response.status >= 200 && response.status <= 299, status: response.status, body: jsonOrNull(text) };
  } catch {
    return { reached: false, ok: false, status: 0, body: null };
  } finally {
    env.clearTimeout(timer);
  }
}

function jsonOrNull(text) {
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}

// What a success of each of the page's own fetches holds; a success holding anything else (a Wi-Fi
// sign-in page answering in the PC's place) tells the page nothing.
const EXPECTED = {
  teachers: Array.isArray,
  me: (body) => ['approved', 'pending', 'rejected'].includes(body?.status),
  day: (body) => isRecord(body) && typeof body.date === 'string',
};

// An answer read for what it tells: {kind: 'came', body}, or why not with the text to show: 'none'
// (no answer), 'signedOut' (401), 'problem' (any other refusal, or a success holding the unexpected).
function readAnswer(answer, expected) {
  if (!answer.reached) return { kind: 'none', text: TEXT.cantReach };
  if (answer.status === 401) return { kind: 'signedOut', text: refusalText(answer.body) };
  if (answer.ok && expected(answer.body)) return { kind: 'came', body: answer.body };
  return { kind: 'problem', text: refusalText(answer.body) };
}

// ---- HTML

const ENTITIES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };
export const esc = (value) => String(value ?? '').replace(/[&<>"']/g, (c) => ENTITIES[c]);

const plural = (n, one, many) => `${n} ${n === 1 ? one : many}`;

export function pillFor(online, queued) {
  if (!online) return { text: 'Office PC offline', kind: 'off' };
  return queued > 0 ? { text: `⏳ ${queued} to send`, kind: 'warn' } : { text: '● Connected', kind: 'ok' };
}

function banner(kind, title, text = '') {
  return `<div class="banner ${kind}">${title ? `<b>${esc(title)}</b>` : ''}${text ? `<p>${esc(text)}</p>` : ''}</div>`;
}

function failedBanner(failed) {
  if (!failed.length) return '';
  const lines = failed.map((f) => `<li>${esc(f.code)} · ${esc(longDate(f.date))}: ${esc(f.message)}</li>`).join('');
  return `<div class="banner bad"><b>Not saved at the office</b><ul>${lines}</ul>
    <button type="button" class="btn small" data-act="clear-failed">OK, I'll tell the office</button></div>`;
}

const errorBanner = (error) => (error ? banner('bad', '', error) : '');

function cantReachHtml(waiting) {
  const count = waiting === 1
    ? '1 attendance record is saved on this phone and will be sent when the PC is back.'
    : `${waiting} attendance records are saved on this phone and will be sent when the PC is back.`;
  return `<section class="screen centre-text"><div class="mark bad">!</div>
    <h1>Can't reach the office PC</h1>
    <p class="muted">Make sure you are on the centre's staff Wi-Fi (not the guest Wi-Fi) and the office PC is on with Quorva open.</p>
    ${waiting > 0 ? banner('warn', '', count) : ''}
    <button type="button" class="btn primary wide" data-act="retry">Try again</button></section>`;
}

function teachersHtml(s) {
  const rows = s.teachers.map((t) => {
    const subjects = Array.isArray(t.subjects) && t.subjects.length ? t.subjects.join(', ') : 'Teacher';
    return `<button type="button" class="row" data-act="teacher" data-id="${esc(t.id)}">
      <span class="avatar">${esc(initials(t.name))}</span>
      <span class="row-text"><b>${esc(t.name)}</b><span class="muted small">${esc(subjects)}</span></span></button>`;
  });
  return `<section class="screen"><h1>Who's signing in?</h1><p class="muted">Tap your name</p>
    ${errorBanner(s.error)}${failedBanner(s.failed)}${teacherListHtml(s, rows)}</section>`;
}

// A first answer that didn't come says why, and asking again is a tap away (the page also asks by
// itself); the tap does nothing while an ask is under way.
function problemHtml(text, act, asking) {
  return `<div class="banner bad"><p>${esc(text)}</p>
    <button type="button" class="btn small" data-act="${act}"${asking ? ' disabled' : ''}>Try again</button></div>`;
}

// "No teachers yet" only for the PC's own empty answer. Nothing shows while the first answer is awaited.
function teacherListHtml(s, rows) {
  if (s.teachersCame) {
    return rows.length ? `<div class="list">${rows.join('')}</div>`
      : '<p class="empty">No teachers yet. The office adds teachers on the Staff screen.</p>';
  }
  return s.listProblem ? problemHtml(s.listProblem, 'teachers', s.askingTeachers) : '';
}

function pinHtml(s) {
  const t = s.teacher;
  const dots = Array.from({ length: Math.max(4, s.pin.length) }, (_, i) =>
    `<span class="dot${i < s.pin.length ? ' on' : ''}"></span>`).join('');
  const prompt = t.hasPin === false ? 'You have no PIN yet. Ask the office to set one.' : 'Enter your PIN';
  const keys = ['1', '2', '3', '4', '5', '6', '7', '8', '9'].map((d) => `<button type="button" class="key" data-act="digit" data-d="${d}">${d}</button>`);
  const canSend = s.pin.length >= 4 && !s.busy;
  keys.push('<button type="button" class="key" data-act="delete" aria-label="Delete">⌫</button>');
  keys.push('<button type="button" class="key" data-act="digit" data-d="0">0</button>');
  keys.push(`<button type="button" class="key ok" data-act="ok"${canSend ? '' : ' disabled'}>${s.busy ? '…' : 'OK'}</button>`);
  return `<section class="screen centre-text">
    <button type="button" class="back" data-act="teachers">‹ Not ${esc(firstName(t.name))}?</button>
    <div class="avatar big">${esc(initials(t.name))}</div><h1>${esc(t.name)}</h1><p class="muted">${prompt}</p>
    <div class="dots${s.shake ? ' shake' : ''}" aria-label="${s.pin.length} digits typed">${dots}</div>
    <p class="pin-error" role="alert">${esc(s.error)}</p>
    <div class="keypad">${keys.join('')}</div></section>`;
}

function waitingHtml(s) {
  const who = s.session?.name || 'you';
  const blocked = /blocked/i.test(s.error) ? banner('bad', '', s.error) : '';
  return `<section class="screen centre-text"><div class="mark warn">⏳</div>
    <h1>Waiting for the office to approve this phone</h1>
    <p class="muted">PIN correct. This is the first time ${esc(who)} used this phone, so the office approves it once on the Staff screen. This page moves on by itself.</p>
    ${blocked}<button type="button" class="btn primary wide" data-act="check">Check again</button>
    <button type="button" class="btn ghost wide" data-act="signout">Sign out</button></section>`;
}

function classHtml(cls, s) {
  const where = windowNow(cls, s.today, s.now, s.centre);
  const queued = newestQueued(s.queue, cls.batchId, s.today.date) !== null;
  const chip = chipFor(cls, where, queued);
  const students = Array.isArray(cls.students) ? cls.students.length : 0;
  const room = cls.room ? ` · ${cls.room}` : '';
  const note = cls.note || (where === 'closed' && !cls.savedAt ? TEXT.closedNoSave : '');
  return `<button type="button" class="class" data-act="class" data-id="${esc(cls.batchId)}"${where === 'open' ? '' : ' disabled'}>
    <span class="class-head"><b>${esc(cls.code)}</b><span class="chip ${chip.kind}">${esc(chip.text)}</span></span>
    <span class="class-name">${esc(cls.name)}${esc(room)}</span>
    <span class="muted small">${esc(clock12(cls.startTime))} – ${esc(clock12(cls.endTime))} · ${plural(students, 'student', 'students')}</span>
    ${note ? `<span class="class-note small">${esc(note)}</span>` : ''}</button>`;
}

function homeHtml(s) {
  const head = '<button type="button" class="btn ghost small" data-act="signout">Sign out</button>';
  if (!s.today) {
    const awaited = s.dayProblem ? problemHtml(s.dayProblem, 'check', s.checking) : '<p class="muted">Loading your classes…</p>';
    return `<section class="screen"><div class="home-head"><span></span>${head}</div>${awaited}</section>`;
  }
  const banners = [
    s.online ? '' : banner('warn', 'Office PC is offline', 'You can still mark a class that is open; it is saved on this phone and sent when the PC is back.'),
    s.online && s.queue.length ? banner('warn', `${s.queue.length} waiting to send…`) : '',
    failedBanner(s.failed),
    errorBanner(s.error),
    s.today.holiday ? banner('ok', `Holiday: ${s.today.holiday}`, 'No classes today.') : '',
  ].join('');
  const classes = s.today.classes.map((cls) => classHtml(cls, s)).join('');
  const none = !s.today.classes.length && !s.today.holiday ? '<p class="empty">You have no classes today.</p>' : '';
  return `<section class="screen"><div class="home-head"><div><h1>Hi ${esc(firstName(s.today.teacher))}</h1>
    <p class="muted">${esc(longDate(s.today.date))}</p></div>${head}</div>
    ${banners}<div class="list">${classes}</div>${none}
    <p class="muted small foot-note">You can mark a class from ${esc(s.centre.earlyMinutes)} minutes before it starts until ${esc(s.centre.lateMinutes)} minutes after it ends.</p></section>`;
}

function markHtml(s) {
  const cls = s.marking;
  const absent = new Set(s.absent);
  const students = cls.students ?? [];
  const absentCount = students.filter((st) => absent.has(st.id)).length;
  const rows = students.map((st) => {
    const off = absent.has(st.id);
    return `<button type="button" class="row student${off ? ' absent' : ''}" data-act="toggle" data-id="${esc(st.id)}" aria-pressed="${off}">
      <span class="avatar">${esc(initials(st.name))}</span><span class="row-text"><b>${esc(st.name)}</b></span>
      <span class="state">${off ? 'Absent' : 'Present'}</span></button>`;
  }).join('');
  const everyone = absentCount ? '<button type="button" class="btn small" data-act="all-present">Everyone present</button>' : '';
  return `<section class="screen mark-screen"><button type="button" class="back" data-act="home">‹ Today's classes</button>
    <h1>${esc(cls.code)}</h1><p class="muted">${esc(cls.name)} · ${esc(clock12(cls.startTime))} – ${esc(clock12(cls.endTime))}</p>
    <p class="small">Everyone starts Present. Tap a student to mark them absent.</p>
    <div class="counts"><span class="chip ok">${students.length - absentCount} present</span><span class="chip bad">${absentCount} absent</span>${everyone}</div>
    <div class="list">${rows}</div>
    <div class="save-bar"><button type="button" class="btn primary wide" data-act="save">${cls.savedAt ? 'Update attendance' : 'Save attendance'}</button></div></section>`;
}

function savedHtml(s) {
  const last = s.lastSave;
  const counts = `${last.code}: ${last.present} present, ${last.absent} absent`;
  const [mark, title, text] = {
    sent: ['<div class="mark ok">✓</div>', 'Saved', last.text || counts],
    refused: ['<div class="mark bad">!</div>', 'Not saved at the office', last.text],
  }[last.state] ?? (s.online
    ? ['<div class="mark warn">⏳</div>', 'Sending…', counts]
    : ['<div class="mark warn">⏳</div>', 'Saved on this phone', 'The office PC can\'t be reached. This phone will send it automatically when the PC is back. Keep this page open, or open it again later.']);
  return `<section class="screen centre-text">${mark}<h1>${esc(title)}</h1><p>${esc(text)}</p>
    <button type="button" class="btn primary wide" data-act="home">Back to today's classes</button></section>`;
}

const SCREENS = {
  loading: () => '<p class="muted">Loading…</p>',
  cantReach: (s) => cantReachHtml(s.waitingEverywhere),
  teachers: teachersHtml,
  pin: pinHtml,
  waiting: waitingHtml,
  home: homeHtml,
  mark: markHtml,
  saved: savedHtml,
};

// `s` is the phone's state with the stored lists and the clock read in.
export function screenHtml(s) {
  return (SCREENS[s.screen] ?? SCREENS.loading)(s);
}

// ---- the phone: state, requests and the queue. `env` gives fetch, local and session storage, the
// clock, timers, random bytes and paint (called after every change).

export function createPhone(env) {
  const s = {
    centre: null, screen: 'loading', online: true, teachers: [], teachersCame: false, listProblem: '',
    askingTeachers: false, teacher: null, pin: '', error: '', shake: false, checking: false, today: null,
    dayProblem: '', marking: null, absent: [], lastSave: null, busy: false,
  };
  let sending = false;

  const id = () => s.centre.centreId;
  const load = (name) => readStored(name === 'session' ? env.session : env.local, id(), name);
  const store = (name, value) => writeStored(name === 'session' ? env.session : env.local, id(), name, value);
  const queue = () => (s.centre ? load('queue') : []);

  async function call(method, path, options) {
    const answer = await request(env, method, path, options);
    s.online = answer.reached;
    return answer;
  }
  const sessionToken = () => (s.centre && load('session')?.token) || '';
  const sessionHeader = () => ({ 'X-Session': sessionToken() });

  // An ask of the signed-in session, or null once it has signed out meanwhile: its answer is no
  // longer this phone's.
  async function askSigned(path) {
    const token = sessionToken();
    const answer = await call('GET', path, { headers: { 'X-Session': token } });
    return sessionToken() === token ? answer : null;
  }

  function view() {
    const inCentre = Boolean(s.centre);
    return {
      ...s,
      now: env.now(),
      centre: s.centre ?? { earlyMinutes: 15, lateMinutes: 30 },
      session: inCentre ? load('session') : null,
      queue: queue(),
      failed: inCentre ? load('failed') : [],
      waitingEverywhere: waitingEverywhere(env.local),
      pill: pillFor(s.online, queue().length),
    };
  }
  function paint(pillOnly = false) {
    env.paint(view(), pillOnly);
    if (!pillOnly) s.shake = false;
  }
  function show(screen) {
    s.screen = screen;
    paint();
  }

  async function start() {
    show('loading');
    const answer = await call('GET', '/api/centre');
    if (!answer.ok || typeof answer.body?.centreId !== 'string' || !answer.body.centreId) {
      s.online = false;
      show('cantReach');
      return;
    }
    s.centre = {
      ...answer.body,
      earlyMinutes: Number.isFinite(answer.body.earlyMinutes) ? answer.body.earlyMinutes : 15,
      lateMinutes: Number.isFinite(answer.body.lateMinutes) ? answer.body.lateMinutes : 30,
    };
    env.brand?.(s.centre);
    s.online = true;
    if (load('session')) await afterSignIn();
    else await showTeachers();
    await sendQueue();
  }

  // A problem empties the list and no answer keeps the old one; until a list has come, either is shown
  // in its place.
  function takeTeachers(answer) {
    const got = readAnswer(answer, EXPECTED.teachers);
    if (got.kind === 'none') {
      if (!s.teachersCame) s.listProblem = got.text;
      return;
    }
    const came = got.kind === 'came';
    s.teachers = came ? got.body : [];
    s.teachersCame = came;
    s.listProblem = came ? '' : got.text;
  }

  async function showTeachers() {
    if (s.askingTeachers) return show('teachers');
    s.askingTeachers = true;
    show('teachers');
    const answer = await call('GET', '/api/teachers');
    s.askingTeachers = false;
    takeTeachers(answer);
    if (s.screen === 'teachers') paint();
  }

  // A first answer that didn't come, the teacher list or the day after sign-in, is asked for again (on
  // the 15 s tick, when the queue's run reaches the PC, when the page becomes visible or online) until
  // it comes. Without a day the whole after-sign-in step is asked again: the phone's approval may be
  // what didn't come.
  async function askAgain() {
    if (s.screen === 'teachers' && !s.teachersCame) await showTeachers();
    if (s.screen === 'home' && !s.today) await afterSignIn();
  }

  function pickTeacher(teacherId) {
    s.teacher = s.teachers.find((t) => String(t.id) === String(teacherId)) ?? null;
    if (!s.teacher) return;
    s.pin = '';
    s.error = '';
    show('pin');
  }

  function typeDigit(digit) {
    if (s.screen !== 'pin' || !/^[0-9]$/.test(digit)) return;
    if (s.pin.length < 6) s.pin += digit;
    s.error = '';
    paint();
  }

  function deleteDigit() {
    if (s.screen !== 'pin') return;
    s.pin = s.pin.slice(0, -1);
    s.error = '';
    paint();
  }

  async function signIn() {
    if (s.screen !== 'pin' || s.pin.length < 4 || s.busy) return;
    const teacherId = s.teacher.id;
    const devices = load('devices');
    const body = { teacherId, pin: s.pin, deviceToken: devices[teacherId] ?? null };
    s.busy = true;
    paint();
    const answer = await call('POST', '/api/login', { body });
    s.busy = false;
    s.pin = '';
    if (!answer.reached) {
      s.error = TEXT.cantReach;
      paint();
      return;
    }
    if (!answer.ok || typeof answer.body?.session !== 'string') {
      s.error = refusalText(answer.body);
      s.shake = true;
      paint();
      return;
    }
    if (answer.body.deviceToken) store('devices', { ...load('devices'), [teacherId]: answer.body.deviceToken });
    store('session', { token: answer.body.session, teacherId, name: answer.body.name });
    s.error = '';
    await afterSignIn();
  }

  // One at a time, today's classes included; its "Try again" is disabled meanwhile.
  async function afterSignIn() {
    if (s.checking) return;
    s.checking = true;
    if (s.screen === 'home') paint();
    try {
      await checkPhone();
    } finally {
      s.checking = false;
    }
    if (s.screen === 'home' && !s.today) paint();
  }

  // The waiting screen only for the PC's word that this phone waits or is blocked: a phone whose
  // standing didn't come offers no list of the day and says why.
  async function checkPhone() {
    const answer = await askSigned('/api/me');
    if (!answer) return;
    const got = readAnswer(answer, EXPECTED.me);
    if (got.kind === 'signedOut') {
      await signedOut();
    } else if (got.kind !== 'came') {
      s.today = null;
      s.dayProblem = got.text;
      show('home');
    } else if (got.body.status !== 'approved') {
      s.dayProblem = '';
      show('waiting');
    } else {
      show('home');
      await fetchToday();
    }
  }

  function forgetDay() {
    s.today = null;
    s.dayProblem = '';
  }

  async function signedOut(text) {
    env.session.removeItem(storageKey(id(), 'session'));
    s.error = text || TEXT.signInAgain;
    forgetDay();
    await showTeachers();
  }

  function normalDay(body) {
    const classes = Array.isArray(body.classes) ? body.classes : [];
    return { ...body, classes: classes.map((c) => ({ ...c, students: Array.isArray(c.students) ? c.students : [] })) };
  }

  // No answer keeps the day already shown; until a day has come, it and a problem both say why.
  async function fetchToday() {
    const answer = await askSigned('/api/my-class');
    if (!answer) return;
    const got = readAnswer(answer, EXPECTED.day);
    if (got.kind === 'signedOut') {
      await signedOut();
      return;
    }
    if (got.kind === 'came') {
      s.today = normalDay(got.body);
      s.error = '';
      s.dayProblem = '';
    } else if (got.kind === 'problem' && /waiting|blocked/i.test(got.text)) {
      s.error = got.text;
      s.dayProblem = '';
      s.screen = 'waiting';
    } else if (!s.today) {
      s.dayProblem = got.text;
    } else if (got.kind === 'problem') {
      s.error = got.text;
    }
    paint();
  }

  function openClass(batchId) {
    const cls = s.today?.classes.find((c) => String(c.batchId) === String(batchId));
    if (!cls || windowNow(cls, s.today, env.now(), s.centre) !== 'open') return;
    const queued = newestQueued(queue(), cls.batchId, s.today.date);
    s.marking = cls;
    s.absent = queued ? [...queued.absent] : cls.students.filter((st) => st.present === false).map((st) => st.id);
    show('mark');
  }

  function toggle(studentId) {
    const student = s.marking?.students.find((st) => String(st.id) === String(studentId));
    if (!student) return;
    s.absent = s.absent.includes(student.id) ? s.absent.filter((a) => a !== student.id) : [...s.absent, student.id];
    paint();
  }

  function everyonePresent() {
    s.absent = [];
    paint();
  }

  function showPresence(cls, absent) {
    for (const student of cls.students) student.present = !absent.includes(student.id);
  }

  async function save() {
    const session = load('session');
    const token = session ? load('devices')[session.teacherId] : null;
    const cls = s.marking;
    if (!cls || !token) {
      await signedOut();
      return;
    }
    const absent = cls.students.filter((st) => s.absent.includes(st.id)).map((st) => st.id);
    const record = {
      id: recordId(env.randomValues), centreId: id(), token, batchId: cls.batchId, code: cls.code,
      date: s.today.date, absent, markedAt: localStamp(env.now()),
    };
    store('queue', withRecord(load('queue'), record));
    showPresence(cls, absent);
    s.lastSave = { id: record.id, code: cls.code, present: cls.students.length - absent.length, absent: absent.length, state: 'waiting' };
    show('saved');
    await sendQueue();
  }

  function removeQueued(recordIdText) {
    store('queue', load('queue').filter((r) => r.id !== recordIdText));
  }

  function settle(record, answer) {
    removeQueued(record.id);
    const last = s.lastSave?.id === record.id ? s.lastSave : null;
    if (answer.ok) {
      const cls = s.today?.date === record.date ? s.today.classes.find((c) => c.batchId === record.batchId) : null;
      if (answer.body?.result === 'saved' && cls) {
        showPresence(cls, record.absent);
        cls.savedAt = record.markedAt;
      }
      if (last) Object.assign(last, { state: 'sent', text: typeof answer.body?.message === 'string' ? answer.body.message : '' });
      return;
    }
    const message = refusalText(answer.body);
    store('failed', [...load('failed'), { id: record.id, code: record.code, date: record.date, message }]);
    if (last) Object.assign(last, { state: 'refused', text: message });
  }

  // One run at a time; a run asked for meanwhile does nothing, and the next timer tick sends it.
  async function sendQueue() {
    if (sending || !s.centre) return;
    const records = queue();
    if (!records.length) {
      paint(true);
      return;
    }
    sending = true;
    try {
      const centre = await call('GET', '/api/centre');
      if (!centre.ok || centre.body?.centreId !== id()) return;
      for (const record of records) {
        const { centreId, batchId, date, absent, markedAt } = record;
        const answer = await call('POST', '/api/attendance', {
          headers: { 'X-Device': record.token ?? '' }, body: { centreId, batchId, date, absent, markedAt },
        });
        if (!answer.reached || answer.status >= 500) break;
        settle(record, answer);
      }
    } finally {
      sending = false;
    }
    paint(!['saved', 'teachers'].includes(s.screen));
    if (s.screen === 'home' && s.today) await fetchToday();
    if (s.online) await askAgain();
  }

  async function signOut() {
    await call('POST', '/api/logout', { headers: sessionHeader() });
    env.session.removeItem(storageKey(id(), 'session'));
    forgetDay();
    s.error = '';
    await showTeachers();
  }

  function clearFailed() {
    store('failed', []);
    paint();
  }

  function backHome() {
    s.marking = null;
    show('home');
  }

  async function retry() {
    await start();
  }

  // Timers call these; each does nothing off its own screen.
  async function tickWaiting() {
    if (s.screen === 'waiting') await afterSignIn();
  }
  async function tickToday() {
    if (s.screen === 'home' && s.today) await fetchToday();
  }
  async function onVisible() {
    await sendQueue();
    await tickToday();
    await askAgain();
  }

  return {
    state: s, view, start, showTeachers, pickTeacher, typeDigit, deleteDigit, signIn, afterSignIn, fetchToday,
    openClass, toggle, everyonePresent, save, sendQueue, signOut, clearFailed, backHome, retry, tickWaiting,
    tickToday, askAgain, onVisible,
  };
}

// ---- the page

function paintPage(view, pillOnly) {
  if (!pillOnly) document.getElementById('main').innerHTML = screenHtml(view);
  const pill = document.getElementById('status');
  pill.textContent = view.screen === 'loading' ? '' : view.pill.text;
  pill.className = `pill ${view.screen === 'loading' ? '' : view.pill.kind}`;
}

// The page's CSP allows no style attributes, so the accent goes in through the style object.
function brandPage(centre) {
  const accent = /^#[0-9a-fA-F]{6}$/.test(centre.accent ?? '') ? centre.accent : DEFAULT_ACCENT;
  document.documentElement.style.setProperty('--accent', accent);
  document.querySelector('meta[name="theme-color"]')?.setAttribute('content', accent);
  const name = typeof centre.name === 'string' && centre.name ? centre.name : 'Attendance';
  document.title = `${name} · Attendance`;
  document.getElementById('centre-name').textContent = name;
  // Browsers give plain HTTP from a LAN address no secure context, so no worker there.
  if ('serviceWorker' in navigator && window.isSecureContext) {
    navigator.serviceWorker.register(`sw.js?c=${encodeURIComponent(centre.centreId)}`).catch(() => {});
  }
}

const ACTIONS = {
  retry: (phone) => phone.retry(),
  teacher: (phone, el) => phone.pickTeacher(el.dataset.id),
  teachers: (phone) => phone.showTeachers(),
  digit: (phone, el) => phone.typeDigit(el.dataset.d),
  delete: (phone) => phone.deleteDigit(),
  ok: (phone) => phone.signIn(),
  check: (phone) => phone.afterSignIn(),
  signout: (phone) => phone.signOut(),
  class: (phone, el) => phone.openClass(el.dataset.id),
  toggle: (phone, el) => phone.toggle(el.dataset.id),
  'all-present': (phone) => phone.everyonePresent(),
  save: (phone) => phone.save(),
  home: (phone) => phone.backHome(),
  'clear-failed': (phone) => phone.clearFailed(),
};

function startPage() {
  const phone = createPhone({
    fetch: (...args) => fetch(...args),
    local: localStorage,
    session: sessionStorage,
    now: () => new Date(),
    setTimeout: (...args) => setTimeout(...args),
    clearTimeout: (...args) => clearTimeout(...args),
    randomValues: (bytes) => crypto.getRandomValues(bytes),
    paint: paintPage,
    brand: brandPage,
  });
  document.getElementById('main').addEventListener('click', (event) => {
    const el = event.target.closest('[data-act]');
    if (el && !el.disabled) ACTIONS[el.dataset.act]?.(phone, el);
  });
  document.addEventListener('keydown', (event) => {
    if (phone.state.screen !== 'pin') return;
    if (/^[0-9]$/.test(event.key)) phone.typeDigit(event.key);
    else if (event.key === 'Backspace') phone.deleteDigit();
    else if (event.key === 'Enter') phone.signIn();
  });
  setInterval(() => phone.sendQueue(), QUEUE_EVERY_MS);
  setInterval(() => phone.askAgain(), QUEUE_EVERY_MS);
  setInterval(() => phone.tickToday(), TODAY_EVERY_MS);
  setInterval(() => phone.tickWaiting(), WAITING_EVERY_MS);
  window.addEventListener('online', () => {
    phone.sendQueue();
    phone.askAgain();
  });
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'visible') phone.onVisible();
  });
  phone.start();
}

if (typeof document !== 'undefined') startPage();
