// What the new-year dialog works out: its "What happens" lines, the class moves it sends, and
// whether the backup taken first lets the start go on. No DOM here, so node can test it.

import { errorText, money } from './format.js';

const counted = (n, one, many) => `${n} ${n === 1 ? one : many}`;

export function copiedLine(plan) {
  return (
    `${counted(plan.batches, 'batch', 'batches')} and ${counted(plan.plans, 'instalment plan', 'instalment plans')}` +
    ' are copied into the new year with every date a year later, with no students. Check fees and teachers, then add students to them.'
  );
}

export function carryLine(plan) {
  const n = plan.carryStudents;
  if (!(n > 0)) return 'Nobody owes fees, so nothing carries forward.';
  const who = n === 1 ? '1 student owes' : `${n} students owe`;
  return `${who} ${money(plan.carryAmount)} in all. That moves to the new year as opening balances, cleared first by their next payments.`;
}

// One row per move of the plan, in its order: a ticked box means the class leaves the centre.
export function movesToSend(moves, rows) {
  return moves.map((move, i) => ({ from: move.from, to: rows[i].leaves ? null : rows[i].text }));
}

// Unticking a row gives its text box back, holding the class's own name when it was empty.
export function untickedText(move, text) {
  return text === '' ? move.from : text;
}

export const NO_PASSWORD = 'Set the backup password first.';

const withoutStop = (text) => String(text).replace(/\.$/, '');

// Starting a year can't be undone, so it goes on by itself only when a backup now exists
// somewhere, or when no backup password was ever set (the owner chose to keep none).
// Otherwise { go: false, reason } for the owner to decide.
export function backupOutcome({ run, error }) {
  if (error !== undefined) {
    const message = errorText(error);
    return message === NO_PASSWORD ? { go: true } : { go: false, reason: withoutStop(message) };
  }
  const places = (run?.written?.length ?? 0) + (run?.unchanged?.length ?? 0);
  if (places > 0) return { go: true };
  const failed = Array.isArray(run?.failed) ? run.failed : [];
  const reason = failed.length
    ? failed.map(([root, message]) => `${root}: ${withoutStop(message)}`).join('; ')
    : 'there was no place to write it';
  return { go: false, reason };
}

export function backupQuestion(reason) {
  return `The backup didn't work: ${reason}. Start the new year without a backup?`;
}
