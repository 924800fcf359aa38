// The texts of the Backups tab and the restore dialog, kept free of the DOM so that node can test them.

import { date } from './format.js';

const MB = 1048576;

export const PLACES = {
  drive: {
    title: 'Google Drive',
    text: 'Copied to the cloud by Google Drive for Desktop, so it survives a broken or stolen PC.',
  },
  penDrive: {
    title: 'Pen drive',
    text: 'Backed up as soon as it is plugged in, then every hour. Keep it somewhere other than the centre.',
  },
  thisPc: { title: 'This PC', text: "For undoing mistakes. It doesn't help if this PC breaks." },
};

const CHOSEN_TEXT = "A folder you chose. It's only off this PC if that folder syncs somewhere.";

// The title and description of a destination's row; the drive row of a chosen folder says so.
export function placeLines(place, chosenFolder) {
  const lines = PLACES[place] ?? PLACES.thisPc;
  if (place === 'drive' && chosenFolder) return { title: `${lines.title} (chosen folder)`, text: CHOSEN_TEXT };
  return lines;
}

// "2026-03-14T09:30:05" → "14 Mar 2026, 09:30".
export function momentText(at) {
  return `${date(String(at).slice(0, 10))}, ${String(at).slice(11, 16)}`;
}

// The status pill of a destination: its class, text and tooltip.
export function statusPill(last, hasPassword) {
  if (last?.error) return { kind: 'bad', text: 'Failed', title: last.error };
  if (last?.at) return { kind: 'ok', text: momentText(last.at), title: '' };
  return { kind: 'muted', text: hasPassword ? 'Soon' : 'Not yet', title: '' };
}

// The toast after "Back up now": which places failed, else that it worked.
export function backupRunToast(run) {
  const failed = run?.failed ?? [];
  if (failed.length) return { text: `Backup failed on ${failed.map(([root]) => root).join(', ')}`, kind: 'bad' };
  return { text: 'Backed up', kind: undefined };
}

// A backup's size in megabytes: two decimals below one megabyte, one from there on.
export function sizeText(bytes) {
  const size = Number(bytes) || 0;
  return `${(size / MB).toFixed(size < MB ? 2 : 1)} MB`;
}

// What the restore dialog says about a chosen file.
export function headerLines(header) {
  const at = String(header?.createdAt ?? '');
  return {
    name: header?.centre || 'Quorva backup',
    made: `Made ${date(at.slice(0, 10))} at ${at.slice(11, 16)} · ${sizeText(header?.size)} of data`,
  };
}

// The heading of a restore that couldn't finish.
export const RESTORE_STOPPED = "The restore couldn't finish";

// The heading of the page shown when the office can't open: a restore that left no data open is named
// as such also after a reload, since Quorva did start.
export function startFailureHeading(error) {
  return error?.restoreFailed ? RESTORE_STOPPED : "Quorva couldn't start";
}
