import { test } from 'node:test';
import assert from 'node:assert/strict';
import { roleLine, firstName } from '../signin-labels.js';

test('the line under a name on the sign-in list', () => {
  const cases = [
    { person: { role: 'owner', jobTitle: 'Owner' }, line: 'Owner' },
    { person: { role: 'owner', jobTitle: 'Principal' }, line: 'Principal · Owner' },
    { person: { role: 'owner', jobTitle: null }, line: 'Owner' },
    { person: { role: 'owner', jobTitle: '' }, line: 'Owner' },
    { person: { role: 'office', jobTitle: null }, line: 'Office staff' },
    { person: { role: 'office', jobTitle: '  ' }, line: 'Office staff' },
    { person: { role: 'office', jobTitle: 'Accountant' }, line: 'Accountant' },
  ];
  for (const { person, line } of cases) {
    assert.equal(roleLine(person), line, JSON.stringify(person));
  }
});

test('the first name for "Not {first}?"', () => {
  const cases = [
    ['Asha Menon', 'Asha'],
    ['Asha K Menon', 'Asha'],
    ['Ravi', 'Ravi'],
    ['<b>Raj</b> Kumar', '<b>Raj</b>'],
    ['', ''],
  ];
  for (const [name, first] of cases) assert.equal(firstName(name), first, name);
});
