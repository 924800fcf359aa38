// A long table drawn in part: its items stay in an array, and only those in view, with a margin
// either side, are rows in the page; the rows come and go as the table scrolls, and a gap row above
// and below stands in for the rest, so the scroll bar is that of the whole table. Rows stay real
// table rows, each marked with its item's index in data-i.

import { tabStops } from './focusable.js';
import { esc } from './lib.js';
import { RowHeights, covers, gaps, scrollToShow, windowFor, windowToStep } from './window-rules.js';

// Drawn beyond each edge of the view: a view's height, so a page-down finds its rows drawn.
const MARGIN_VIEWS = 1;
// A measured row's height moves the gaps and so what is in view; a few passes settle it.
const SETTLE_PASSES = 3;
// Enough to reach an item thousands of rows away when the rows' heights differ along the list.
const REVEAL_PASSES = 12;
const FIRST_GUESS = 48;

// The mean row height last measured per kind of list, so that the next list of the kind starts
// with the right heights and a redraw keeps the rows the user was looking at.
const learned = new Map();
const live = new Set();
const listening = new WeakSet();
let resizes = null;

// The box that scrolls the list: the nearest that scrolls and overflows now (a card that scrolls
// only sideways has a vertical overflow of auto too, but is as tall as its content), else the
// outermost that could scroll.
export function scrollerOf(element) {
  let outermost = document.scrollingElement;
  for (let box = element.parentElement; box && box !== document.body; box = box.parentElement) {
    const overflow = getComputedStyle(box).overflowY;
    if (overflow !== 'auto' && overflow !== 'scroll') continue;
    if (box.scrollHeight > box.clientHeight + 1) return box;
    outermost = box;
  }
  return outermost;
}

const windowSize = () => `${window.innerWidth}×${window.innerHeight}`;

// The visible part of the scroller in page pixels.
export function viewOf(scroller) {
  if (scroller === document.scrollingElement) return { top: 0, height: window.innerHeight };
  return { top: scroller.getBoundingClientRect().top + scroller.clientTop, height: scroller.clientHeight };
}

// A list whose table left the page is let go, with its items.
function prune() {
  for (const list of live) {
    if (list.tbody.isConnected) continue;
    live.delete(list);
    resizes?.unobserve(list.frame);
  }
}

function syncAll() {
  prune();
  for (const list of live) list.sync();
}

// Before the browser moves the focus on, so that it finds the next row drawn.
function onTab(event) {
  if (event.key !== 'Tab' || event.altKey || event.ctrlKey || event.metaKey) return;
  prune();
  for (const list of live) if (list.tbody.contains(document.activeElement)) list.drawPastFocus(event.shiftKey ? -1 : 1);
}

function listenTo(scroller) {
  if (listening.has(scroller)) return;
  listening.add(scroller);
  const target = scroller === document.scrollingElement ? document : scroller;
  target.addEventListener('scroll', syncAll, { passive: true });
  resizes.observe(scroller);
}

// Once: the sizes of the lists' boxes and scrollers, and the page's changes, after which a list
// that left the page is let go at once rather than at the next scroll (its items can be large).
function watchPage() {
  if (resizes) return;
  resizes = new ResizeObserver((entries) => {
    prune();
    for (const { target } of entries) {
      for (const list of live) if (list.frame === target) list.resized();
    }
    syncAll();
  });
  new MutationObserver(prune).observe(document.body, { childList: true, subtree: true });
  // Before the dialogs' own Tab handling, which looks for the last tab stop of a dialog.
  window.addEventListener('keydown', onTab, true);
}

// The row itself when it is a tab stop, else its first button or link.
const tabStopOf = (row) => (row.tabIndex >= 0 ? row : row.querySelector('button:not(:disabled), a[href], input, select'));

const columnsOf = (table) =>
  [...(table.tHead?.rows[0]?.cells ?? [])].reduce((sum, cell) => sum + cell.colSpan, 0) || 1;

function gapRow(columns) {
  const row = document.createElement('tr');
  row.className = 'list-gap';
  row.setAttribute('aria-hidden', 'true');
  row.innerHTML = `<td colspan="${columns}"></td>`;
  return row;
}

// Items laid out, beside the rows drawn, to find the columns' widths: enough, spread over the whole
// list, to meet its different rows (the first rows can all be alike: the most overdue, with a
// reminder button each).
const SAMPLED = 40;

