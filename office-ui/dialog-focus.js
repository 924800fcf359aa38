// Focus while dialogs are open: Tab and Shift+Tab go round the topmost dialog only, focus that
// lands behind the backdrop is brought back, and a closed dialog hands focus back to what opened it,
// or to its like when the page behind was drawn again meanwhile (a payment redraws the list).

import { findSpot, focusOn, spotOf } from './focus-keeper.js';
import { tabStops } from './focusable.js';

// Open dialogs, the topmost last. The sign-in gate removes dialogs without closing them, so a
// dialog that left the page counts as closed.
const open = [];
let backwards = false;

const topmost = () => {
  while (open.length && !open.at(-1).isConnected) open.pop();
  return open.at(-1) ?? null;
};

function wrapTab(event) {
  if (event.key !== 'Tab') return;
  backwards = event.shiftKey;
  const dialog = topmost();
  if (!dialog) return;
  const stops = tabStops(dialog);
  if (!stops.length) {
    event.preventDefault();
    dialog.focus();
    return;
  }
  const active = document.activeElement;
  const edge = event.shiftKey ? stops[0] : stops.at(-1);
  if (active !== edge && active !== dialog && dialog.contains(active)) return;
  event.preventDefault();
  (event.shiftKey ? stops.at(-1) : stops[0]).focus();
}

function keepInside(event) {
  const dialog = topmost();
  if (!dialog || dialog.contains(event.target)) return;
  const stops = tabStops(dialog);
  ((backwards ? stops.at(-1) : stops[0]) ?? dialog).focus();
}

let listening = false;
// The opener of a dialog that closed under another one (Escape closes every dialog, the lowest
// first), with its spot: it gets focus once the dialogs above it are gone.
let waiting = null;

const usable = (el) => el?.isConnected && el !== document.body;

// Keeps focus in the dialog until the returned release is called; release gives focus back to the
// element that had it when the dialog opened, if that is still in the page, else to its like.
export function holdFocus(dialog) {
  if (!listening) {
    listening = true;
    document.addEventListener('keydown', wrapTab, true);
    document.addEventListener('focusin', keepInside);
  }
  const opener = { element: document.activeElement, spot: spotOf(document.activeElement) };
  dialog.tabIndex = -1;
  open.push(dialog);
  return () => {
    const at = open.indexOf(dialog);
    if (at >= 0) open.splice(at, 1);
    const above = topmost();
    if (above && !above.contains(opener.element)) {
      waiting = opener;
      return;
    }
    const kept = [opener, waiting].find((o) => usable(o?.element));
    const back = kept?.element ?? findSpot(opener.spot) ?? findSpot(waiting?.spot);
    waiting = null;
    // The page behind may have scrolled while the dialog was open, or been drawn again.
    if (back) focusOn(back);
  };
}
