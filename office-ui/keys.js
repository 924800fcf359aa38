// Keys for what is not a button: a row that opens something is one tab stop and opens on Enter, and
// a bar of tabs is walked with the arrow keys and a tab chosen with Enter or Space. And for every
// screen: a held Enter is one press.

const TAB_MOVES = {
  ArrowLeft: (tabs, at) => tabs[(at - 1 + tabs.length) % tabs.length],
  ArrowRight: (tabs, at) => tabs[(at + 1) % tabs.length],
  Home: (tabs) => tabs[0],
  End: (tabs) => tabs.at(-1),
};

function onRow(event, row) {
  if (event.key !== 'Enter') return false;
  row.click();
  return true;
}

function onTab(event, tab) {
  // A tab that is a link: Space chooses it as it does a button, once however long it is held.
  if (event.key === ' ' && tab.matches('a')) {
    if (!event.repeat) tab.click();
    return true;
  }
  const move = TAB_MOVES[event.key];
  const bar = tab.closest('[role="tablist"]');
  if (!move || !bar) return false;
  const tabs = [...bar.querySelectorAll('[role="tab"]')];
  move(tabs, tabs.indexOf(tab)).focus();
  return true;
}

export function keysForRowsAndTabs() {
  document.addEventListener('keydown', (event) => {
    if (event.altKey || event.ctrlKey || event.metaKey) return;
    const target = event.target;
    const handled = target.matches('tr.clickable')
      ? onRow(event, target)
      : target.matches('[role="tab"]') && onTab(event, target);
    if (handled) event.preventDefault();
  });
}

// Where Enter writes a line, a held Enter writes lines, as in any editor.
const WRITES_LINES = 'textarea, [contenteditable]:not([contenteditable="false"])';

// A held key repeats its keydown. The repeats of Enter neither activate what has the focus (a
// button, a link, a row, a tab) nor submit a form: after the first press has saved, opened or
// moved the focus, they would act on whatever stands there then, again and again. Listening on the
// window as it captures, this runs before any other listener of the page.
export function heldEnterActsOnce() {
  window.addEventListener(
    'keydown',
    (event) => {
      if (event.key !== 'Enter' || !event.repeat || event.target.closest?.(WRITES_LINES)) return;
      event.preventDefault();
      event.stopImmediatePropagation();
    },
    true,
  );
}