// The table's columns held at the widths the browser gave them for the rows drawn and a sample of
// the rest (a table's layout follows its rows, and rows come and go as it scrolls); a cell drawn
// later that has no room in its column wraps its content instead of moving the columns.
class Columns {
  // sample() gives a tbody of rows from across the list, laid out for a moment while measuring.
  constructor(table, sample) {
    this.table = table;
    this.sample = sample;
    this.held = false;
  }

  hold() {
    this.table.querySelector(':scope > colgroup')?.remove();
    this.table.style.tableLayout = '';
    const probe = this.sample();
    this.table.append(probe);
    const cells = [...(this.table.tHead?.rows[0]?.cells ?? [])];
    const cols = cells.map((cell) => `<col style="width:${cell.getBoundingClientRect().width}px">`).join('');
    probe.remove();
    this.table.insertAdjacentHTML('afterbegin', `<colgroup>${cols}</colgroup>`);
    this.table.style.tableLayout = 'fixed';
    this.held = true;
  }

  fit(rows) {
    if (!this.held) this.hold();
    for (const row of rows) {
      for (const cell of row.cells) if (cell.scrollWidth > cell.clientWidth + 1) cell.classList.add('crowded');
    }
  }

  // A new width of the table's box, or new content in the rows drawn: laid out afresh for them.
  refit(rows) {
    for (const cell of this.table.querySelectorAll('td.crowded')) cell.classList.remove('crowded');
    this.held = false;
    this.fit(rows);
  }
}

// Marks every row of an item's markup with the item's index; the markup is the screen's own, with
// every text from a record escaped, so "<tr" only ever opens a row.
const marked = (html, index) => html.replace(/<tr(?=[\s>])/g, `<tr data-i="${index}"`);

class LongList {
  constructor(tbody, { items, rowHtml, kind, onDraw }) {
    this.tbody = tbody;
    this.table = tbody.closest('table');
    this.frame = this.table.parentElement;
    this.columns = new Columns(this.table, () => this.sample());
    this.rowHtml = rowHtml;
    this.kind = kind;
    this.onDraw = onDraw;
    this.width = 0;
    this.stale = false;
    const columns = columnsOf(this.table);
    tbody.classList.add('long-rows');
    tbody.replaceChildren();
    // In the page only while they stand for something, so a list drawn whole is rows alone.
    this.gapAbove = gapRow(columns);
    this.gapBelow = gapRow(columns);
    this.setItems(items);
  }

  setItems(items) {
    const focused = this.focusedIndex();
    this.items = items;
    this.heights = new RowHeights(items.length, learned.get(this.kind) ?? FIRST_GUESS);
    this.removeRows(() => true);
    this.drawn = { first: 0, end: 0 };
    // Until its rows are measured the list is as tall as its estimate, so the view keeps its place.
    this.setGaps({ above: 0, below: this.heights.total() });
    // Picked again with the new length: a list that fitted may now scroll its box.
    this.pickScroller();
    this.sync();
    this.keepFocus(focused === null ? null : Math.min(focused, items.length - 1));
  }

  // The box that scrolls the list can change with the window's size (in a narrow window a wide table
  // scrolls in a box of its own, no taller than the window): sync picks it again after a change,
  // once the table shows.
  pickScroller() {
    this.scroller = scrollerOf(this.tbody);
    listenTo(this.scroller);
    this.pickedFor = windowSize();
  }

  shown() {
    return this.tbody.isConnected && this.tbody.offsetParent !== null;
  }

  // Where the view is, in pixels from the top of the first item; null while the table is hidden.
  position() {
    if (!this.shown()) return null;
    const view = viewOf(this.scroller);
    return { top: view.top - this.tbody.getBoundingClientRect().top, height: view.height };
  }

  sync() {
    if (this.shown() && this.pickedFor !== windowSize()) this.pickScroller();
    if (this.stale && this.position()) this.changed();
    for (let pass = 0; pass < SETTLE_PASSES; pass += 1) {
      const at = this.position();
      if (!at || covers(this.drawn, this.heights, at.top, at.height)) return;
      this.draw(windowFor(this.heights, at.top, at.height, at.height * MARGIN_VIEWS));
    }
  }

  resized() {
    const width = this.frame.clientWidth;
    // A hidden table keeps what it measured for when it shows again.
    if (width === this.width || !width) return;
    const first = !this.width;
    this.width = width;
    if (first) return;
    this.columns.refit(this.rows());
    this.heights.forget();
    this.measure();
  }

