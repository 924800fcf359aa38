import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdir, readFile } from 'node:fs/promises';
import { posix } from 'node:path';

const root = new URL('../', import.meta.url);

// Every module of the interface and the modules it names in an import, static or dynamic (an import of
// a computed name is not seen).
async function importGraph() {
  const graph = new Map();
  for (const dir of ['', 'pages/']) {
    for (const name of (await readdir(new URL(dir, root))).filter((n) => n.endsWith('.js'))) {
      const text = await readFile(new URL(dir + name, root), 'utf8');
      const named = [...text.matchAll(/(?:\bfrom\s*|\bimport\s*\(\s*)'(\.{1,2}\/[^']+)'/g)].map((m) => m[1]);
      graph.set(dir + name, named.map((spec) => posix.normalize(posix.join(dir, spec))));
    }
  }
  return graph;
}

// The first circle of imports found, as the modules along it, or null.
function circleIn(graph) {
  const done = new Set();
  const path = [];
  const visit = (name) => {
    const at = path.indexOf(name);
    if (at >= 0) return [...path.slice(at), name];
    if (done.has(name)) return null;
    path.push(name);
    for (const next of graph.get(name) ?? []) {
      const circle = visit(next);
      if (circle) return circle;
    }
    path.pop();
    done.add(name);
    return null;
  };
  for (const name of graph.keys()) {
    const circle = visit(name);
    if (circle) return circle;
  }
  return null;
}

test('a circle of imports is found, a shared module is not one', () => {
  const shared = new Map([['a.js', ['lib.js', 'b.js']], ['b.js', ['lib.js']], ['lib.js', []]]);
  assert.equal(circleIn(shared), null);
  const circle = new Map([['a.js', ['lib.js']], ['lib.js', ['pages/b.js']], ['pages/b.js', ['lib.js']]]);
  assert.deepEqual(circleIn(circle), ['lib.js', 'pages/b.js', 'lib.js']);
});

// A module that imports one that imports it back runs against a half-initialised module.
test('the interface modules import one another without a circle', async () => {
  const graph = await importGraph();
  assert.ok(graph.get('pages/settings-fees.js').includes('pages/settings-new-year.js'), 'imports are read');
  assert.equal(circleIn(graph)?.join(' → ') ?? null, null);
});
