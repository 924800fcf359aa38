import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  money, date, time, phone, days, split, toWhole, blankToNull, errorText,
  problemTarget, errorBoxText, typedToIso, isoToTyped, photoFileProblem, centredSquare, numbersKept,
} from '../format.js';

function table(fn, cases) {
  for (const [input, expected] of cases) {
    assert.deepEqual(fn(...input), expected, `${fn.name}(${input.map((v) => JSON.stringify(v)).join(', ')})`);
  }
}

test('money groups digits the Indian way and puts the minus after the rupee sign', () => {
  table(money, [
    [[null], '₹0'],
    [[undefined], '₹0'],
    [[0], '₹0'],
    [[999], '₹999'],
    [[1000], '₹1,000'],
    [[100000], '₹1,00,000'],
    [[1234567], '₹12,34,567'],
    [[-500], '₹-500'],
    [[-1234567], '₹-12,34,567'],
  ]);
});

test('date shows day, short month and year, or no year when short', () => {
  table(date, [
    [['2026-12-09'], '9 Dec 2026'],
    [['2026-12-09', true], '9 Dec'],
    [['2027-01-31'], '31 Jan 2027'],
    [['2026-06-15', true], '15 Jun'],
    [[''], ''],
    [[null], ''],
    [[undefined, true], ''],
  ]);
});

test('time uses the 12-hour clock', () => {
  table(time, [
    [['00:00'], '12:00 AM'],
    [['00:05'], '12:05 AM'],
    [['09:30'], '9:30 AM'],
    [['11:59'], '11:59 AM'],
    [['12:30'], '12:30 PM'],
    [['16:00'], '4:00 PM'],
    [['23:05'], '11:05 PM'],
    [[''], ''],
    [[null], ''],
  ]);
});

test('phone splits exactly ten characters into two groups of five', () => {
  table(phone, [
    [['9847012345'], '98470 12345'],
    [['984701234'], '984701234'],
    [['+919847012345'], '+919847012345'],
    [['98470 12345'], '98470 12345'],
    [[''], ''],
    [[null], ''],
    [[undefined], ''],
  ]);
});

test('numbersKept joins a number to the word before it and leaves other spaces', () => {
  table(numbersKept, [
    [['Annexe, Second Floor, Room 204'], 'Annexe, Second Floor, Room\u00a0204'],
    [['Block 2 Lab 3B'], 'Block\u00a02 Lab\u00a03B'],
    [['Main Block, Second Floor'], 'Main Block, Second Floor'],
    [['204 East'], '204 East'],
    [[null], ''],
  ]);
});

test('days names weekday ranges and otherwise keeps the list order', () => {
  table(days, [
    [[[1, 2, 3, 4, 5]], 'Mon – Fri'],
    [[[5, 4, 3, 2, 1]], 'Mon – Fri'],
    [[[1, 2, 3, 4, 5, 6]], 'Mon – Sat'],
    [[[6, 1, 2, 3, 4, 5]], 'Mon – Sat'],
    [[[1, 3, 5]], 'Mon, Wed, Fri'],
    [[[3, 1]], 'Wed, Mon'],
    [[[0]], 'Sun'],
    [[[0, 1, 2, 3, 4, 5]], 'Sun, Mon, Tue, Wed, Thu, Fri'],
    [[[1, 2, 3, 4]], 'Mon, Tue, Wed, Thu'],
    [[[]], ''],
  ]);
});

const parts = (...percents) => percents.map((percent, i) => ({ due: `2026-0${i + 1}-10`, percent }));
const amounts = (fee, percents) => split(fee, parts(...percents)).map((p) => p.amount);

test('split rounds every part but the last to whole hundreds, the last takes the rest', () => {
  const cases = [
    [10000, [33.33, 33.33, 33.34], [3300, 3300, 3400]],
    [1250, [50, 50], [600, 650]],
    [10000, [40, 40, 20], [4000, 4000, 2000]],
    [12000, [40, 30, 30], [4800, 3600, 3600]],
    [12345, [25, 25, 25, 25], [3100, 3100, 3100, 3045]],
    [250, [60, 35, 5], [200, 50, 0]], // a half rounds up, then the cap at what is left
    [1000, [5, 95], [100, 900]],
    [0, [40, 40, 20], [0, 0, 0]],
    [7777, [100], [7777]],
    [-500, [50, 50], [0, 0]], // never below 0
  ];
  for (const [fee, percents, expected] of cases) {
    assert.deepEqual(amounts(fee, percents), expected, `split(${fee}, ${percents})`);
  }
});

