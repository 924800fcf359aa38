import { test } from 'node:test';
import assert from 'node:assert/strict';
import { blankSheetHtml } from '../blank-sheet.js';

const HOSTILE = `<img src=x onerror="alert('x')">`;
const ESCAPED = '&lt;img src=x onerror=&quot;alert(&#39;x&#39;)&quot;&gt;';

const row = { code: 'M10', name: 'Class 10 Maths', days: [1, 4], startTime: '16:00', endTime: '17:00', room: 'Room 2', teacherName: HOSTILE };
const sheet = {
  students: [
    { id: 1, name: 'Anu Thomas', left: false },
    { id: 2, name: 'Gone Student', left: true },
    { id: 3, name: HOSTILE, left: false },
  ],
};
const count = (html, pattern) => (html.match(pattern) ?? []).length;

test('a blank sheet: the students still in the batch, three blank rows, the signature row, eight date columns', () => {
  const html = blankSheetHtml(row, sheet, { name: 'Bright Future' });
  assert.equal(count(html, /<th class="date">Date<div class="blank-line">____<\/div><\/th>/g), 8);
  assert.equal(count(html, /<tr class="blank">/g), 3);
  assert.equal(count(html, /<tr class="sign"><td><\/td><td>Teacher's signature<\/td>/g), 1);
  assert.ok(!html.includes('Gone Student'));
  assert.ok(html.includes('<td class="no">1</td><td>Anu Thomas</td>'));
  assert.ok(html.includes(`<td class="no">2</td><td>${ESCAPED}</td>`));
  // every row, the signature's too, ends in eight empty date cells
  const rows = html.split('<tbody>')[1].split('</tbody>')[0].split('</tr>').filter((r) => r.includes('<tr'));
  assert.equal(rows.length, 2 + 3 + 1);
  for (const r of rows) assert.ok(r.endsWith('<td></td>'.repeat(8)), r);
  assert.ok(html.includes('Mon, Thu · 4:00 PM – 5:00 PM · Room 2'));
  assert.ok(html.includes(`Teacher: ${ESCAPED}`));
  assert.ok(!html.includes('<img'), 'names are text, never markup');
});

test('the centre’s name on a blank sheet is text, and a centre not set up leaves it empty', () => {
  assert.ok(blankSheetHtml(row, sheet, { name: HOSTILE }).includes(`<b>${ESCAPED}</b>`));
  assert.ok(blankSheetHtml(row, sheet, null).includes('<b></b>'));
});
