// The instalment plans as the Settings tab shows them, kept free of the DOM.

import { date, money, split } from './format.js';

const EXAMPLE_FEE = 12000;
const GAP = '\u00a0\u00a0|\u00a0\u00a0';

export function partsLine(parts) {
  return parts.map((part) => `${date(part.due, true)} · ${part.percent}%`).join(GAP);
}

export function exampleLine(parts) {
  return `e.g. ${money(EXAMPLE_FEE)}: ${split(EXAMPLE_FEE, parts).map((part) => money(part.amount)).join(' + ')}`;
}

export function usedText(count) {
  if (count > 0) return count === 1 ? '1 batch' : `${count} batches`;
  return 'Not used';
}

export function usesNote(count) {
  return count === 1
    ? '1 batch uses this plan. Changes apply to all their students.'
    : `${count} batches use this plan. Changes apply to all their students.`;
}

// A typed percent as a whole number; what is not a number counts as 0.
export function percentOf(text) {
  const trimmed = String(text ?? '').trim();
  if (trimmed === '') return 0;
  const number = Math.round(Number(trimmed));
  return Number.isFinite(number) ? number : 0;
}

export const totalOf = (parts) => parts.reduce((sum, part) => sum + part.percent, 0);

export function startingParts(plan, year) {
  if (plan) return plan.parts.map((part) => ({ due: part.due, percent: part.percent }));
  return [
    { due: year.startsOn, percent: 50 },
    { due: '', percent: 50 },
  ];
}
