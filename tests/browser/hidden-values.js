// What shows now, checked in the page: a script run there as it is, by the browser tests and by the
// tests of the program's own window (WebKit), whose value is the problems found as a JSON list, one
// text each: a visible text cut by a box that clips or scrolls it (a box with the class scroll-x
// scrolls sideways on purpose, and must show its scroll bar), a text under an element drawn over it
// (a toast goes by itself and does not count), a time, date, amount or room in a table cell broken
// over lines, a word in a table cell broken over lines though its column could hold it, a table
// wider than its card, a control standing out of its card, and a box that scrolls sideways whose
// scroll bar is not in sight (below the window's foot, under 300 payments). With a dialog open only the topmost
// dialog is looked at: the backdrop covers the page on purpose. An empty list is the answer wanted.
(() => {
  // Every value that reads wrong when broken over two lines: an amount with its unit, a time or a
  // date (a range may take two lines, its dash ending the first), and a room.
  const MONTH_NAMES = 'Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec';
  const ONE_LINE_VALUE = (() => {
    const amount = '₹-?[\\d,]+(?: \\/ (?:month|hour|class|year))?';
    const time = '\\d{1,2}:\\d{2} [AP]M';
    const date = `\\d{1,2} (?:${MONTH_NAMES})(?: \\d{4})?`;
    return `${amount}|(?:${time}|${date})(?: –)?|(?:Room|Lab)\\s\\w+`;
  })();

  // Each problem once, with the first text it hides and how many more it does.
  const found = new Map();
  const say = (what, text) => {
    const seen = found.get(what);
    if (seen) seen.more += 1;
    else found.set(what, { text: text.trim().slice(0, 60), more: 0 });
  };
  const dialogs = [...document.querySelectorAll('.modal-wrap')];
  const scope = dialogs.length ? dialogs.at(-1).querySelector('[role="dialog"]') : document.body;
  const named = (el) => `${el.tagName.toLowerCase()}${el.id ? `#${el.id}` : ''}${[...el.classList].map((c) => `.${c}`).join('')}`;

  // Lines of a run of rects: rects that overlap vertically stand on one line.
  const lines = (rects) => {
    let count = 0;
    let bottom = -Infinity;
    for (const rect of [...rects].filter((r) => r.width > 0).sort((a, b) => a.top - b.top)) {
      if (rect.top >= bottom - 1) count += 1;
      bottom = Math.max(bottom, rect.bottom);
    }
    return count;
  };

  const clipping = (el) => {
    const style = getComputedStyle(el);
    return { x: style.overflowX !== 'visible', y: style.overflowY !== 'visible', scrollsY: /auto|scroll/.test(style.overflowY) };
  };

  const texts = document.createTreeWalker(scope, NodeFilter.SHOW_TEXT, {
    acceptNode: (node) =>
      node.textContent.trim() && node.parentElement.checkVisibility({ visibilityProperty: true }) ? NodeFilter.FILTER_ACCEPT : NodeFilter.FILTER_REJECT,
  });
  for (let node = texts.nextNode(); node; node = texts.nextNode()) {
    const range = document.createRange();
    range.selectNodeContents(node);
    const box = range.getBoundingClientRect();
    if (box.width < 1 || box.height < 1) continue;
    // The part in sight: narrowed by every box that clips or scrolls the text, then the window.
    let sight = { left: -Infinity, top: -Infinity, right: Infinity, bottom: Infinity };
    let cut = null;
    for (let el = node.parentElement; el && el !== document.documentElement; el = el.parentElement) {
      const clip = clipping(el);
      if (!clip.x && !clip.y) continue;
      const outer = el.getBoundingClientRect();
      const inner = { left: outer.left + el.clientLeft, top: outer.top + el.clientTop };
      inner.right = inner.left + el.clientWidth;
      inner.bottom = inner.top + el.clientHeight;
      const sideways = el.classList.contains('scroll-x');
      if (sideways && el.scrollWidth > el.clientWidth && el.offsetHeight - el.clientHeight - el.clientTop * 2 < 1) {
        cut ??= `${named(el)} scrolls sideways without a scroll bar`;
      }
      // Past a box that scrolls sideways, only the part of the text in sight there counts.
      const across = { left: Math.max(box.left, sight.left), right: Math.min(box.right, sight.right) };
      const outside = across.left < inner.left - 1 || across.right > inner.right + 1;
      if (clip.x && !sideways && across.right > across.left && outside) cut ??= `cut at the side of ${named(el)}`;
      if (clip.y && !clip.scrollsY && (box.top < inner.top - 1 || box.bottom > inner.bottom + 1)) cut ??= `cut at the top or foot of ${named(el)}`;
      sight = {
        left: Math.max(sight.left, clip.x ? inner.left : sight.left),
        right: Math.min(sight.right, clip.x ? inner.right : sight.right),
        top: Math.max(sight.top, clip.y ? inner.top : sight.top),
        bottom: Math.min(sight.bottom, clip.y ? inner.bottom : sight.bottom),
      };
    }
    if (cut) say(cut, node.textContent);
    sight = {
      left: Math.max(sight.left, 0),
      right: Math.min(sight.right, innerWidth),
      top: Math.max(sight.top, 0),
      bottom: Math.min(sight.bottom, innerHeight),
    };

    // Covered: the element found at points of the text's part in sight is not the text's own. The
    // points lie on one line of it, the first in sight: beside a line's end is something else.
    const line = [...range.getClientRects()].find((r) => r.width > 0 && r.bottom > sight.top && r.top < sight.bottom) ?? box;
    const left = Math.max(line.left, sight.left) + 2;
    const right = Math.min(line.right, sight.right) - 2;
    const top = Math.max(line.top, sight.top);
    const bottom = Math.min(line.bottom, sight.bottom);
    if (right > left && bottom > top) {
      const y = (top + bottom) / 2;
      for (const x of [left, (left + right) / 2, right]) {
        const hit = document.elementFromPoint(x, y);
        const own = node.parentElement;
        if (!hit || own.contains(hit) || hit.contains(own) || hit.closest('.toasts')) continue;
        say(`under ${named(hit)}`, node.textContent);
        break;
      }
    }
  }

  // A value in a table cell on more than one line.
  const value = new RegExp(ONE_LINE_VALUE, 'g');
  for (const cell of scope.querySelectorAll('td, th')) {
    if (!cell.checkVisibility()) continue;
    const pieces = [];
    let text = '';
    const walker = document.createTreeWalker(cell, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      pieces.push({ node, at: text.length });
      text += node.textContent;
    }
    const place = (offset) => {
      const piece = pieces.findLast((p) => p.at <= offset);
      return [piece.node, offset - piece.at];
    };
    for (const match of text.matchAll(value)) {
      const range = document.createRange();
      range.setStart(...place(match.index));
      range.setEnd(...place(match.index + match[0].length - 1));
      range.setEnd(range.endContainer, range.endOffset + 1);
      if (lines(range.getClientRects()) > 1) say('a value on more than one line', match[0]);
    }
  }

  // A word broken over lines, though its cell could hold it on one, or though it is no longer
  // than a word of a real name, which every column is to hold. A word ends at a space or after a
  // hyphen (a batch code may break there).
  const letters = new Intl.Segmenter();
  const longestRealWord = 19;
  for (const cell of scope.querySelectorAll('td')) {
    if (!cell.checkVisibility()) continue;
    const style = getComputedStyle(cell);
    const room = cell.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
    const walker = document.createTreeWalker(cell, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      for (const word of node.textContent.matchAll(/[^\s-]+-*/g)) {
        const range = document.createRange();
        range.setStart(node, word.index);
        range.setEnd(node, word.index + word[0].length);
        const rects = [...range.getClientRects()].filter((r) => r.width > 0);
        if (lines(rects) < 2) continue;
        const width = rects.reduce((sum, r) => sum + r.width, 0);
        const real = [...letters.segment(word[0])].length <= longestRealWord;
        if (width <= room || real) say('a word broken though its column could hold it', word[0]);
      }
    }
  }

  // The card a table or a control stands in, unless a box between them scrolls sideways on purpose.
  const cardOf = (el) => {
    const card = el.closest('.card');
    const scroller = el.parentElement.closest('.scroll-x');
    return card && !(scroller && card.contains(scroller)) ? card : null;
  };
  const inside = (card) => {
    const outer = card.getBoundingClientRect();
    return { left: outer.left + card.clientLeft, right: outer.left + card.clientLeft + card.clientWidth };
  };
  const textOf = (el) => el.innerText || el.getAttribute('aria-label') || el.value || named(el);

  for (const table of scope.querySelectorAll('table')) {
    const card = cardOf(table);
    if (!card || !table.checkVisibility()) continue;
    const style = getComputedStyle(card);
    const room = card.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
    if (table.getBoundingClientRect().width > room + 1) say('a table wider than its card', textOf(table.rows[0] ?? table));
  }

  for (const control of scope.querySelectorAll('button, input:not([type="hidden"]), select, textarea, a.btn')) {
    const card = cardOf(control);
    if (!card || !control.checkVisibility({ visibilityProperty: true })) continue;
    const box = control.getBoundingClientRect();
    if (box.width < 2) continue;
    const room = inside(card);
    if (box.left < room.left - 1 || box.right > room.right + 1) say('a control outside its card', textOf(control));
  }
  // A box that scrolls sideways shows its scroll bar where the page stands now: its foot is above
  // the foot of every box that clips it, and of the window.
  for (const box of scope.querySelectorAll('.scroll-x')) {
    if (!box.checkVisibility() || box.scrollWidth <= box.clientWidth + 1) continue;
    let foot = innerHeight;
    for (let el = box.parentElement; el && el !== document.documentElement; el = el.parentElement) {
      if (clipping(el).y) foot = Math.min(foot, el.getBoundingClientRect().top + el.clientTop + el.clientHeight);
    }
    if (box.getBoundingClientRect().bottom > foot + 1) say('a sideways scroll bar out of sight', textOf(box.querySelector('tr') ?? box));
  }

  return JSON.stringify([...found].map(([what, { text, more }]) => `${what}: "${text}"${more ? ` and ${more} more` : ''}`));
})();
