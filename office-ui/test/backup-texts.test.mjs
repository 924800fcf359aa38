import assert from 'node:assert/strict';
import { test } from 'node:test';
import { backupRunToast, headerLines, placeLines, sizeText, startFailureHeading, statusPill } from '../backup-texts.js';

test('a destination pill shows a failure first, then the last time, then whether backups will start', () => {
  const cases = [
    { last: { at: '2026-03-14T09:30:05', error: 'Permission denied' }, password: true, pill: { kind: 'bad', text: 'Failed', title: 'Permission denied' } },
    { last: { at: '2026-03-14T09:30:05', error: null }, password: true, pill: { kind: 'ok', text: '14 Mar 2026, 09:30', title: '' } },
    { last: { at: null, error: null }, password: true, pill: { kind: 'muted', text: 'Soon', title: '' } },
    { last: { at: null, error: null }, password: false, pill: { kind: 'muted', text: 'Not yet', title: '' } },
  ];
  for (const { last, password, pill } of cases) assert.deepEqual(statusPill(last, password), pill);
});

test('the drive row of a chosen folder names it and says it may not leave the PC', () => {
  assert.deepEqual(placeLines('drive', null), {
    title: 'Google Drive',
    text: 'Copied to the cloud by Google Drive for Desktop, so it survives a broken or stolen PC.',
  });
  assert.deepEqual(placeLines('drive', 'D:\\Backups'), {
    title: 'Google Drive (chosen folder)',
    text: "A folder you chose. It's only off this PC if that folder syncs somewhere.",
  });
  // A chosen folder changes only the drive row.
  assert.equal(placeLines('thisPc', 'D:\\Backups').title, 'This PC');
  assert.equal(placeLines('penDrive', null).title, 'Pen drive');
});

test('sizes have two decimals below a megabyte and one from there on', () => {
  const cases = [
    [0, '0.00 MB'],
    [10_485, '0.01 MB'],
    [1_048_575, '1.00 MB'],
    [1_048_576, '1.0 MB'],
    [104_857_600, '100.0 MB'],
  ];
  for (const [bytes, text] of cases) assert.equal(sizeText(bytes), text, String(bytes));
});

test('the toast after backing up names the places that failed', () => {
  assert.deepEqual(backupRunToast({ written: ['/b'], unchanged: [], failed: [] }), { text: 'Backed up', kind: undefined });
  assert.deepEqual(backupRunToast({ written: [], unchanged: ['/a', '/b'], failed: [] }), { text: 'Backed up', kind: undefined });
  assert.deepEqual(
    backupRunToast({ written: [], unchanged: [], failed: [['E:\\', 'Read-only'], ['/b', 'Full']] }),
    { text: 'Backup failed on E:\\, /b', kind: 'bad' },
  );
});

test('a backup file is shown by its centre, or as a Quorva backup when it had none', () => {
  assert.deepEqual(headerLines({ centre: 'Bright <b>Future</b>', createdAt: '2026-12-09T16:05:09', schema: 2, size: 2_621_440 }), {
    name: 'Bright <b>Future</b>',
    made: 'Made 9 Dec 2026 at 16:05 · 2.5 MB of data',
  });
  assert.equal(headerLines({ centre: '', createdAt: '2026-12-09T16:05:09', size: 4096 }).name, 'Quorva backup');
});

test('a page that opens on a failed restore is headed as the restore, any other failure as the start', () => {
  const cases = [
    [{ kind: 'failed', message: 'The restored data couldn\'t be opened.', restoreFailed: true }, "The restore couldn't finish"],
    [{ kind: 'failed', message: 'database error: no such table: staff' }, "Quorva couldn't start"],
    ['invalid args `state` for command `app_info`', "Quorva couldn't start"],
  ];
  for (const [error, heading] of cases) assert.equal(startFailureHeading(error), heading);
});
