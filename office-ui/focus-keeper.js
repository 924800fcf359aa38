// Focus that would fall to the page's body stays where the work goes on. A screen that draws itself
// again (after a tab is chosen, a save, a phone decision) replaces the element that had the focus,
// and a field or button disabled while it has the focus loses it: either way the browser puts the
// focus on the body, and the next Tab starts again from the top of the page. Here the focus goes
// instead to the replaced element's like in the new drawing (spotPlaces); a disabled one gets it
// back once enabled (a button disabled while its form saves), the open dialog holding it meanwhile.
// An element hidden while it has the focus (its screen left for another) loses it too, though
// WebKit leaves the focus on it until it next draws, where a key acts on what nobody sees: the screen
// shown now takes it. So does one taken away with its screen (a button that opened another, a dialog
// closed by a sign-out) when the screen shown has no like of it.

import { LANDINGS, READ, SETTLED_VIEW, spotPlaces } from './focus-rules.js';
import { FOCUSABLE, reachable, tabStops } from './focusable.js';
import { drawRowNamed, scrollerOf, viewOf } from './long-list.js';

const firstStopIn = (el) => (reachable(el) ? el : (tabStops(el)[0] ?? null));

const describe = (el) => ({
  tag: el.localName,
  attrs: Object.fromEntries(READ.filter((name) => el.hasAttribute(name)).map((name) => [name, el.getAttribute(name)])),
});

function chainOf(el, scope) {
  const chain = [];
  for (let node = el; node && node !== scope; node = node.parentElement) chain.unshift(describe(node));
  return chain;
}

// The last tab stop before the table that holds el: where Shift+Tab from its first row goes.
function leadOf(el, scope) {
  const table = el.closest('table');
  if (!table || !scope.contains(table)) return null;
  const before = tabStops(scope).filter(
    (stop) => !table.contains(stop) && stop.compareDocumentPosition(table) & Node.DOCUMENT_POSITION_FOLLOWING,
  );
  return before.at(-1) ?? null;
}

// How to find el's like once it has been drawn again, within its dialog or the page; null for what
// names nothing that can be found again. Best read while el is still in the page: once out, only
// the part of the page taken out with it is left to read.
export function spotOf(el) {
  if (!(el instanceof Element) || el === document.body) return null;
  const scope = el.closest('[role="dialog"]') ?? document.body;
  const lead = leadOf(el, scope);
  const places = spotPlaces(chainOf(el, scope), lead && chainOf(lead, scope));
  return places.length ? { scope, places } : null;
}

// The element a spot names now, ready for the focus, or null. A row that now stands out of view in
// its long list is drawn, to be looked for again.
export function findSpot(spot) {
  if (!spot?.scope.isConnected) return null;
  for (const { selector, inside, seek } of spot.places) {
    // Once: the search goes through every item of the list.
    if (seek) {
      if (!spot.sought) drawRowNamed(spot.scope, seek);
      spot.sought = true;
      continue;
    }
    for (const match of spot.scope.querySelectorAll(selector)) {
      const found = inside ? firstStopIn(match) : match;
      if (reachable(found)) return found;
    }
  }
  return null;
}

const topDialog = () =>
  [...document.querySelectorAll('[role="dialog"][aria-modal="true"]')].filter((d) => d.checkVisibility()).at(-1) ?? null;

// The focus is on the body, or on an element hidden since it took it: nowhere a person can see.
export const onBody = () => {
  const el = document.activeElement;
  return !el || el === document.body || !el.checkVisibility();
};

// Whether the screen that stands now is being left: another is drawn in the content view, or another
// area of the page shows.
const leavingScreen = () => !document.querySelector(SETTLED_VIEW)?.checkVisibility();

// Where the focus lands in the area of the page that shows, or null while it has none to take it.
function landing() {
  for (const { area, places } of LANDINGS) {
    const shown = document.querySelector(area);
    if (!shown?.checkVisibility()) continue;
    return places.flatMap((place) => [...shown.querySelectorAll(place)]).find((el) => el.checkVisibility()) ?? null;
  }
  return null;
}

// Room kept between a focused element and the edge of its view, for its ring.
const RING_ROOM = 8;

// Focuses an element the page chose (not one the user moved to): one out of view, or at the edge of
// it where its ring would be cut, is brought to the middle of the view, where a row or a label that
// grows after it is drawn cannot push it out again. A button in a table row is seen with its row.
export function focusOn(el) {
  // A heading takes the focus for as long as it has it: a click on the text never gives it there.
  if (!el.matches(FOCUSABLE)) {
    el.tabIndex = -1;
    el.addEventListener('blur', () => el.removeAttribute('tabindex'), { once: true });
  }
  el.focus({ preventScroll: true });
  const box = (el.closest('tr') ?? el).getBoundingClientRect();
  const view = viewOf(scrollerOf(el));
  if (box.top < view.top + RING_ROOM || box.bottom > view.top + view.height - RING_ROOM) el.scrollIntoView({ block: 'center' });
}

// The element that has the focus, or had it last, with its spot once it lost the focus.
let held = null;
// The element that lost the focus without the user moving it, and the dialog that holds the focus
// meanwhile.
let lost = null;

function forget() {
  lost = null;
}

// Where a lost focus goes now, or null to wait. An element disabled while its form saves may come
// back; one drawn again has its like in the new drawing; one hidden, or gone with the screen left,
// leaves it to the screen shown, unless a dialog holds it.
function foundAgain({ element, spot, withScreen }) {
  if (reachable(element)) return element;
  const like = element.isConnected ? null : findSpot(spot);
  if (like) return like;
  const gone = element.isConnected ? !element.checkVisibility() : withScreen;
  return gone && !topDialog() ? landing() : null;
}

function settle() {
  if (!lost) return;
  if (!onBody() && document.activeElement !== lost.parked) {
    forget();
    return;
  }
  const target = foundAgain(lost);
  if (target) {
    forget();
    focusOn(target);
    return;
  }
  const dialog = lost.parked?.isConnected ? lost.parked : topDialog();
  if (dialog && document.activeElement !== dialog) {
    lost.parked = dialog;
    dialog.focus();
  }
}

// After the page changed, or the focus left an element for none: on the body while the element
// that had it is still usable, the user moved it there (a click on nothing); while that element is
// gone, disabled or hidden, the focus is lost, and found again.
function check() {
  if (held && onBody()) {
    if (!reachable(held.element)) {
      const { element, spot } = held;
      lost = { element, spot: spot ?? spotOf(element), withScreen: leavingScreen(), parked: null };
    }
    held = null;
  }
  settle();
}

let keeping = false;

export function keepFocusOnPage() {
  if (keeping) return;
  keeping = true;
  document.addEventListener('focusin', (event) => {
    held = { element: event.target, spot: null };
    if (lost && event.target !== lost.parked) forget();
  });
  // Chromium tells of an element taken out of the page or disabled while it has the focus, and
  // the spot is read while the element is still in the page; WebKit may say nothing, and the
  // page's next change shows it.
  document.addEventListener(
    'focusout',
    (event) => {
      if (event.relatedTarget || held?.element !== event.target) return;
      held.spot = spotOf(event.target);
      queueMicrotask(check);
    },
    true,
  );
  new MutationObserver(check).observe(document.body, {
    subtree: true,
    childList: true,
    attributes: true,
    attributeFilter: ['disabled', 'hidden', 'aria-busy'],
  });
  // The user points elsewhere: what was lost is theirs to leave.
  document.addEventListener(
    'pointerdown',
    () => {
      held = null;
      forget();
    },
    true,
  );
}
