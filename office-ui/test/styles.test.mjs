import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';

// An unclosed block swallows every rule after it into its condition, silently: a merge that drops a
// closing brace leaves the stylesheet valid but wrong at most window sizes.
test('every block of the stylesheet closes where it opened', async () => {
  const css = (await readFile(new URL('../styles.css', import.meta.url), 'utf8')).replace(/\/\*[\s\S]*?\*\//g, '');
  let depth = 0;
  css.split('\n').forEach((line, i) => {
    for (const ch of line.replace(/"[^"]*"|'[^']*'/g, '')) {
      if (ch === '{') depth += 1;
      if (ch === '}') depth -= 1;
      assert.ok(depth >= 0, `a "}" with nothing open near line ${i + 1}`);
    }
  });
  assert.equal(depth, 0, 'a block is left open');
});
