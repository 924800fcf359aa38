// A box that scrolls sideways (a table wider than its card) shows what takes the focus in it: the
// whole of a button at the end of a row, the start of a row wider than the box. The browser scrolls
// only for an element wholly out of sight: Chromium leaves one cut at the box's edge as it is, and
// nothing scrolls for an element focused without scrolling. Only a focus the keyboard moved is shown
// so: a mouse press focuses too, and a box that scrolled then would move the button from under the
// pointer before the click, or a wide row back to its start.

import { scrollToShow } from './window-rules.js';

// Room kept beside the focused element for its ring.
const RING_ROOM = 4;

function scrollsSideways(box) {
  const overflow = getComputedStyle(box).overflowX;
  return (overflow === 'auto' || overflow === 'scroll') && box.scrollWidth > box.clientWidth;
}

function showIn(box, el) {
  const inner = box.getBoundingClientRect().left + box.clientLeft - box.scrollLeft;
  const { left, right } = el.getBoundingClientRect();
  const to = scrollToShow(left - inner - RING_ROOM, right - inner + RING_ROOM, box.scrollLeft, box.clientWidth);
  if (to !== null) box.scrollLeft = to;
}

export function showFocusSideways() {
  // Whether the last press was the pointer's, not a key's: the focus it gave, and any the page gives
  // after it, moves no box.
  let pointed = false;
  window.addEventListener('pointerdown', () => (pointed = true), true);
  window.addEventListener('keydown', () => (pointed = false), true);
  document.addEventListener('focusin', ({ target }) => {
    if (pointed || !(target instanceof Element)) return;
    for (let box = target.parentElement; box && box !== document.body; box = box.parentElement) {
      if (scrollsSideways(box)) showIn(box, target);
    }
  });
}
