// The Fees screen, the payment form, the printed receipt and the new-year dialog. Each test
// skips, saying which, while a command it needs is not in the core yet.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import {
  OWNER,
  button,
  field,
  fieldMessage,
  hashPin,
  openBridge,
  openOffice,
  recordToasts,
  setUpThroughCore,
  shows,
  signIn,
  sqlText,
  toastShown,
  view,
  yearWithOneBatch,
} from './harness.mjs';

const CLERK = { name: 'Ravi Kumar', pin: '4826' };
const HOSTILE = `<img src=x onerror="document.title='pwned'"> Ravi`;

const dialog = (page, name) => page.getByRole('dialog', { name, exact: true });
const row = (scope, text) => scope.locator('tbody tr', { hasText: text });
const tab = (page, name) => page.getByRole('tab', { name, exact: true });
const tiles = (page) => view(page).locator('.kpi > .small:first-child').allInnerTexts();
const two = (n) => String(n).padStart(2, '0');
const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
const shownDate = (iso) => {
  const [y, m, d] = iso.split('-').map(Number);
  return `${d} ${MONTHS[m - 1]} ${y}`;
};

// The current academic year around today, June to March, named as the core names years.
function yearAroundToday() {
  const now = new Date();
  const first = now.getMonth() >= 5 ? now.getFullYear() : now.getFullYear() - 1;
  const today = `${now.getFullYear()}-${two(now.getMonth() + 1)}-${two(now.getDate())}`;
  return { first, name: `${first}–${two((first + 1) % 100)}`, startsOn: `${first}-06-01`, endsOn: `${first + 1}-03-31`, today };
}

// One batch of ₹12,000 paid in one part on the year's first day, so everyone in it owes the
// whole fee now; two students of class 10 in it and one of class 12 in no batch.
async function seed(year, more = '') {
  return `
    INSERT INTO staff (id, name, job_title, access_role, phone, pin_hash)
      VALUES (1, ${sqlText(CLERK.name)}, 'Front desk', 'office', '9447012345', ${sqlText(await hashPin(CLERK.pin))});
    ${yearWithOneBatch(year)}
    INSERT INTO students (id, name, class, parent_name, parent_phone, admission_date) VALUES
      (1, ${sqlText(HOSTILE)}, '10', 'Suma Menon', '9876543210', '${year.startsOn}'),
      (2, 'Anu Thomas', '10', 'Thomas K', '9447012345', '${year.startsOn}'),
      (3, 'Nila Das', '12', 'Das P', '9562098765', '${year.startsOn}');
    INSERT INTO batch_students (batch_id, student_id, fee, joined_on) VALUES (1, 1, 12000, '${year.startsOn}'), (1, 2, 12000, '${year.startsOn}');
    ${more}`;
}

async function ok(office, cmd, args = {}) {
  const envelope = await office.invoke(cmd, args);
  assert.ok('ok' in envelope, `${cmd}: ${JSON.stringify(envelope)}`);
  return envelope.ok;
}

// A command the core does not have yet answers with a refusal naming it.
async function missing(office, cmd) {
  const envelope = await office.invoke(cmd, {});
  return 'refused' in envelope && JSON.stringify(envelope).includes(`Command ${cmd} not found`);
}

async function openAs(t, who, seedSql, hash) {
  const office = await openOffice(t, { seedSql });
  await setUpThroughCore(office);
  // Printing is counted, not done: the receipt stays in #print for the checks under print media.
  await office.page.addInitScript(() => {
    window.prints = 0;
    window.print = () => {
      window.prints += 1;
    };
  });
  await office.page.addInitScript(recordToasts);
  await office.page.goto(new URL(hash, office.url).href);
  await signIn(office.page, who.name, who.pin);
  return office;
}

const NEEDED = ['fees_page', 'fee_detail', 'payment_take', 'receipt_get', 'payment_cancel', 'batches_page', 'new_year_plan', 'new_year_start'];
let absent = null;

// Asked once of a bare bridge before any browser starts, so that skipped tests cost little.
async function absentCommands(t) {
  const bridge = await openBridge(t);
  const found = await Promise.all(NEEDED.map(async (cmd) => ((await missing(bridge, cmd)) ? cmd : null)));
  return found.filter(Boolean);
}

async function skipWithout(t, commands) {
  absent ??= absentCommands(t);
  const gone = await absent;
  const cmd = commands.find((name) => gone.includes(name));
  if (!cmd) return false;
  t.skip(`${cmd} is not in the core yet`);
  return true;
}

async function goTo(page, hash) {
  await page.evaluate((target) => {
    location.hash = target;
  }, hash);
}

