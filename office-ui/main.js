// The office shell: decides which area shows, routes the content view and watches for phones.

import { applyAccent, auth, invoke, paintMark, toast } from './lib.js';
import { avatar, failurePage } from './ui.js';
import { errorText } from './format.js';
import { startFailureHeading } from './backup-texts.js';
import { signInScreen, ownerScreen } from './signin.js';
import { centreForm, paintPreview } from './centre-form.js';
import { heldEnterActsOnce, keysForRowsAndTabs } from './keys.js';
import { keepFocusOnPage } from './focus-keeper.js';
import { showFocusSideways } from './focus-sideways.js';
import { fitTableBoxes } from './table-boxes.js';
import {
  menuHtml,
  menuRouteOf,
  meHtml,
  pageFor,
  pendingKey,
  phoneAlertHtml,
  shouldRedrawStaff,
} from './routes.js';

const SIGNED_OUT_NOTICE = 'You were signed out. Please sign in again.';
const PHONE_CHECK_MS = 5000;
// The phone box's distance from the window's foot (styles.css).
const PHONE_ALERT_MARGIN = 12;

const app = { info: null, firstRun: false };
let lastPending = '';
let listening = false;

const byId = (id) => document.getElementById(id);
const areas = () => ({ setup: byId('setup'), gate: byId('gate'), shell: byId('shell') });

function showOnly(name) {
  for (const [key, element] of Object.entries(areas())) element.hidden = key !== name;
}

export function applyBrand(centre) {
  app.info.centre = centre;
  applyAccent(centre?.accent);
  document.title = centre?.name ?? 'Quorva';
  const name = byId('centre-name');
  name.textContent = centre?.name ?? '';
  // A long name is cut short in the sidebar; the whole of it shows on hover.
  name.title = name.textContent;
  paintMark(byId('centre-mark'), centre);
}

export async function start() {
  heldEnterActsOnce();
  keysForRowsAndTabs();
  keepFocusOnPage();
  showFocusSideways();
  fitTableBoxes();
  try {
    app.info = await invoke('app_info', {});
  } catch (error) {
    failurePage(startFailureHeading(error), error);
    return;
  }
  auth.user = app.info.user ?? null;
  if (!app.info.centre) startSetup();
  else if (auth.user) startShell();
  else showSignIn();
}

async function openRestore() {
  try {
    const { restoreDialog } = await import('./restore.js');
    restoreDialog({
      fresh: true,
      onDone() {
        location.hash = '#dashboard';
        location.reload();
      },
    });
  } catch (error) {
    toast(errorText(error), 'bad');
  }
}

export function startSetup() {
  const setup = byId('setup');
  showOnly('setup');
  byId('setup-restore').addEventListener('click', openRestore);
  centreForm(byId('setup-form'), {
    centre: {},
    submitLabel: 'Save and open the app',
    onChange(draft) {
      applyAccent(draft.accent);
      paintPreview(setup, draft);
    },
    onSaved(answer) {
      app.info.centre = answer.centre;
      app.firstRun = answer.firstRun;
      location.hash = '#dashboard';
      showSignIn();
      toast(`Welcome to ${answer.centre.name}`);
    },
  });
}

function hidePhoneAlert() {
  const box = byId('phone-alert');
  if (box) box.hidden = true;
}

// The Wi-Fi guide belongs to another part of the interface; if it cannot load, the router
// shows that error when it opens the page.
async function markGuideFirstRun() {
  try {
    const { guide } = await import('./pages/wifi.js');
    guide.firstRun = true;
  } catch {
    // reported by the router
  }
}

async function signedIn(user) {
  auth.user = user;
  app.info.needsOwner = false;
  if (app.firstRun && user.role === 'owner') {
    app.firstRun = false;
    await markGuideFirstRun();
    location.hash = '#wifi';
  }
  startShell();
  toast(`Signed in as ${user.name}`);
}

export function showSignIn(notice = '') {
  auth.user = null;
  hidePhoneAlert();
  document.querySelectorAll('.modal-wrap').forEach((dialog) => dialog.remove());
  // The next person to sign in neither sees nor uses this one's screen, nor the last sign-in's,
  // while theirs loads.
  byId('view').replaceChildren();
  byId('gate').replaceChildren();
  showOnly('gate');
  const centre = app.info.centre;
  applyAccent(centre?.accent);
  document.title = centre?.name ?? 'Quorva';
  const gate = byId('gate');
  if (app.info.needsOwner) ownerScreen(gate, centre, signedIn);
  else signInScreen(gate, centre, signedIn, notice);
}

