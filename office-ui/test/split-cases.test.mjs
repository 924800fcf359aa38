// The core's instalment rule and this interface's copy must give the same amounts; the table of
// cases is shared with the core's tests.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { split } from '../format.js';

const CASES = new URL('../../tests/data/split_cases.json', import.meta.url);

test('split gives the amounts of the shared table', (t) => {
  if (!existsSync(CASES)) {
    t.skip('tests/data/split_cases.json is not there yet');
    return;
  }
  const cases = JSON.parse(readFileSync(CASES, 'utf8'));
  assert.ok(cases.length > 0, 'the shared table has cases');
  for (const { fee, percents, amounts } of cases) {
    const parts = percents.map((percent, i) => ({ due: `due-${i}`, percent }));
    const shown = split(fee, parts);
    assert.deepEqual(shown.map((p) => p.amount), amounts, `split(${fee}, [${percents}])`);
    assert.deepEqual(shown.map((p) => p.due), parts.map((p) => p.due));
  }
});
