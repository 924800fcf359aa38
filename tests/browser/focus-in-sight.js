// Where the focused element stands, checked in the page: a script run there as it is, by the browser
// tests and by the tests of the program's own window (WebKit). Its value is null when the element is
// in sight, else what cuts it. It is in sight when each box that clips it (one that scrolls
// sideways, the view), and then the window, shows the part of it that the boxes inside show: whole,
// or where it is wider than the box (a row of a wide table) from its start.
(() => {
  const el = document.activeElement;
  const sights = [];
  for (let up = el.parentElement; up && up !== document.documentElement; up = up.parentElement) {
    const style = getComputedStyle(up);
    if (style.overflowX === 'visible' && style.overflowY === 'visible') continue;
    const outer = up.getBoundingClientRect();
    const [left, top] = [outer.left + up.clientLeft, outer.top + up.clientTop];
    sights.push({ name: `${up.localName}.${[...up.classList].join('.')}`, left, top, right: left + up.clientWidth, bottom: top + up.clientHeight });
  }
  sights.push({ name: 'the window', left: 0, top: 0, right: innerWidth, bottom: innerHeight });
  const shows = (from, to, start, end) => from >= start - 1 && (to <= end + 1 || to - from > end - start);
  let part = el.getBoundingClientRect();
  for (const sight of sights) {
    if (!shows(part.left, part.right, sight.left, sight.right) || !shows(part.top, part.bottom, sight.top, sight.bottom)) {
      return `${el.localName} "${el.textContent.replace(/\s+/g, ' ').trim().slice(0, 40)}" is cut by ${sight.name}`;
    }
    part = {
      left: Math.max(part.left, sight.left),
      right: Math.min(part.right, sight.right),
      top: Math.max(part.top, sight.top),
      bottom: Math.min(part.bottom, sight.bottom),
    };
  }
  return null;
})();
