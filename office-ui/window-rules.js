// The arithmetic of a long list drawn in part: which of its items a scroll position shows, how tall
// the gaps above and below the drawn items are, and where to scroll to show an item. Heights are
// in pixels, measured from the top of the list's first item. No DOM here, so node can test it.

// Items measured once drawn keep their height; the others count as the mean of those measured,
// or as the first guess before any is.
export class RowHeights {
  constructor(count, guess) {
    this.count = count;
    this.guess = guess;
    this.sizes = new Float64Array(count); // 0: not measured yet
    this.sum = 0;
    this.measured = 0;
  }

  get estimate() {
    return this.measured ? this.sum / this.measured : this.guess;
  }

  set(index, height) {
    const old = this.sizes[index];
    if (old) {
      this.sum -= old;
      this.measured -= 1;
    }
    this.sizes[index] = height > 0 ? height : 0;
    if (height > 0) {
      this.sum += height;
      this.measured += 1;
    }
  }

  // A change of width wraps text anew: every height is to be measured again.
  forget() {
    this.sizes.fill(0);
    this.sum = 0;
    this.measured = 0;
  }

  heightOf(index) {
    return this.sizes[index] || this.estimate;
  }

  // The top of an item: the heights of all before it.
  offsetOf(index) {
    const estimate = this.estimate;
    let top = 0;
    for (let i = 0; i < index; i += 1) top += this.sizes[i] || estimate;
    return top;
  }

  total() {
    return this.offsetOf(this.count);
  }

  // The item that holds the point y; the last one for a point below them all, 0 above them.
  indexAt(y) {
    const estimate = this.estimate;
    let bottom = 0;
    for (let i = 0; i < this.count; i += 1) {
      bottom += this.sizes[i] || estimate;
      if (bottom > y) return i;
    }
    return Math.max(0, this.count - 1);
  }
}

// The items [first, end) that meet the band from top to bottom (a view of the list).
export function itemsIn(heights, top, bottom) {
  if (!heights.count || bottom <= 0 || top >= heights.total()) return { first: 0, end: 0 };
  return { first: heights.indexAt(Math.max(0, top)), end: heights.indexAt(bottom - 1) + 1 };
}

// What to draw for a view from viewTop, viewHeight high: the items it shows and margin pixels more
// on either side, so that a short scroll finds its items drawn.
export function windowFor(heights, viewTop, viewHeight, margin) {
  return itemsIn(heights, viewTop - margin, viewTop + viewHeight + margin);
}

// Whether the drawn items still hold every item the view shows; an empty view needs none.
export function covers(drawn, heights, viewTop, viewHeight) {
  const seen = itemsIn(heights, viewTop, viewTop + viewHeight);
  if (seen.first === seen.end) return drawn.first === drawn.end || heights.count === 0;
  return drawn.first <= seen.first && seen.end <= drawn.end;
}

// The heights that stand in for the items not drawn.
export function gaps(heights, first, end) {
  return { above: heights.offsetOf(first), below: heights.total() - heights.offsetOf(end) };
}

// The scroll position that brings the band [top, bottom] into a view of viewHeight now at viewTop,
// moving as little as it can (the band's top wins when it is taller than the view); null when the
// band is in view already. Sideways, read left for top and width for height.
export function scrollToShow(top, bottom, viewTop, viewHeight) {
  if (top >= viewTop && bottom <= viewTop + viewHeight) return null;
  if (top < viewTop || bottom - top > viewHeight) return Math.max(0, top);
  return bottom - viewHeight;
}


// What to draw so that Tab (step 1) or Shift+Tab (step -1) goes on past the drawn item at that edge:
// the window of the view once it has scrolled to show the next item, with the focused item still
// drawn; null when no item lies beyond.
export function windowToStep(heights, drawn, focused, step, viewHeight, margin) {
  const next = step > 0 ? drawn.end : drawn.first - 1;
  if (next < 0 || next >= heights.count) return null;
  const viewTop = step > 0 ? heights.offsetOf(next + 1) - viewHeight : heights.offsetOf(next);
  const around = windowFor(heights, viewTop, viewHeight, margin);
  return {
    first: Math.min(around.first, focused, next),
    end: Math.max(around.end, focused + 1, next + 1),
  };
}
