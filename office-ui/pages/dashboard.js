// The dashboard: the first screen after sign-in. The day's classes, who was absent, the money, what
// needs someone's attention and what people did lately, from one `dashboard` answer. While it is on
// screen it watches the clock and fetches again when a class tile changes state.

import { auth, esc, invoke, isOwner, toast } from '../lib.js';
import { errorText } from '../format.js';
import { pageFor } from '../routes.js';
import {
  RECHECK_MS,
  WA_HINT,
  absentHeading,
  absentLine,
  attentionItems,
  classStates,
  classTile,
  dayLine,
  figureTiles,
  greeting,
  noAbsentText,
  noClassesText,
  sameStates,
  when,
} from '../dashboard-rules.js';
import { openClass } from './attendance.js';
import { openSettings } from './settings.js';
import { waButtons, wireWa } from '../whatsapp.js';

const ON_DASHBOARD = ['', '#dashboard'];

// The person may have moved on while this page loaded or fetched; then it draws nothing.
const shownHere = () => pageFor(location.hash, auth.user) === 'dashboard';

const GO = {
  class: (data) => openClass(Number(data.batch)),
  teachers: () => {
    location.hash = '#teachers';
  },
  fees: () => {
    location.hash = '#fees';
  },
  salary: () => {
    location.hash = '#salary';
  },
  backups: () => openSettings('backups'),
  phones: () => openSettings('phones'),
};

// One re-check at most; each drawing started counts, so only the newest one draws.
let timer = null;
let draws = 0;

function stopRecheck() {
  clearInterval(timer);
  timer = null;
}

// ---- drawing

function headHtml(user, day) {
  return `<div class="page-head"><h1>${esc(greeting(user.name))}</h1><p class="muted">${esc(dayLine(day))}</p></div>`;
}

function kpisHtml(tiles) {
  const tile = ({ label, value, small, bad, smallBad }) =>
    `<div class="kpi"><span class="small muted">${esc(label)}</span><b${bad ? ' class="red"' : ''}>${esc(value)}</b>` +
    `<span class="small ${smallBad ? 'red' : 'muted'}">${esc(small)}</span></div>`;
  return `<div class="kpis dash-kpis">${tiles.map(tile).join('')}</div>`;
}

function classTileHtml(t) {
  const count = t.count ? `<span class="small muted nowrap">${esc(t.count)}</span>` : '';
  return `<button type="button" class="tile dash-tile ${esc(t.cls)}" data-batch="${esc(t.batchId)}">
    <span class="dot ${esc(t.cls)}"></span>
    <span class="tile-what"><b>${esc(t.code)}</b>
      <span class="small muted">${esc(t.when)}</span>
      <span class="small muted">${esc(t.teacher)}</span></span>
    <span class="tile-state"><span class="pill ${esc(t.cls)}">${esc(t.label)}</span>${count}</span>
  </button>`;
}

function classesHtml(day, states) {
  const body = day.classes.length
    ? `<div class="dash-tiles">${day.classes.map((c, i) => classTileHtml(classTile(c, states[i]))).join('')}</div>`
    : `<p class="muted dash-none">${esc(noClassesText(day))}</p>`;
  return `<section class="card dash-classes"><h2>Today's classes</h2>${body}</section>`;
}

function absentRowHtml(row, today) {
  const line = absentLine(row);
  const wa = line.canMessage ? waButtons('absent', row, { batchId: row.batchId, date: today }) : '';
  return `<li><div class="absent-who"><b>${esc(line.name)}</b> <span class="small muted nowrap">${esc(line.batch)}</span>
      <div class="small muted">${esc(line.parent)}</div></div>${wa}</li>`;
}

function absentHtml(d) {
  const body = d.absent.length
    ? `<p class="small muted">${esc(WA_HINT)}</p><ul class="absent-list">${d.absent.map((row) => absentRowHtml(row, d.day.today)).join('')}</ul>`
    : `<p class="muted dash-none">${esc(noAbsentText(d.day))}</p>`;
  return `<section class="card dash-absent"><h2>${esc(absentHeading(d.absent))}</h2>${body}</section>`;
}

