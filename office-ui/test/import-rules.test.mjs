import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  KINDS,
  cutoffOf,
  errText,
  importButton,
  importedToast,
  notice,
  rowMessages,
  templateToast,
} from '../import-rules.js';

const rows = (n, bad) => ({ rows: Array.from({ length: n }, (_, i) => ({ line: i + 2 })), bad });

test('the cards stand in the order a centre imports', () => {
  assert.deepEqual(KINDS.map((card) => card.kind), ['teachers', 'students', 'balances']);
});

test('the notice follows the number of rows, not the number of bad ones', () => {
  const cases = [
    [rows(3, 1), null, 'bad', '1 of 3 rows have problems.'],
    [rows(1, 1), null, 'bad', '1 of 1 row has problems.'],
    [rows(12, 12), null, 'bad', '12 of 12 rows have problems.'],
    [rows(1, 0), null, 'ok', 'All 1 row is ready to import.'],
    [rows(40, 0), null, 'ok', 'All 40 rows are ready to import.'],
  ];
  for (const [preview, cutoff, tone, bold] of cases) {
    const said = notice(preview, cutoff);
    assert.equal(said.tone, tone, bold);
    assert.equal(said.bold, bold);
  }
  assert.equal(
    notice(rows(2, 1), '2026-06-05').rest,
    ' Fix them in the file (the red cells), save it, and upload it again. Nothing is imported until every row is right.',
  );
  assert.equal(notice(rows(2, 0), '2026-06-05').rest, ' Cut-off date: 5 Jun 2026.');
  assert.equal(notice(rows(2, 0), null).rest, '');
});

test('the import button and the toast name one row in the singular', () => {
  assert.equal(importButton(rows(1, 0), 'teachers'), 'Import 1 teacher');
  assert.equal(importButton(rows(12, 0), 'students'), 'Import 12 students');
  assert.equal(importButton(rows(1, 0), 'opening balances'), 'Import 1 opening balance');
  assert.equal(importedToast('teachers', 1), 'Imported 1 teacher.');
  assert.equal(
    importedToast('students', 12),
    "Imported 12 students. If this year's fees were partly paid on paper, import opening balances next.",
  );
  assert.equal(
    importedToast('students', 1),
    "Imported 1 student. If this year's fees were partly paid on paper, import opening balances next.",
  );
  assert.equal(importedToast('balances', 3), 'Imported 3 opening balances.');
});

test('a row\'s problems: the whole row first, then by column, unknown keys alone', () => {
  const columns = [
    { key: 'name', title: 'Student name' },
    { key: 'class', title: 'Class' },
  ];
  const row = { errors: { class: 'Enter the class.', name: 'Enter the name.', row: 'database error: busy', zzz: 'odd' } };
  assert.deepEqual(rowMessages(row, columns), [
    { title: null, message: 'database error: busy' },
    { title: 'Student name', message: 'Enter the name.' },
    { title: 'Class', message: 'Enter the class.' },
    { title: null, message: 'odd' },
  ]);
  assert.deepEqual(rowMessages({ errors: {} }, columns), []);
});

test('error texts, saved paths and the cut-off field', () => {
  assert.equal(
    errText({ kind: 'invalid', problems: [['cutoff', 'Enter the cut-off date.'], ['x', 'Second.']] }),
    'Enter the cut-off date. Second.',
  );
  assert.equal(errText({ kind: 'failed', message: 'Only the owner can import data.' }), 'Only the owner can import data.');
  assert.equal(errText('invalid args'), 'invalid args');
  assert.equal(templateToast('C:\\Users\\Asha\\Downloads\\Quorva students template.xlsx'),
    'Template saved: Quorva students template.xlsx in Downloads');
  assert.equal(templateToast('/home/asha/Downloads/Quorva teachers template.xlsx'),
    'Template saved: Quorva teachers template.xlsx in Downloads');
  assert.equal(cutoffOf('2026-06-05'), '2026-06-05');
  assert.equal(cutoffOf(''), null);
  assert.equal(cutoffOf(undefined), null);
});