  setGaps({ above, below }) {
    const place = (gap, height, put) => {
      if (height <= 0) gap.remove();
      else {
        gap.style.height = `${height}px`;
        if (!gap.isConnected) put(gap);
      }
    };
    place(this.gapAbove, above, (gap) => this.tbody.prepend(gap));
    place(this.gapBelow, below, (gap) => this.tbody.append(gap));
  }

  rows() {
    return [...this.tbody.children].filter((row) => row !== this.gapAbove && row !== this.gapBelow);
  }

  addAbove(html) {
    if (this.gapAbove.isConnected) this.gapAbove.insertAdjacentHTML('afterend', html);
    else this.tbody.insertAdjacentHTML('afterbegin', html);
  }

  addBelow(html) {
    if (this.gapBelow.isConnected) this.gapBelow.insertAdjacentHTML('beforebegin', html);
    else this.tbody.insertAdjacentHTML('beforeend', html);
  }

  removeRows(gone) {
    for (const row of this.rows()) if (gone(Number(row.dataset.i))) row.remove();
  }

  // Rows of items spread evenly over the list, wired as drawn rows are (a wired button can be wider).
  sample() {
    const probe = document.createElement('tbody');
    const count = this.items.length;
    const step = Math.max(1, (count - 1) / (SAMPLED - 1));
    let html = '';
    for (let at = 0; at < count; at += step) html += this.rowHtml(this.items[Math.round(at)], Math.round(at));
    probe.innerHTML = html;
    this.onDraw?.(probe);
    return probe;
  }

  html(first, end) {
    let html = '';
    for (let i = first; i < end; i += 1) html += marked(this.rowHtml(this.items[i], i), i);
    return html;
  }

  // An item drawn before and after the change, and its place on the screen before it.
  anchor(next) {
    const kept = Math.max(this.drawn.first, next.first);
    if (kept >= Math.min(this.drawn.end, next.end)) return null;
    const row = this.tbody.querySelector(`tr[data-i="${kept}"]`);
    return row ? { row, top: row.getBoundingClientRect().top } : null;
  }

  draw(next) {
    const focused = this.focusedIndex();
    const anchor = this.anchor(next);
    const { first, end } = this.drawn;
    const added = [];
    if (!anchor) {
      this.removeRows(() => true);
      this.addAbove(this.html(next.first, next.end));
      added.push(...this.rows());
    } else {
      this.removeRows((i) => i < next.first || i >= next.end);
      const kept = this.rows().length;
      if (next.first < first) this.addAbove(this.html(next.first, first));
      const above = this.rows().length - kept;
      if (end < next.end) this.addBelow(this.html(end, next.end));
      const rows = this.rows();
      added.push(...rows.slice(0, above), ...rows.slice(above + kept));
    }
    this.drawn = next;
    this.onDraw?.(this.tbody);
    this.columns.fit(added);
    this.measure();
    // Rows measured above the one in view would push it; the view moves with it instead.
    if (anchor) this.scroller.scrollTop += anchor.row.getBoundingClientRect().top - anchor.top;
    this.keepFocus(focused);
  }

  // Tab (step 1) or Shift+Tab (step -1) walks the rows as it would those of a whole table: when no
  // tab stop is drawn beyond the focus in that direction and items are, they are drawn first, where
  // the view will show them, rather than the focus leaving the table (or the page).
  drawPastFocus(step) {
    const focused = this.focusedIndex();
    if (focused === null) return;
    const view = viewOf(this.scroller);
    while (!this.stopBeyondFocus(step)) {
      const next = windowToStep(this.heights, this.drawn, focused, step, view.height, view.height * MARGIN_VIEWS);
      if (!next) return;
      this.draw(next);
    }
  }

  stopBeyondFocus(step) {
    const active = document.activeElement;
    const beyond = step > 0 ? Node.DOCUMENT_POSITION_FOLLOWING : Node.DOCUMENT_POSITION_PRECEDING;
    return tabStops(this.tbody).some((stop) => active.compareDocumentPosition(stop) & beyond);
  }

  // The index of the item whose row holds the focus, or null.
  focusedIndex() {
    const row = document.activeElement?.closest('tr[data-i]');
    return row && this.tbody.contains(row) ? Number(row.dataset.i) : null;
  }

  // Focus that was in a row taken out of the page goes to the row in view nearest that item (the
  // first in view when the item went above, the last when it went below), so that Tab goes on
  // from where the user looks rather than from the top of the page.
  keepFocus(index) {
    if (index === null || index < 0 || this.tbody.contains(document.activeElement)) return;
    const view = viewOf(this.scroller);
    const stops = this.rows().filter((row) => tabStopOf(row));
    const seen = stops.filter((row) => {
      const box = row.getBoundingClientRect();
      return box.bottom > view.top && box.top < view.top + view.height;
    });
    const pool = seen.length ? seen : stops;
    const after = pool.filter((row) => Number(row.dataset.i) >= index);
    const row = pool.find((r) => Number(r.dataset.i) === index) ?? (after.length ? after[0] : pool.at(-1));
    if (row) tabStopOf(row).focus({ preventScroll: true });
  }