// The smallest box around everything that is not white in a screenshot, in page pixels.
async function inkBox(page, png) {
  return page.evaluate(async (base64) => {
    const picture = new Image();
    picture.src = `data:image/png;base64,${base64}`;
    await picture.decode();
    const canvas = document.createElement('canvas');
    canvas.width = picture.naturalWidth;
    canvas.height = picture.naturalHeight;
    const context = canvas.getContext('2d');
    context.drawImage(picture, 0, 0);
    const { data, width, height } = context.getImageData(0, 0, canvas.width, canvas.height);
    let box = null;
    for (let y = 0; y < height; y += 1) {
      for (let x = 0; x < width; x += 1) {
        const i = (y * width + x) * 4;
        if (data[i] > 245 && data[i + 1] > 245 && data[i + 2] > 245) continue;
        box ??= { left: x, top: y, right: x, bottom: y };
        box.left = Math.min(box.left, x);
        box.right = Math.max(box.right, x);
        box.top = Math.min(box.top, y);
        box.bottom = Math.max(box.bottom, y);
      }
    }
    return box;
  }, png.toString('base64'));
}

const pdfPages = (pdf) => (pdf.toString('latin1').match(/\/Type\s*\/Page(?![s\w])/g) ?? []).length;

test('an owner takes a UPI payment and the receipt prints at once; on paper only the receipt', async (t) => {
  const year = yearAroundToday();
  if (await skipWithout(t, ['fees_page', 'fee_detail', 'payment_take', 'receipt_get'])) return;
  const office = await openAs(t, OWNER, await seed(year), '#fees');
  const { page } = office;

  await shows(view(page), `Fees · ${year.name}`);
  await tab(page, 'Overdue and due today (2)').waitFor();
  const hostile = row(view(page), HOSTILE);
  await shows(hostile, 'Class 10 · Suma Menon');
  const remind = hostile.getByRole('button', { name: /^Remind/ });
  if ((await fetch(new URL('whatsapp.js', office.url))).ok) {
    await remind.waitFor();
  } else {
    // Without the WhatsApp module the rows come without Remind, and the reason shows once.
    await toastShown(page, /whatsapp\.js/);
    assert.equal(await remind.count(), 0);
    await tab(page, 'All students (2)').click();
    await tab(page, 'Overdue and due today (2)').click();
    await hostile.waitFor();
    const reasons = await page.evaluate(() => window.toasts.filter((text) => text.includes('whatsapp.js')));
    assert.equal(reasons.length, 1);
  }
  await button(hostile, 'Take payment').click();

  const pay = dialog(page, `Take payment · ${HOSTILE}`);
  assert.equal(await field(pay, 'amount').inputValue(), '12000');
  assert.equal(await pay.locator('[data-f="reference"]').isHidden(), true);
  await pay.getByRole('radio', { name: 'UPI' }).check();
  await shows(pay, 'UPI reference');
  await field(pay, 'amount').fill('100.50');
  await button(page, 'Save and print receipt').click();
  await fieldMessage(pay, 'amount', 'Enter the amount paid.');
  await field(pay, 'amount').fill('12,001');
  await button(page, 'Save and print receipt').click();
  await fieldMessage(pay, 'amount', 'That is more than the balance of ₹12,000.');
  await field(pay, 'amount').fill('₹5,000');
  await field(pay, 'reference').fill('UPI-4471');
  await button(page, 'Save and print receipt').click();

  const receiptNo = `R-${year.first}-0001`;
  await toastShown(page, `₹5,000 received · receipt ${receiptNo}`);
  const shown = dialog(page, `Receipt ${receiptNo}`);
  for (const text of ['Paid to date', '₹5,000', 'Balance remaining', '₹7,000', 'UPI · UPI-4471', `${HOSTILE} · Class 10`]) {
    await shows(shown, text);
  }
  await page.waitForFunction(() => window.prints === 1);
  assert.notEqual(await page.title(), 'pwned');

  // On paper: the receipt alone, at most 680 px wide, on one page, the name as plain text.
  await page.emulateMedia({ media: 'print' });
  const receipt = page.locator('#print .receipt');
  const box = await receipt.boundingBox();
  assert.ok(box.width <= 680, `the receipt is ${box.width} px wide`);
  const ink = await inkBox(page, await page.screenshot({ fullPage: true }));
  assert.ok(
    ink.left >= box.x - 1 && ink.right <= box.x + box.width + 1 && ink.top >= box.y - 1 && ink.bottom <= box.y + box.height + 1,
    `something outside the receipt is printed: ${JSON.stringify({ ink, box })}`,
  );
  assert.equal(pdfPages(await page.pdf({ format: 'A4' })), 1);
  assert.ok((await receipt.innerText()).includes(`${HOSTILE} · Class 10`));
  assert.equal(await page.locator('#print img').count(), 0);
  await page.emulateMedia({ media: 'screen' });

  const { payments } = await ok(office, 'fees_page', { yearId: null });
  assert.deepEqual(
    payments.map((p) => [p.receiptNo, p.amount, p.mode, p.reference]),
    [[receiptNo, 5000, 'upi', 'UPI-4471']],
  );
});

