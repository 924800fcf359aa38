// Where a person clicks in a box that scrolls sideways, found in the page: a script run there as it is,
// by the browser tests and by the tests of the program's own window (WebKit). Each place leaves the
// box scrolled as a person may have left it, and gives the point to click, the box's scroll then,
// and whether the place is as it should be for the click to tell anything.
({
  // The first element of selector cut in half at the right edge of its box: its last pixel that shows.
  lastPixelShown(selector) {
    const el = document.querySelector(selector);
    el.scrollIntoView({ block: 'center' });
    const box = el.closest('.scroll-x');
    const edge = Math.floor(box.getBoundingClientRect().left + box.clientLeft + box.clientWidth);
    const { left, width } = el.getBoundingClientRect();
    box.scrollLeft += Math.round(left + width / 2 - edge);
    const now = el.getBoundingClientRect();
    return {
      x: edge - 1,
      y: now.top + now.height / 2,
      scrollLeft: box.scrollLeft,
      ready: now.left < edge - 8 && now.right > edge + 8,
    };
  },
  // The second row of selector with its box scrolled to the end: the middle of what shows of it, and
  // the name in bold at its start.
  rowScrolledToEnd(selector) {
    const row = document.querySelectorAll(selector)[1];
    row.scrollIntoView({ block: 'center' });
    const box = row.closest('.scroll-x');
    box.scrollLeft = box.scrollWidth;
    const { left, width } = box.getBoundingClientRect();
    const { top, height } = row.getBoundingClientRect();
    return {
      x: left + width / 2,
      y: top + height / 2,
      scrollLeft: box.scrollLeft,
      name: row.querySelector('b').textContent,
      ready: box.scrollLeft > 0,
    };
  },
})
