// Pure display formats and form rules, kept free of the DOM so that node can test them.

// Today's local date as "YYYY-MM-DD".
export function todayIso(now = new Date()) {
  const two = n => String(n).padStart(2, '0');
  return `${now.getFullYear()}-${two(now.getMonth() + 1)}-${two(now.getDate())}`;
}

export const DAYS = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'];
export const DAYS_LONG = ['Sunday', 'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday'];
export const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
export const LANGS = { ml: 'Malayalam', en: 'English', hi: 'Hindi' };
export const STATUS = {
  upcoming: '<span class="pill warn">Starts later</span>',
  running: '<span class="pill ok">Running</span>',
  ended: '<span class="pill muted">Ended</span>',
};

const RUPEES = new Intl.NumberFormat('en-IN');

export function money(amount) {
  return '₹' + RUPEES.format(amount ?? 0);
}

export function date(iso, short) {
  if (!iso) return '';
  const [year, month, day] = String(iso).split('-').map(Number);
  const dayMonth = `${day} ${MONTHS[month - 1]}`;
  return short ? dayMonth : `${dayMonth} ${year}`;
}

export function time(hhmm) {
  if (!hhmm) return '';
  const [hour, minute] = String(hhmm).split(':').map(Number);
  const clockHour = hour % 12 || 12;
  return `${clockHour}:${String(minute).padStart(2, '0')} ${hour < 12 ? 'AM' : 'PM'}`;
}

// A number stays on the line of the word before it (Room 204, Block 2): the space between them
// becomes a no-break space.
export function numbersKept(text) {
  return String(text ?? '').replace(/ (?=\d)/g, '\u00a0');
}

export function phone(number) {
  const text = number == null ? '' : String(number);
  return text.length === 10 ? `${text.slice(0, 5)} ${text.slice(5)}` : text;
}

const WEEK_RANGES = [
  { days: [1, 2, 3, 4, 5], text: 'Mon – Fri' },
  { days: [1, 2, 3, 4, 5, 6], text: 'Mon – Sat' },
];

export function days(list) {
  const sorted = [...list].map(Number).sort((a, b) => a - b);
  const range = WEEK_RANGES.find((r) => r.days.join() === sorted.join());
  return range ? range.text : list.map((d) => DAYS[d]).join(', ');
}

// The interface's copy of the instalment rule: every part but the last gets its share rounded
// to whole hundreds, the last takes what is left, so the amounts add up to the fee.
export function split(fee, parts) {
  let left = fee;
  return parts.map((part, i) => {
    const share = i === parts.length - 1 ? left : Math.round((fee * part.percent) / 100 / 100) * 100;
    const capped = Math.min(share, left);
    const amount = capped > 0 ? capped : 0;
    left -= amount;
    return { due: part.due, amount };
  });
}

// Commas, spaces and the rupee sign are what people type into money boxes.
export function toWhole(value) {
  const text = String(value ?? '').replace(/[,\s₹]/g, '');
  if (text === '') return 0;
  const number = Math.round(Number(text));
  return Number.isNaN(number) ? 0 : number;
}

export function blankToNull(value) {
  const text = String(value ?? '').trim();
  return text === '' ? null : text;
}

export function errorText(error) {
  return String(error?.message ?? error);
}

// Where a problem of an invalid AppError goes: its own field, else the part before the first
// dot (parts.2 falls back to parts), else null for the form's error box.
export function problemTarget(field, isMarked) {
  if (isMarked(field)) return field;
  const head = String(field).split('.')[0];
  return head !== field && isMarked(head) ? head : null;
}

// Several messages without a place read as one paragraph.
export function errorBoxText(current, hidden, message) {
  return hidden || !current ? message : `${current} ${message}`;
}

const TYPED_DATE = /^(\d{1,2})[/.-](\d{1,2})[/.-](\d{4})$/;

function daysInMonth(year, month) {
  const leap = (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0;
  return [31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31][month - 1];
}

const two = (n) => String(n).padStart(2, '0');

// "9/12/2026" → "2026-12-09"; anything that is not a real calendar date → "".
export function typedToIso(text) {
  const match = TYPED_DATE.exec(String(text ?? '').trim());
  if (!match) return '';
  const [day, month, year] = match.slice(1).map(Number);
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return '';
  return `${match[3]}-${two(month)}-${two(day)}`;
}

export function isoToTyped(iso) {
  if (!iso) return '';
  const [year, month, day] = String(iso).split('-');
  return `${day}/${month}/${year}`;
}

export const PHOTO_SIDE = 240;
const PHOTO_MAX_BYTES = 15 * 1024 * 1024;

export function photoFileProblem(file) {
  if (!String(file.type ?? '').startsWith('image/')) return 'Choose a picture file.';
  if (file.size > PHOTO_MAX_BYTES) return 'That picture is over 15 MB.';
  return null;
}

// The largest centred square of a picture.
export function centredSquare(width, height) {
  const side = Math.min(width, height);
  return { x: (width - side) / 2, y: (height - side) / 2, side };
}