function listenOnce() {
  if (listening) return;
  listening = true;
  window.addEventListener('hashchange', () => {
    route();
    phoneAlert();
  });
  window.addEventListener('quorva:devices', () => phoneAlert());
  window.addEventListener('quorva:signedout', () => showSignIn(SIGNED_OUT_NOTICE));
  setInterval(phoneAlert, PHONE_CHECK_MS);
}

export function startShell() {
  showOnly('shell');
  const user = auth.user;
  byId('nav').innerHTML = menuHtml(user);
  const me = byId('me');
  me.innerHTML = meHtml(user, avatar({ name: user.name }, 32));
  me.querySelector('.sign-out').addEventListener('click', signOut);
  applyBrand(app.info.centre);
  listenOnce();
  route();
  phoneAlert();
}

function markMenu(page) {
  const current = menuRouteOf(page);
  for (const link of byId('nav').querySelectorAll('a[data-route]')) {
    const on = link.dataset.route === current;
    link.classList.toggle('current', on);
    if (on) link.setAttribute('aria-current', 'page');
    else link.removeAttribute('aria-current');
  }
}

function showPageError(view, error) {
  const box = document.createElement('div');
  box.className = 'error-box';
  box.textContent = `Something went wrong: ${errorText(error)}`;
  view.replaceChildren(box);
}

// Each routing draws into a content view of its own, which takes the place of the one shown and
// holds what that showed until the page draws over it. A page whose answers come after the user
// has moved on draws into a view that has left the page, where nobody sees it. The view is busy
// until the page has drawn.
function freshView() {
  const shown = byId('view');
  const fresh = shown.cloneNode(false);
  fresh.setAttribute('aria-busy', 'true');
  const focused = document.activeElement;
  shown.replaceWith(fresh);
  fresh.append(...shown.childNodes);
  // Moving an element takes the focus from it.
  if (fresh.contains(focused)) focused.focus({ preventScroll: true });
  return fresh;
}

export async function route() {
  if (!auth.user) return;
  const page = pageFor(location.hash, auth.user);
  markMenu(page);
  const view = freshView();
  try {
    const module = await import(`./pages/${page}.js`);
    await module.render(view, { app, applyBrand });
  } catch (error) {
    showPageError(view, error);
  }
  view.removeAttribute('aria-busy');
}

function phoneAlertBox() {
  let box = byId('phone-alert');
  if (!box) {
    box = document.createElement('div');
    box.id = 'phone-alert';
    box.className = 'phone-alert';
    box.setAttribute('role', 'status');
    box.hidden = true;
    document.body.append(box);
    // The content view ends above the box while it shows, whatever the box's height.
    new ResizeObserver(() => {
      const room = box.hidden ? 0 : box.offsetHeight + 2 * PHONE_ALERT_MARGIN;
      document.documentElement.style.setProperty('--phone-alert-room', `${room}px`);
    }).observe(box);
  }
  return box;
}

async function pendingPhones() {
  try {
    const phones = await invoke('devices_list', {});
    return phones.filter((phone) => phone.status === 'pending');
  } catch {
    return [];
  }
}

export async function phoneAlert() {
  if (!auth.user) return;
  const box = phoneAlertBox();
  const pending = await pendingPhones();
  // Someone may have signed out while the list was on its way.
  if (!auth.user) {
    box.hidden = true;
    return;
  }
  const onStaffScreen = location.hash === '#teachers';
  const key = pendingKey(pending);
  if (shouldRedrawStaff(onStaffScreen, lastPending, key)) route();
  lastPending = key;
  if (!pending.length || onStaffScreen) {
    box.hidden = true;
    return;
  }
  box.innerHTML = phoneAlertHtml(pending);
  box.hidden = false;
}

export async function signOut() {
  try {
    await invoke('office_sign_out', {});
  } catch {
    // the gate shows all the same
  }
  location.hash = '#dashboard';
  showSignIn();
}

start();
