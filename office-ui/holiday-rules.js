// The holidays list as the Settings tab shows it, kept free of the DOM.

import { DAYS_LONG } from './format.js';

// Both halves keep the list's date order; a holiday today is still to come.
export function byToday(holidays, today) {
  return {
    upcoming: holidays.filter((h) => h.date >= today),
    past: holidays.filter((h) => h.date < today),
  };
}

export function weekdayOf(iso) {
  const [year, month, day] = String(iso).split('-').map(Number);
  return DAYS_LONG[new Date(year, month - 1, day).getDay()];
}

export function sessionsLine(count) {
  if (!(count > 0)) return '';
  return count === 1
    ? '1 class was already marked that day; that record is kept.'
    : `${count} classes were already marked that day; those records are kept.`;
}
