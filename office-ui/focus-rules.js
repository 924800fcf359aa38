// Where the focus goes when the element that had it is drawn again: to its like in the new drawing,
// found by the attributes that say what an element stands for (a tab, a student, an action), since
// the element itself is gone. No DOM here, so node can test it.

// Attributes whose values say what an element is for, and stay the same when it is drawn again.
const NAMING = [
  'data-tab',
  'data-act',
  'data-id',
  'data-student',
  'data-batch',
  'data-date',
  'data-wa',
  'data-receipt',
  'data-cancel',
  'data-device',
  'data-approve',
  'data-edit',
  'data-remove',
  'data-month',
  'data-key',
  'data-route',
  'data-f',
  'name',
];
// A long list marks each row with its item's place in the list (long-list.js).
const PLACE = 'data-i';
// Choices that share a name are told apart by their values.
const CHECKABLE = new Set(['radio', 'checkbox']);

// Every attribute the rules below read, for the page to copy from an element.
export const READ = [...NAMING, PLACE, 'type', 'value'];

const quoted = (value) => `"${String(value).replace(/["\\]/g, '\\$&').replace(/\n/g, '\\a ')}"`;

function namesOf({ tag, attrs }) {
  const names = NAMING.filter((name) => attrs[name] != null);
  if (tag === 'input' && CHECKABLE.has(attrs.type) && attrs.value != null && names.length) names.push('value');
  return names;
}

const selectorOf = (node, names) => node.tag + names.map((name) => `[${name}=${quoted(node.attrs[name])}]`).join('');

// The named nodes of a chain, outermost first, as one selector; empty when none is named.
const pathOf = (chain) =>
  chain
    .map((node) => [node, namesOf(node)])
    .filter(([, names]) => names.length)
    .map(([node, names]) => selectorOf(node, names))
    .join(' ');

const lastIndex = (chain, wanted) => chain.reduce((found, node, i) => (wanted(node) ? i : found), -1);

// The places to look, best first, for an element described by its chain (its ancestors, outermost
// first, then itself; each { tag, attrs }) and, when it stands in a table, by the chain of the tab
// stop before that table (`lead`). Each place is a selector and whether the focus goes to the match
// itself or to the first tab stop inside it:
// 1. the element by its names and its named ancestors' (the Take payment button of that student);
// 2. its nearest named ancestor (that student's row, once the button has gone);
// then, for a row of a long list that names its item, a step that draws that item's row wherever
// the list now holds it ({ seek: { name, value } }), and 1 and 2 again;
// 3. what now stands at its row's place in the list (the same button, else the row's first stop);
// 4. the lead (the search box above a list that no longer holds the row).
export function spotPlaces(chain, lead = null) {
  const own = [];
  const self = chain.at(-1);
  const selfNames = self ? namesOf(self) : [];
  if (selfNames.length) own.push({ selector: pathOf(chain), inside: false });
  const named = lastIndex(chain.slice(0, -1), (node) => namesOf(node).length > 0);
  if (named >= 0) own.push({ selector: pathOf(chain.slice(0, named + 1)), inside: true });
  const places = [...own];
  const placed = lastIndex(chain, (node) => node.attrs[PLACE] != null);
  if (placed >= 0) {
    const row = chain[placed];
    const [rowName] = namesOf(row);
    if (rowName && own.length) places.push({ seek: { name: rowName, value: row.attrs[rowName] } }, ...own);
    const at = [pathOf(chain.slice(0, placed)), `${row.tag}[${PLACE}=${quoted(row.attrs[PLACE])}]`].filter(Boolean).join(' ');
    if (placed < chain.length - 1 && selfNames.length) places.push({ selector: `${at} ${selectorOf(self, selfNames)}`, inside: false });
    places.push({ selector: at, inside: true });
  }
  if (lead) places.push(...spotPlaces(lead));
  return places;
}

// The content view once a screen is drawn in it whole. It is busy while a screen draws into it, and
// until then holds the screen left.
export const SETTLED_VIEW = '#view:not([aria-busy])';

// Where the focus lands when an action hides the element that had it, or takes it away with its
// screen (a screen shown in place of another, the phone alert gone once Staff opens): in the area of
// the page that shows, the first of its places found.
export const LANDINGS = [
  { area: '#gate', places: ['.person', 'h2'] },
  { area: '#shell', places: [`${SETTLED_VIEW} h1`, SETTLED_VIEW] },
  { area: '#setup', places: ['h1'] },
];
