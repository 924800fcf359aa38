import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  ACCENTS, newDraft, previewTexts, chosenSwatch, accentFromPicker, pickerValue, logoRefusal, logoSize,
} from '../centre-draft.js';

test('a new draft starts empty and takes over the profile it is given', () => {
  assert.deepEqual(newDraft(null), { name: '', address: '', phone: '', accent: '#3D3BF3', logo: null });
  const centre = { name: 'Bright', address: 'MG Road', phone: '0471 2345678', accent: '#0F766E', logo: 'data:image/png;base64,AA' };
  assert.deepEqual(newDraft(centre), centre);
  assert.equal(newDraft({ name: 'Bright', logo: null }).accent, '#3D3BF3');
});

test('the preview texts of a draft', () => {
  const cases = [
    { draft: { name: '', address: '', phone: '' }, name: "Your centre's name", addr: 'Address and phone' },
    { draft: { name: '  Bright  ', address: ' ', phone: '  ' }, name: 'Bright', addr: 'Address and phone' },
    { draft: { name: 'Bright', address: ' MG Road\nKochi ', phone: ' 98765 43210 ' }, name: 'Bright', addr: 'MG Road\nKochi\n98765 43210' },
    { draft: { name: 'Bright', address: '', phone: '98765 43210' }, name: 'Bright', addr: '98765 43210' },
    { draft: { name: 'Bright', address: 'MG Road', phone: '' }, name: 'Bright', addr: 'MG Road' },
  ];
  for (const { draft, name, addr } of cases) {
    assert.deepEqual(previewTexts(draft), { name, addr }, JSON.stringify(draft));
  }
});

test('a colour typed in lower case marks its swatch and is kept in upper case', () => {
  const accent = accentFromPicker('#0f766e');
  assert.equal(accent, '#0F766E');
  assert.equal(chosenSwatch(accent), '#0F766E');
  assert.equal(pickerValue(accent), '#0f766e');
  assert.equal(chosenSwatch('#123456'), null);
  assert.deepEqual(ACCENTS.map(chosenSwatch), ACCENTS);
});

test('a logo is made smaller, never larger', () => {
  const cases = [
    [1024, 512, 256, 128],
    [512, 1024, 128, 256],
    [100, 50, 100, 50],
    [256, 256, 256, 256],
    [300, 200, 256, 171],
    [0, 0, 256, 256],
    [0, 512, 128, 256],
    [5000, 1, 256, 1],
  ];
  for (const [w, h, width, height] of cases) {
    assert.deepEqual(logoSize(w, h), { width, height }, `${w}x${h}`);
  }
});

test('files that cannot become a logo are refused before loading', () => {
  const MB = 1024 * 1024;
  const cases = [
    [{ type: 'image/gif', size: 1000 }, 'Choose a PNG or JPEG picture.'],
    [{ type: '', size: 1000 }, 'Choose a PNG or JPEG picture.'],
    [{ type: 'image/jpeg', size: 9 * MB }, 'That picture is over 8 MB. Choose a smaller one.'],
    [{ type: 'image/png', size: 8 * MB }, null],
    [{ type: 'image/webp', size: 1000 }, null],
    [{ type: 'image/svg+xml', size: 1000 }, null],
  ];
  for (const [file, refusal] of cases) assert.equal(logoRefusal(file), refusal, JSON.stringify(file));
});