function itemButtonHtml(button) {
  if (!button) return '';
  const batch = button.batchId != null ? ` data-batch="${esc(button.batchId)}"` : '';
  return `<button type="button" class="btn small" data-go="${esc(button.go)}"${batch}>${esc(button.label)}</button>`;
}

function attentionHtml(items) {
  const list = items.length
    ? `<ul class="dash-list">${items
        .map(
          (item) => `<li class="attention-item"><span class="dot ${esc(item.tone)}"></span>
            <span class="dash-text">${item.strong ? `<b>${esc(item.strong)}</b>` : ''}${esc(item.text)}</span>${itemButtonHtml(item.button)}</li>`,
        )
        .join('')}</ul>`
    : '<p class="muted dash-none">All clear.</p>';
  return `<section class="card dash-attention"><h2>Needs attention</h2>${list}</section>`;
}

function activityHtml(activity, today) {
  const list = activity.length
    ? `<ul class="dash-list">${activity
        .map(
          (item) => `<li class="activity-item"><span class="dot ${esc(item.tone)}"></span>
            <div class="dash-text"><div>${esc(item.text)}</div>
              <div class="small muted">${esc(item.who)} · <span class="nowrap">${esc(when(item.at, today))}</span></div></div></li>`,
        )
        .join('')}</ul>`
    : '<p class="muted dash-none">Nothing yet.</p>';
  return `<section class="card dash-activity"><h2>Recent activity</h2>${list}</section>`;
}

function pageHtml(d, states) {
  const owner = isOwner();
  return `${headHtml(auth.user, d.day)}
    ${kpisHtml(figureTiles(d, owner, states))}
    <div class="dash-grid">
      <div class="dash-col">${classesHtml(d.day, states)}${absentHtml(d)}</div>
      <div class="dash-col">${attentionHtml(attentionItems(d, owner, states))}${activityHtml(d.activity, d.day.today)}</div>
    </div>`;
}

function wire(page) {
  page.addEventListener('click', (event) => {
    const go = event.target.closest('[data-go]');
    if (go) {
      GO[go.dataset.go]?.(go.dataset);
      return;
    }
    const tile = event.target.closest('.dash-tile');
    if (tile) openClass(Number(tile.dataset.batch));
  });
}

// ---- the re-check

function startRecheck(view, page, d, drawn) {
  stopRecheck();
  timer = setInterval(() => {
    // Signed out, the page still stands behind the sign-in screen: nothing is asked for then.
    if (!page.isConnected || !ON_DASHBOARD.includes(location.hash) || !auth.user) {
      stopRecheck();
      return;
    }
    if (sameStates(drawn, classStates(d.day))) return;
    stopRecheck();
    redraw(view, page, d, drawn);
  }, RECHECK_MS);
}

// A failed fetch keeps the page as drawn and tries again at the next tick.
async function redraw(view, page, d, drawn) {
  try {
    await draw(view, () => page.isConnected && shownHere());
  } catch (error) {
    // Signed out, the sign-in screen says so itself.
    if (!page.isConnected || !auth.user) return;
    toast(errorText(error), 'bad');
    startRecheck(view, page, d, drawn);
  }
}

async function draw(view, stillWanted) {
  if (!stillWanted()) return;
  const mine = ++draws;
  const d = await invoke('dashboard', {});
  if (mine !== draws || !stillWanted()) return;
  const states = classStates(d.day);
  const page = document.createElement('div');
  page.className = 'dashboard';
  page.innerHTML = pageHtml(d, states);
  wire(page);
  view.replaceChildren(page);
  startRecheck(view, page, d, states);
  await wireWa(page, d.day.today);
}

export async function render(view) {
  stopRecheck();
  await draw(view, shownHere);
}
