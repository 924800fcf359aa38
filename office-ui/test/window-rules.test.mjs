import { test } from 'node:test';
import assert from 'node:assert/strict';
import { RowHeights, covers, gaps, itemsIn, scrollToShow, windowFor, windowToStep } from '../window-rules.js';

// count items, those listed as [index, height] measured, the rest guessed at `guess`.
function heightsOf(count, guess, measured = []) {
  const heights = new RowHeights(count, guess);
  for (const [index, height] of measured) heights.set(index, height);
  return heights;
}

test('unmeasured items count as the mean of those measured, or the guess before any is', () => {
  const heights = heightsOf(10, 40);
  assert.equal(heights.total(), 400);
  heights.set(0, 50);
  heights.set(1, 70);
  assert.equal(heights.estimate, 60);
  assert.equal(heights.heightOf(1), 70);
  assert.equal(heights.heightOf(5), 60);
  assert.equal(heights.offsetOf(3), 50 + 70 + 60);
  assert.equal(heights.total(), 50 + 70 + 8 * 60);
  // Measured again, an item replaces its height rather than adding to the mean.
  heights.set(1, 50);
  assert.equal(heights.estimate, 50);
  heights.forget();
  assert.equal(heights.measured, 0);
  assert.equal(heights.total(), 400);
});

test('the items a band meets, with its edges exactly on the items’ edges', () => {
  const heights = heightsOf(100, 50);
  const cases = [
    ['the top of the list', 0, 200, { first: 0, end: 4 }],
    ['an edge at an item’s bottom leaves the next out', 100, 150, { first: 2, end: 3 }],
    ['a pixel into the next item takes it', 100, 151, { first: 2, end: 4 }],
    ['a band starting above the list', -300, 120, { first: 0, end: 3 }],
    ['a band past the end keeps the last item', 4900, 6000, { first: 98, end: 100 }],
    ['a band wholly above the list', -300, -10, { first: 0, end: 0 }],
    ['a band wholly below the list', 5000, 5600, { first: 0, end: 0 }],
  ];
  for (const [name, top, bottom, expected] of cases) assert.deepEqual(itemsIn(heights, top, bottom), expected, name);
  assert.deepEqual(itemsIn(heightsOf(0, 50), 0, 500), { first: 0, end: 0 }, 'an empty list');
});

test('a window takes the view and a margin on either side, clipped to the list', () => {
  const heights = heightsOf(1000, 50);
  assert.deepEqual(windowFor(heights, 10000, 600, 600), { first: 188, end: 224 });
  assert.deepEqual(windowFor(heights, 0, 600, 600), { first: 0, end: 24 });
  assert.deepEqual(windowFor(heights, 49800, 600, 600), { first: 984, end: 1000 });
  // The view starts below the page's head, before the list does.
  assert.deepEqual(windowFor(heights, -400, 600, 600), { first: 0, end: 16 });
});

test('the drawn items cover the view until it reaches past either edge', () => {
  const heights = heightsOf(1000, 50);
  const drawn = { first: 188, end: 224 };
  assert.equal(covers(drawn, heights, 10000, 600), true);
  assert.equal(covers(drawn, heights, 9400, 600), true, 'the first drawn item at the top of the view');
  assert.equal(covers(drawn, heights, 9399, 600), false, 'a pixel of the item before it');
  assert.equal(covers(drawn, heights, 10600, 600), true, 'the last drawn item at the bottom');
  assert.equal(covers(drawn, heights, 10601, 600), false);
  assert.equal(covers({ first: 0, end: 0 }, heights, 0, 600), false, 'nothing drawn yet');
  assert.equal(covers({ first: 0, end: 0 }, heightsOf(0, 50), 0, 600), true, 'nothing to draw');
  assert.equal(covers({ first: 0, end: 0 }, heights, -900, 600), true, 'the list is below the view');
});

test('the gaps stand in for every item not drawn, measured or not', () => {
  const heights = heightsOf(10, 40, [
    [0, 100],
    [4, 60],
    [5, 60],
  ]);
  // The mean of the measured is 220 / 3.
  const mean = 220 / 3;
  const { above, below } = gaps(heights, 4, 6);
  const near = (a, b) => Math.abs(a - b) < 1e-9;
  assert.ok(near(above, 100 + 3 * mean), `above ${above}`);
  assert.ok(near(below, 4 * mean), `below ${below}`);
  assert.ok(near(above + 120 + below, heights.total()));
  assert.deepEqual(gaps(heights, 0, 10), { above: 0, below: 0 });
});

test('scrolling to show a band moves the view as little as it can', () => {
  const cases = [
    ['in view already', 300, 350, 200, 600, null],
    ['above the view: its top at the top', 100, 150, 200, 600, 100],
    ['below the view: its bottom at the bottom', 900, 950, 200, 600, 350],
    ['taller than the view: its top at the top', 900, 1700, 200, 600, 900],
    ['its top just out of view', 199, 260, 200, 600, 199],
    ['never above the start', -20, 30, 200, 600, 0],
  ];
  for (const [name, top, bottom, viewTop, viewHeight, expected] of cases) {
    assert.equal(scrollToShow(top, bottom, viewTop, viewHeight), expected, name);
  }
});

test('Tab at an edge of the drawn items draws on past it, where the view will be, keeping the focus drawn', () => {
  const heights = heightsOf(1000, 50);
  const drawn = { first: 188, end: 224 };
  const cases = [
    // The view scrolls until item 224 is its last (213 to 224), with 12 items' margin either side.
    ['Tab from the last drawn', 223, 1, { first: 201, end: 237 }],
    // The view scrolls until item 187 is its first (187 to 198).
    ['Shift+Tab from the first drawn', 188, -1, { first: 175, end: 211 }],
    ['Tab from the last item of the list', 999, 1, null, { first: 950, end: 1000 }],
    ['Shift+Tab from the first item of the list', 0, -1, null, { first: 0, end: 30 }],
    // A focus far from the edge (the view was scrolled away from it) stays drawn.
    ['a focused item the window would leave out', 190, 1, { first: 190, end: 237 }],
  ];
  for (const [name, focused, step, expected, at = drawn] of cases) {
    const next = windowToStep(heights, at, focused, step, 600, 600);
    assert.deepEqual(next, expected, name);
    if (!next) continue;
    const beyond = step > 0 ? at.end : at.first - 1;
    assert.ok(next.first <= beyond && beyond < next.end, `${name}: the next item is drawn`);
    assert.ok(next.first <= focused && focused < next.end, `${name}: the focused item stays drawn`);
  }
});
