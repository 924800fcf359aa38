// The shell's menu and the rules of what a person may open, free of the DOM for node's tests.

import { esc } from './lib.js';

const svg = (paths) =>
  '<svg viewBox="0 0 24 24" width="20" height="20" fill="none" stroke="currentColor" stroke-width="1.8" ' +
  `stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">${paths}</svg>`;

export const PAGES = [
  {
    route: 'dashboard',
    label: 'Dashboard',
    icon: svg(
      '<rect x="3.5" y="3.5" width="7" height="10" rx="2"/><rect x="13.5" y="3.5" width="7" height="6" rx="2"/>' +
        '<rect x="3.5" y="16.5" width="7" height="4" rx="2"/><rect x="13.5" y="12.5" width="7" height="8" rx="2"/>',
    ),
  },
  {
    route: 'students',
    label: 'Students',
    icon: svg(
      '<circle cx="9" cy="8" r="3.5"/><path d="M2.5 20c0-3.6 2.9-6 6.5-6s6.5 2.4 6.5 6"/>' +
        '<path d="M15.5 4.8a3.5 3.5 0 0 1 0 6.4M18 14.4c2.1.8 3.5 2.8 3.5 5.6"/>',
    ),
  },
  {
    route: 'batches',
    label: 'Batches',
    icon: svg(
      '<rect x="3.5" y="5" width="17" height="15.5" rx="2"/><path d="M3.5 10h17M8 3v4M16 3v4"/>' +
        '<path d="M8 14h.01M12 14h.01M16 14h.01M8 17h.01M12 17h.01"/>',
    ),
  },
  {
    route: 'attendance',
    label: 'Attendance',
    icon: svg(
      '<rect x="5" y="4.5" width="14" height="16.5" rx="2"/><rect x="9" y="2.5" width="6" height="4" rx="1"/>' +
        '<path d="M9 13.5l2 2 4-4.5"/>',
    ),
  },
  {
    route: 'fees',
    label: 'Fees',
    icon: svg('<rect x="2.5" y="5.5" width="19" height="13" rx="2"/><path d="M2.5 10h19M6.5 15h4"/>'),
  },
  {
    route: 'teachers',
    label: 'Staff',
    icon: svg('<circle cx="12" cy="8" r="4"/><path d="M4.5 20.5c0-4 3.4-6.5 7.5-6.5s7.5 2.5 7.5 6.5"/>'),
  },
  {
    route: 'salary',
    label: 'Salary',
    icon: svg('<path d="M3 20.5h18"/><path d="M6.5 17V12M11 17V7M15.5 17v-7M20 17V4.5"/>'),
  },
  {
    route: 'settings',
    label: 'Settings',
    icon: svg(
      '<circle cx="12" cy="12" r="3"/><path d="M19.4 15a1.7 1.7 0 0 0 .3 1.8l.1.1a2 2 0 1 1-2.8 2.8l-.1-.1a1.7 1.7 0 0 0-1.8-.3 ' +
        '1.7 1.7 0 0 0-1 1.5V21a2 2 0 1 1-4 0v-.1a1.7 1.7 0 0 0-1.1-1.5 1.7 1.7 0 0 0-1.8.3l-.1.1a2 2 0 1 1-2.8-2.8l.1-.1' +
        'a1.7 1.7 0 0 0 .3-1.8 1.7 1.7 0 0 0-1.5-1H3a2 2 0 1 1 0-4h.1a1.7 1.7 0 0 0 1.5-1.1 1.7 1.7 0 0 0-.3-1.8l-.1-.1' +
        'a2 2 0 1 1 2.8-2.8l.1.1a1.7 1.7 0 0 0 1.8.3H9a1.7 1.7 0 0 0 1-1.5V3a2 2 0 1 1 4 0v.1a1.7 1.7 0 0 0 1 1.5 ' +
        '1.7 1.7 0 0 0 1.8-.3l.1-.1a2 2 0 1 1 2.8 2.8l-.1.1a1.7 1.7 0 0 0-.3 1.8V9a1.7 1.7 0 0 0 1.5 1H21a2 2 0 1 1 0 4' +
        'h-.1a1.7 1.7 0 0 0-1.5 1z"/>',
    ),
  },
];

export const OWNER_PAGES = ['salary', 'settings'];

// A sub-page has no menu link of its own; it lights its parent's entry.
export const SUB_PAGES = new Map([['wifi', 'settings']]);

const isOwnerUser = (user) => user?.role === 'owner';

export function allowed(user) {
  const pages = PAGES.map((page) => page.route);
  return isOwnerUser(user) ? pages : pages.filter((route) => !OWNER_PAGES.includes(route));
}

// The page a hash opens for this person; the fallback for anything else is the dashboard.
export function pageFor(hash, user) {
  const wanted = String(hash ?? '').replace(/^#/, '') || 'dashboard';
  if (allowed(user).includes(wanted)) return wanted;
  if (SUB_PAGES.has(wanted) && isOwnerUser(user)) return wanted;
  return 'dashboard';
}

export function menuRouteOf(page) {
  return SUB_PAGES.get(page) ?? page;
}

export function menuHtml(user) {
  const allowedRoutes = allowed(user);
  return PAGES.filter((page) => allowedRoutes.includes(page.route))
    .map((page) => `<a href="#${page.route}" data-route="${page.route}">${page.icon}<span>${page.label}</span></a>`)
    .join('');
}

export const ROLE_LABEL = { owner: 'Owner', office: 'Office staff' };

export function meHtml(user, avatarHtml) {
  return `${avatarHtml}
    <div class="me-who"><div class="me-name" title="${esc(user.name)}">${esc(user.name)}</div>
      <div class="small">${user.role === 'owner' ? ROLE_LABEL.owner : ROLE_LABEL.office}</div></div>
    <button type="button" class="btn small ghost sign-out" title="Sign out">Sign out</button>`;
}

// "-" stands for "none waiting", so that an empty key can mean "not checked yet".
export function pendingKey(pending) {
  return pending.length ? pending.map((phone) => phone.id).join(',') : '-';
}

export function shouldRedrawStaff(onStaffScreen, lastPending, key) {
  return onStaffScreen && lastPending !== '' && key !== lastPending;
}

export function phoneAlertHtml(pending) {
  const [first] = pending;
  const line =
    pending.length === 1
      ? `${esc(first.teacherName)} wants to mark attendance from ${esc(first.label)}.`
      : `${pending.length} teachers' phones are waiting for approval.`;
  return `<div class="phone-alert-what"><b>New phone: approve?</b>
    <div class="small muted">${line}</div></div>
    <a class="btn small primary" href="#teachers" data-act="review">Review</a>`;
}
