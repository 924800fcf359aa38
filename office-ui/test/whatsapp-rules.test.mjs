import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  markOf,
  openInput,
  openedMap,
  preview,
  sampleFill,
  sentTitle,
  spokenLabel,
  templatesOf,
  waButtons,
  waClock,
  waKey,
} from '../whatsapp-rules.js';

const HOSTILE = `<img src=x onerror="alert('x')">`;

// A button's dataset as the browser reads it back from waButtons' attributes.
function dataOf(html) {
  const data = {};
  for (const [, name, value] of html.matchAll(/ data-([a-z]+)="([^"]*)"/g)) data[name === 'wa' ? 'wa' : name] = value;
  return data;
}

test('an absence button carries its student, batch, date and language; a fee button only its student', () => {
  const absent = waButtons('absent', { id: 17, msgLang: 'en', parentName: 'Suma' }, { batchId: 4, date: '2026-12-09' });
  assert.deepEqual(dataOf(absent), { wa: 'absent', student: '17', batch: '4', date: '2026-12-09', lang: 'en' });
  assert.match(absent, /title="Opens WhatsApp with the message typed for Suma"/);
  assert.match(absent, /<span class="wa-t">WhatsApp<\/span><span class="wa-lang"><\/span>/);
  const fee = waButtons('fee', { studentId: 9, id: 300, msgLang: null, parentName: null }, {});
  assert.deepEqual(dataOf(fee), { wa: 'fee', student: '9', lang: '' });
  assert.match(fee, /for the parent"/);
  assert.match(fee, /<span class="wa-t">Remind<\/span>/);
});

test('a parent’s name with markup stays text in the button’s title', () => {
  const html = waButtons('absent', { id: 1, parentName: HOSTILE }, { batchId: 2, date: '2026-12-09' });
  assert.ok(!html.includes('<img'));
  assert.ok(html.includes('&lt;img src=x onerror=&quot;alert(&#39;x&#39;)&quot;&gt;'));
});

test('keys: an absence by student and batch, a fee by student alone', () => {
  assert.equal(waKey('absent', 17, 4), 'absent:17:4');
  assert.equal(waKey('fee', 17, 4), 'fee:17:');
  assert.equal(waKey('fee', 17, null), 'fee:17:');
});

test('the newest opening marks a button; an absence only for its own class date', () => {
  const opened = openedMap([
    { kind: 'fee', studentId: 17, batchId: null, date: null, at: '2026-12-01T09:00:00', by: 'Ravi' },
    { kind: 'fee', studentId: 17, batchId: null, date: null, at: '2026-12-08T16:12:00', by: 'Asha' },
    { kind: 'absent', studentId: 17, batchId: 4, date: '2026-12-08', at: '2026-12-08T18:00:00', by: null },
    { kind: 'absent', studentId: 18, batchId: 4, date: '2026-12-09', at: '2026-12-09T17:05:00', by: 'Asha' },
  ]);
  assert.equal(markOf({ wa: 'fee', student: '17' }, opened).by, 'Asha');
  assert.equal(markOf({ wa: 'absent', student: '17', batch: '4', date: '2026-12-09' }, opened), null);
  assert.equal(markOf({ wa: 'absent', student: '18', batch: '4', date: '2026-12-09' }, opened).at, '2026-12-09T17:05:00');
  assert.equal(markOf({ wa: 'absent', student: '18', batch: '5', date: '2026-12-09' }, opened), null);
  assert.equal(markOf({ wa: 'fee', student: '18' }, opened), null);
});

test('a marked button’s clock, title and spoken label', () => {
  const zone = process.env.TZ;
  try {
    // The stamp is local time already: the clock reads the same in any zone the PC is set to.
    for (const tz of ['Asia/Kolkata', 'UTC']) {
      process.env.TZ = tz;
      assert.equal(waClock('2026-12-09T16:12:40'), '4:12 PM', tz);
      assert.equal(waClock('2026-12-09T00:05:00'), '12:05 AM', tz);
      assert.equal(waClock('2026-12-09T12:00:59'), '12:00 PM', tz);
    }
  } finally {
    if (zone === undefined) delete process.env.TZ;
    else process.env.TZ = zone;
  }
  assert.equal(sentTitle('2026-12-09T16:12:40', 'Asha'), 'Opened in WhatsApp at 4:12 PM by Asha. Click to open it again.');
  assert.equal(sentTitle('2026-12-09T16:12:40', null), 'Opened in WhatsApp at 4:12 PM. Click to open it again.');
  assert.equal(spokenLabel('Remind', 'en'), 'Remind in English');
});

test('a click sends numbers for the student and batch, and null for what the button lacks', () => {
  assert.deepEqual(openInput({ wa: 'absent', student: '17', batch: '4', date: '2026-12-09', lang: 'hi' }), {
    kind: 'absent',
    studentId: 17,
    batchId: 4,
    date: '2026-12-09',
  });
  assert.deepEqual(openInput({ wa: 'fee', student: '9', lang: '' }), { kind: 'fee', studentId: 9, batchId: null, date: null });
});

test('the preview fills the nine names once and leaves other braces as typed', () => {
  const fill = sampleFill('');
  assert.equal(fill.centre, 'Your centre');
  assert.equal(sampleFill('Bright Future').centre, 'Bright Future');
  assert.equal(preview('Dear {parent}, {student} at {time} – {centre}', fill), 'Dear Lakshmi Nair, Arjun Nair at 4:00 PM – Your centre');
  assert.equal(preview('{foo} {Parent} {} {amount', fill), '{foo} {Parent} {} {amount');
  assert.equal(preview('{{due}} {constructor} {toString}', fill), '{5 Dec 2026} {constructor} {toString}');
  // A sample holding a fill-in is not filled again.
  assert.equal(preview('{parent} {student}', { ...fill, parent: '{student}' }), '{student} Arjun Nair');
  assert.equal(preview(`</textarea><img src=x onerror="alert(1)"> {batch}\n`, fill), '</textarea><img src=x onerror="alert(1)"> Class 10 · Maths\n');
});

test('the form’s six boxes become templates in the order drawn', () => {
  const bodies = templatesOf((name) => `body of ${name}`);
  assert.deepEqual(
    bodies.map((t) => `${t.kind}.${t.lang}`),
    ['absent.ml', 'absent.en', 'absent.hi', 'fee.ml', 'fee.en', 'fee.hi'],
  );
  assert.deepEqual(bodies[4], { kind: 'fee', lang: 'en', body: 'body of fee.en' });
});