test('an owner cancels a payment from Payments; office staff see no year totals and no Cancel', async (t) => {
  const year = yearAroundToday();
  const payments = `INSERT INTO payments (id, student_id, academic_year_id, amount, mode, reference, receipt_no, paid_at, taken_by) VALUES
    (1, 2, 1, 3000, 'cash', NULL, 'R-${year.first}-0001', '${year.today}T10:00:00', 1),
    (2, 1, 1, 2000, 'cheque', '004512', 'R-${year.first}-0002', '${year.today}T11:00:00', 1);`;
  if (await skipWithout(t, ['fees_page', 'payment_cancel', 'receipt_get'])) return;
  const office = await openAs(t, OWNER, await seed(year, payments), '#fees');
  const { page } = office;

  await shows(view(page), `Fees · ${year.name}`);
  assert.deepEqual(await tiles(page), ['Collected this year', 'Overdue', 'Collected today']);
  await shows(view(page), '2 receipts · match with cash and UPI');
  await tab(page, 'Payments (2)').click();
  const first = row(view(page), `R-${year.first}-0001`);
  await shows(first, 'Ravi Kumar');
  await button(first, 'Cancel').click();
  const cancel = dialog(page, `Cancel receipt R-${year.first}-0001`);
  await shows(
    cancel,
    `₹3,000 from Anu Thomas on ${shownDate(year.today)}. The payment stays on record marked as cancelled, and the amount goes back onto the balance.`,
  );
  await button(page, 'Cancel payment').click();
  await fieldMessage(cancel, 'reason', 'Enter the reason for cancelling.');
  await field(cancel, 'reason').fill('Entered <b>twice</b>');
  await button(page, 'Cancel payment').click();
  await toastShown(page, `Receipt R-${year.first}-0001 cancelled`);
  await tab(page, 'Payments (1)').waitFor();
  const cancelled = row(view(page), `R-${year.first}-0001`);
  // The reason stands on the line under its payment.
  await shows(cancelled.locator('xpath=following-sibling::tr[1]'), 'Cancelled: Entered <b>twice</b>');
  assert.match(await cancelled.getAttribute('class'), /cancelled/);
  assert.equal(await button(cancelled, 'Cancel').count(), 0);

  // The cancelled receipt still prints, marked as cancelled.
  await button(cancelled, 'Receipt').click();
  await shows(dialog(page, `Receipt R-${year.first}-0001`), 'CANCELLED · Entered <b>twice</b>');
  await page.keyboard.press('Escape');

  await button(page, 'Sign out').click();
  await signIn(page, CLERK.name, CLERK.pin);
  await goTo(page, '#fees');
  // The owner's screen is still in the view until the clerk's is drawn.
  await shows(view(page), 'Students behind');
  assert.deepEqual(await tiles(page), ['Collected today', 'Students behind']);
  await shows(view(page), '1 receipt · match with cash and UPI');
  await tab(page, 'Payments (1)').click();
  await row(view(page), `R-${year.first}-0002`).waitFor();
  assert.equal(await view(page).getByRole('button', { name: 'Cancel', exact: true }).count(), 0);
  assert.equal(await view(page).getByRole('button', { name: 'Receipt', exact: true }).count(), 2);
});

test('adding a student with the first payment ticked ends on its receipt', async (t) => {
  const year = yearAroundToday();
  if (await skipWithout(t, ['batches_page', 'fee_detail', 'payment_take'])) return;
  const office = await openAs(t, OWNER, await seed(year), '#students');
  const { page } = office;

  await button(page, 'Add student').first().click();
  const add = dialog(page, 'Add student');
  await field(add, 'name').fill('Joel Mathew');
  await field(add, 'class').fill('10');
  await add.getByRole('checkbox', { name: /M10/ }).check();
  await field(add, 'parentName').fill('Mathew J');
  await field(add, 'parentPhone').fill('9995551234');
  assert.equal(await add.getByRole('checkbox', { name: 'Take the first payment after saving' }).isChecked(), true);
  await button(page, 'Add student').last().click();
  await toastShown(page, 'Joel Mathew added');

  const pay = dialog(page, 'Take payment · Joel Mathew');
  assert.equal(await field(pay, 'amount').inputValue(), '12000');
  await button(page, 'Save and print receipt').click();
  const shown = dialog(page, `Receipt R-${year.first}-0001`);
  for (const text of ['Joel Mathew · Class 10', 'Cash', 'M10', '₹12,000', '₹0']) await shows(shown, text);
  await page.waitForFunction(() => window.prints === 1);
});

