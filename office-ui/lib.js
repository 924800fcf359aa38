// The command call, the signed-in person and the small pieces every screen shares.

export const DEFAULT_ACCENT = '#3D3BF3';
const SIGNED_OUT = 'You have been signed out';

export const auth = { user: null };

export function isOwner() {
  return auth.user?.role === 'owner';
}

// Inside the application window the command goes through the web view's message handler;
// in a plain browser (the test bridge) it is posted to /invoke.
async function send(cmd, args) {
  const handler = globalThis.webkit?.messageHandlers?.quorva;
  if (handler) return JSON.parse(await handler.postMessage({ cmd, args }));
  const response = await fetch('/invoke', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ cmd, args }),
  });
  if (!response.ok) throw new Error(`The command bridge answered HTTP ${response.status}.`);
  return response.json();
}

function unwrap(envelope) {
  if (envelope && 'ok' in envelope) return envelope.ok;
  if (envelope && 'err' in envelope) throw envelope.err;
  if (envelope && 'refused' in envelope) throw envelope.refused;
  throw new Error('The core gave an answer the interface could not read.');
}

export async function invoke(cmd, args = {}) {
  try {
    return unwrap(await send(cmd, args));
  } catch (error) {
    if (String(error?.message ?? '').startsWith(SIGNED_OUT)) {
      globalThis.dispatchEvent(new Event('quorva:signedout'));
    }
    throw error;
  }
}

const ENTITIES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

export function esc(value) {
  return String(value ?? '').replace(/[&<>"']/g, (c) => ENTITIES[c]);
}

export function initials(name) {
  const words = String(name ?? '?').trim().split(/\s+/);
  const letters = words
    .filter((word) => /^\p{L}/u.test(word))
    .slice(0, 2)
    .map((word) => String.fromCodePoint(word.codePointAt(0)).toUpperCase());
  return letters.join('') || '?';
}

export function paintMark(element, centre) {
  const logo = centre?.logo;
  element.classList.toggle('logo', Boolean(logo));
  element.innerHTML = logo ? `<img src="${esc(logo)}" alt="">` : esc(initials(centre?.name));
}

// Printing puts the pages into #print, the one element the print rule keeps; it stays for the next.
export function printPages(html, centre) {
  let target = document.getElementById('print');
  if (!target) {
    target = document.createElement('div');
    target.id = 'print';
    document.body.append(target);
  }
  target.innerHTML = html;
  for (const mark of target.querySelectorAll('.mark')) paintMark(mark, centre);
  window.print();
}

export function applyAccent(colour) {
  document.documentElement.style.setProperty('--brand', colour || DEFAULT_ACCENT);
}

// Toasts stand one above the other in one place, so that two at once are both readable.
function toastStack() {
  let stack = document.getElementById('toasts');
  if (!stack) {
    stack = document.createElement('div');
    stack.id = 'toasts';
    stack.className = 'toasts';
    document.body.append(stack);
  }
  return stack;
}

// The newest comes in at the bottom; each leaves on its own timer.
export function toast(message, kind) {
  const box = document.createElement('div');
  box.className = kind ? `toast ${kind}` : 'toast';
  box.setAttribute('role', 'status');
  box.textContent = message;
  toastStack().append(box);
  setTimeout(() => box.remove(), kind === 'bad' ? 7000 : 3000);
}