  // The rows drawn changed in place (their buttons were wired later): laid out and measured again,
  // or, while the table is hidden and has no size, once it shows.
  changed() {
    this.stale = !this.position();
    if (this.stale) return;
    this.columns.refit(this.rows());
    this.measure();
  }

  measure() {
    const sizes = new Map();
    for (const row of this.rows()) {
      const i = Number(row.dataset.i);
      sizes.set(i, (sizes.get(i) ?? 0) + row.getBoundingClientRect().height);
    }
    for (const [i, height] of sizes) this.heights.set(i, height);
    if (this.heights.measured) learned.set(this.kind, this.heights.estimate);
    this.setGaps(gaps(this.heights, this.drawn.first, this.drawn.end));
  }

  // Scrolls the item into view, and with it the element lead when one is given (such as the search
  // box above the table), the item first when both do not fit. A far item is first sought where the
  // heights put it; the rows measured there change the mean that every row not yet drawn counts as,
  // and so where the item stands: the search goes on until the item's own rows are drawn and shown.
  reveal(index, lead = null) {
    if (index < 0 || index >= this.items.length) return;
    for (let pass = 0; pass < REVEAL_PASSES; pass += 1) {
      const view = viewOf(this.scroller);
      const origin = this.scroller.scrollTop - view.top;
      const drawn = this.bandOf(index);
      let top = drawn ? drawn.top + origin : this.tbody.getBoundingClientRect().top + origin + this.heights.offsetOf(index);
      const bottom = drawn ? drawn.bottom + origin : top + this.heights.heightOf(index);
      if (lead && bottom - (lead.getBoundingClientRect().top + origin) <= view.height) {
        top = Math.min(top, lead.getBoundingClientRect().top + origin);
      }
      const to = scrollToShow(top, bottom, this.scroller.scrollTop, view.height);
      if (to === null && drawn) return;
      if (to !== null) this.scroller.scrollTop = to;
      this.sync();
    }
  }

  // Where the rows of the item stand on the screen, or null while it has none drawn.
  bandOf(index) {
    const rows = this.tbody.querySelectorAll(`:scope > tr[data-i="${index}"]`);
    if (!rows.length) return null;
    return { top: rows[0].getBoundingClientRect().top, bottom: rows[rows.length - 1].getBoundingClientRect().bottom };
  }

  // The item of the row that holds the element (the target of a click), or undefined.
  itemOf(element) {
    const row = element.closest('tr[data-i]');
    return row && this.tbody.contains(row) ? this.items[Number(row.dataset.i)] : undefined;
  }
}

// The first <tr> tag of a row's markup, its spaces made single.
function rowTag(html) {
  const start = html.indexOf('<tr');
  return start < 0 ? '' : html.slice(start, html.indexOf('>', start) + 1).replace(/\s+/g, ' ');
}

// Draws the row of the item whose row is marked name="value", in a long list under scope that is
// shown now, and brings it into view: the row of an item that moved in its list while the page was
// drawn again is found here. Returns whether a list holds such an item.
export function drawRowNamed(scope, { name, value }) {
  prune();
  const mark = ` ${name}="${esc(value)}"`;
  for (const list of live) {
    if (!scope.contains(list.tbody) || !list.position()) continue;
    const index = list.items.findIndex((item, i) => rowTag(list.rowHtml(item, i)).includes(mark));
    if (index < 0) continue;
    list.reveal(index);
    return true;
  }
  return false;
}

// Draws items into an empty tbody of a table already in the page, one or more <tr> per item from
// rowHtml(item, index). kind names the sort of list, for its first guess of a row's height;
// onDraw(tbody), when given, follows every change of the rows drawn (to wire their buttons).
// Returns { setItems(items), sync(), changed(), reveal(index, lead), itemOf(element), items }: call
// sync after showing a table that was hidden, changed after changing the rows drawn.
export function longList(tbody, { items, rowHtml, kind, onDraw }) {
  watchPage();
  prune();
  const list = new LongList(tbody, { items, rowHtml, kind, onDraw });
  live.add(list);
  resizes.observe(list.frame);
  return list;
}