test('the new-year dialog: leave boxes, the question after a failed backup, the start; the old year then reads only', async (t) => {
  const year = yearAroundToday();
  const paid = `INSERT INTO payments (student_id, academic_year_id, amount, mode, receipt_no, paid_at)
    VALUES (2, 1, 2000, 'cash', 'R-${year.first}-0001', '${year.startsOn}T12:00:00');`;
  if (await skipWithout(t, ['new_year_plan', 'new_year_start'])) return;
  const office = await openAs(t, OWNER, await seed(year, paid), '#settings');
  const { page } = office;

  // A backup that fails the same way whether or not the backup subsystem is in the core.
  await page.route('**/invoke', (route) =>
    route.request().postDataJSON().cmd === 'backup_now'
      ? route.fulfill({ json: { err: { kind: 'failed', message: 'The pen drive is full.' } } })
      : route.fallback(),
  );
  const starts = [];
  page.on('request', (request) => {
    if (request.postData()?.includes('"new_year_start"')) starts.push(request.postDataJSON().args.input);
  });

  await page.getByRole('tab', { name: 'Academic year & instalments', exact: true }).click();
  await button(page, 'Start new year…').click();
  const dialogBox = dialog(page, `Start a new year after ${year.name}`);
  for (const text of [
    '1 batch and 1 instalment plan are copied into the new year with every date a year later, with no students. Check fees and teachers, then add students to them.',
    '2 students owe ₹22,000 in all. That moves to the new year as opening balances, cleared first by their next payments.',
  ]) {
    await shows(dialogBox, text);
  }
  const move = (from) => dialogBox.locator('tbody tr').filter({ has: page.locator('td:first-child', { hasText: new RegExp(`^${from}$`) }) });
  assert.equal(await move('10').locator('input[name="to"]').inputValue(), '11');
  const twelve = move('12');
  const leaves = twelve.getByRole('checkbox', { name: 'Leaves the centre' });
  assert.equal(await leaves.isChecked(), true);
  assert.equal(await twelve.locator('input[name="to"]').isDisabled(), true);
  await leaves.uncheck();
  assert.equal(await twelve.locator('input[name="to"]').inputValue(), '12');
  await leaves.check();
  assert.equal(await twelve.locator('input[name="to"]').isDisabled(), true);

  await button(page, 'Start the new year').click();
  await shows(dialogBox, "The backup didn't work: The pen drive is full. Start the new year without a backup?");
  assert.equal(starts.length, 0, 'nothing starts before the owner answers');
  await button(page, 'Start without a backup').click();
  const next = { first: year.first + 1, name: `${year.first + 1}–${two((year.first + 2) % 100)}` };
  await toastShown(page, `${next.name} has started`);
  assert.deepEqual(starts, [
    {
      startsOn: `${next.first}-06-01`,
      endsOn: `${next.first + 1}-03-31`,
      moves: [
        { from: '10', to: '11' },
        { from: '12', to: null },
      ],
    },
  ]);
  await shows(view(page), `Academic year ${next.name}`);

  // The Fees screen of both years waits on the fee pages in the core.
  await t.test('the old year then reads only, with what was unpaid moved on', async (st) => {
    if (await skipWithout(st, ['fees_page', 'fee_detail'])) return;
    await oldYearReadsOnly(page, year, next);
  });
});

async function oldYearReadsOnly(page, year, next) {
  await goTo(page, '#fees');
  await shows(view(page), `Fees · ${next.name}`);
  await tab(page, 'All students (2)').click();
  await shows(row(view(page), 'Anu Thomas'), '₹10,000');
  await view(page).locator('select[name="year"]').selectOption({ label: year.name });
  await shows(view(page), `Fees · ${year.name}`);
  await shows(view(page), 'An archived year: read-only. Unpaid fees moved to the new year as opening balances.');
  assert.deepEqual(await tiles(page), ['Collected that year', 'Moved to the next year']);
  await shows(view(page), '₹22,000');
  await tab(page, 'Unpaid (2)').waitFor();
  assert.equal(await tab(page, 'Fee plans').count(), 0);
  assert.equal(await view(page).getByRole('button', { name: 'Take payment' }).count(), 0);
  await button(row(view(page), 'Anu Thomas'), 'Details').click();
  await shows(
    dialog(page, 'Fees · Anu Thomas'),
    "This year is archived, so it's read-only. Anything left unpaid moved to the new year as an opening balance.",
  );
}
