// What can take the focus, for the modules that move it.

export const FOCUSABLE = [
  'a[href]',
  'button:not([disabled])',
  'input:not([disabled]):not([type="hidden"])',
  'select:not([disabled])',
  'textarea:not([disabled])',
  '[tabindex]',
].join(', ');

// An element that Tab could reach now.
export const reachable = (el) =>
  el instanceof Element && el.isConnected && el.matches(FOCUSABLE) && el.tabIndex >= 0 && el.checkVisibility();

// The elements under root that Tab reaches, in page order.
export function tabStops(root) {
  return [...root.querySelectorAll(FOCUSABLE)].filter((el) => el.tabIndex >= 0 && el.checkVisibility());
}
