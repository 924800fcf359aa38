import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spotPlaces } from '../focus-rules.js';

const node = (tag, attrs = {}) => ({ tag, attrs });
const at = (selector) => ({ selector, inside: false });
const inside = (selector) => ({ selector, inside: true });

// The Fees screen's search box and a student's row in its long list, with a row's buttons.
const FEES_SEARCH = [node('div'), node('input', { name: 'search', type: 'search' })];
const FEE_ROW = [node('div'), node('table'), node('tbody'), node('tr', { 'data-i': '5', 'data-student': '17' }), node('td')];

test('an element is looked for again by what it stands for, then by where it stood', () => {
  const cases = [
    [
      'a tab, by its key alone',
      [node('nav', { role: 'tablist' }), node('a', { href: '#settings', role: 'tab', 'data-tab': 'holidays' })],
      null,
      [at('a[data-tab="holidays"]')],
    ],
    [
      "a row's button: the same student's, that student's row (drawn where it is now), the row now at its place, the search box",
      [...FEE_ROW, node('span'), node('button', { type: 'button', 'data-act': 'pay' })],
      FEES_SEARCH,
      [
        at('tr[data-student="17"] button[data-act="pay"]'),
        inside('tr[data-student="17"]'),
        { seek: { name: 'data-student', value: '17' } },
        at('tr[data-student="17"] button[data-act="pay"]'),
        inside('tr[data-student="17"]'),
        at('tr[data-i="5"] button[data-act="pay"]'),
        inside('tr[data-i="5"]'),
        at('input[name="search"]'),
      ],
    ],
    [
      'a row that is itself the tab stop',
      [node('tbody'), node('tr', { 'data-i': '40', 'data-id': '9', tabindex: '0' })],
      null,
      [at('tr[data-id="9"]'), { seek: { name: 'data-id', value: '9' } }, at('tr[data-id="9"]'), inside('tr[data-i="40"]')],
    ],
    [
      'a row that names nothing: its place alone',
      [node('tbody'), node('tr', { 'data-i': '3' })],
      null,
      [inside('tr[data-i="3"]')],
    ],
    [
      'one of several choices of a name, by its value',
      [node('div', { 'data-f': 'mode' }), node('label'), node('input', { type: 'radio', name: 'mode', value: 'upi' })],
      null,
      [at('div[data-f="mode"] input[name="mode"][value="upi"]'), inside('div[data-f="mode"]')],
    ],
    ['a typed value is no name', [node('input', { type: 'text', value: 'Anu' })], null, []],
    ['a button that names nothing, in a form that names nothing', [node('form'), node('button', { type: 'submit' })], null, []],
  ];
  for (const [name, chain, lead, expected] of cases) assert.deepEqual(spotPlaces(chain, lead), expected, name);
});

test('a name with quotes or a backslash makes a selector that still reads as one value', () => {
  const [place] = spotPlaces([node('button', { 'data-key': 'say "hi" \\ bye' })]);
  assert.equal(place.selector, 'button[data-key="say \\"hi\\" \\\\ bye"]');
});
