// A table too wide for its card (the month register; in a narrow window, a table with every text at
// its longest) scrolls sideways in a box of its own, which ends above the foot of the window so that
// its scroll bar is in sight on the first screen: the styles give it the window's height less what
// stands above it, measured here as the box is drawn and again when the window changes size.

const BOXES = '.view :is(.table-box, .month-card)';

function measureAbove(box) {
  const view = box.closest('.view');
  const above = box.getBoundingClientRect().top - view.getBoundingClientRect().top + view.scrollTop;
  box.style.setProperty('--above', `${Math.round(above)}px`);
}

function measureAll() {
  for (const box of document.querySelectorAll(BOXES)) measureAbove(box);
}

const holdsBox = (node) => node instanceof Element && (node.matches(BOXES) || node.querySelector(BOXES) !== null);

// A box drawn, or shown again: a hidden box measures nothing, and the window may have changed size
// while a tab kept it hidden.
const showsBox = ({ type, target, addedNodes }) =>
  type === 'attributes' ? !target.hidden && holdsBox(target) : [...addedNodes].some(holdsBox);

// Each routing puts a content view of its own in the shell, and the screen draws into it.
export function fitTableBoxes() {
  new MutationObserver((changes) => {
    if (changes.some(showsBox)) measureAll();
  }).observe(document.getElementById('shell'), { childList: true, subtree: true, attributeFilter: ['hidden'] });
  window.addEventListener('resize', measureAll);
}