test('split keeps each due date with its amount and handles an empty plan', () => {
  assert.deepEqual(split(12000, parts(50, 50)), [
    { due: '2026-01-10', amount: 6000 },
    { due: '2026-02-10', amount: 6000 },
  ]);
  assert.deepEqual(split(12000, []), []);
});

test('toWhole reads typed money as a whole number', () => {
  table(toWhole, [
    [['12,000'], 12000],
    [['₹ 1,00,000'], 100000],
    [[' 250 '], 250],
    [['2.5'], 3],
    [['-2.5'], -2], // halves upward
    [['12.4'], 12],
    [[''], 0],
    [['   '], 0],
    [['abc'], 0],
    [[null], 0],
    [[undefined], 0],
  ]);
});

test('blankToNull trims and treats blank as missing', () => {
  table(blankToNull, [
    [['  Anu  '], 'Anu'],
    [['   '], null],
    [[''], null],
    [[null], null],
  ]);
});

test('errorText prefers the message and falls back to the error itself', () => {
  table(errorText, [
    [[new Error('Disk full')], 'Disk full'],
    [[{ kind: 'failed', message: 'That plan no longer exists.' }], 'That plan no longer exists.'],
    [['Unknown command: nope'], 'Unknown command: nope'],
  ]);
});

test('problemTarget picks the field, then its part before the dot, then nothing', () => {
  const marked = (names) => (field) => names.includes(field);
  table(problemTarget, [
    [['name', marked(['name'])], 'name'],
    [['parts.2', marked(['parts', 'parts.2'])], 'parts.2'],
    [['parts.2', marked(['parts'])], 'parts'],
    [['parts.2', marked([])], null],
    [['phone', marked(['name'])], null],
    [['parts', marked(['name'])], null],
  ]);
});

test('errorBoxText joins messages into one paragraph unless the box was hidden or empty', () => {
  table(errorBoxText, [
    [['', false, 'First.'], 'First.'],
    [['Old text.', true, 'New.'], 'New.'],
    [['First.', false, 'Second.'], 'First. Second.'],
  ]);
});

test('typedToIso accepts D/M/YYYY with /, . or - and only real calendar dates', () => {
  table(typedToIso, [
    [['09/12/2026'], '2026-12-09'],
    [['9/12/2026'], '2026-12-09'],
    [['1-2-2026'], '2026-02-01'],
    [['01.02.2026'], '2026-02-01'],
    [['  1/2/2026 '], '2026-02-01'],
    [['29/02/2028'], '2028-02-29'],
    [['29/02/2000'], '2000-02-29'],
    [['31/04/2026'], ''],
    [['29/02/2025'], ''],
    [['29/02/2100'], ''],
    [['0/1/2026'], ''],
    [['1/13/2026'], ''],
    [['1/2/26'], ''],
    [['123/1/2026'], ''],
    [['1//2026'], ''],
    [['2026-02-01'], ''],
    [['1 2 2026'], ''],
    [[''], ''],
  ]);
});

test('isoToTyped shows a stored date as DD/MM/YYYY', () => {
  table(isoToTyped, [
    [['2026-02-01'], '01/02/2026'],
    [[''], ''],
  ]);
});

test('photo files must be pictures of at most 15 MB', () => {
  const MB = 1024 * 1024;
  table(photoFileProblem, [
    [[{ type: 'image/jpeg', size: 2 * MB }], null],
    [[{ type: 'image/png', size: 15 * MB }], null],
    [[{ type: 'image/png', size: 15 * MB + 1 }], 'That picture is over 15 MB.'],
    [[{ type: 'application/pdf', size: 10 }], 'Choose a picture file.'],
    [[{ type: '', size: 10 }], 'Choose a picture file.'],
  ]);
});

test('centredSquare takes the largest square from the middle', () => {
  table(centredSquare, [
    [[4000, 3000], { x: 500, y: 0, side: 3000 }],
    [[300, 500], { x: 0, y: 100, side: 300 }],
    [[240, 240], { x: 0, y: 0, side: 240 }],
  ]);
});
