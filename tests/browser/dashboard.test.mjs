// The dashboard: class tiles that follow the clock and fetch again only when one changes state, a tile
// and the attention list opening a class, an absent student's WhatsApp button, markup shown as typed,
// and the page's fit in the smallest and the usual window for the owner and for office staff.
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';
import {
  OWNER,
  answered,
  calendar,
  focusComesTo,
  hashPin,
  holdAnswers,
  openOffice,
  requested,
  settled,
  setUpThroughCore,
  shows,
  signIn,
  sqlText,
  view,
} from './harness.mjs';

const CLERK = { name: 'Ravi Kumar Thekkumpurathu', pin: '4826' };
const HOSTILE = `<img src=x onerror="document.title='pwned'"> Anu`;
const MALAYALAM = 'അനന്തകൃഷ്ണൻ ശ്രീനിവാസൻ നമ്പൂതിരിപ്പാട് വടക്കേമഠം';
const LONG_TEACHER = 'Sreelakshmi Vadakkekara Puthenpurayil Madhavikutty';

// A Wi-Fi marked Public, at another address than the one the phones were given.
const WIFI = { name: 'Wi-Fi', ip: '192.168.1.5', gateway: '192.168.1.1', mac: 'AA-BB-CC-DD-EE-FF', wireless: true, category: 'public', network: 'Centre Wi-Fi' };
const PUBLIC_WIFI = { localIp: WIFI.ip, interfaces: [[WIFI.name, WIFI.ip]], adapters: [WIFI] };

const tile = (page, code) => view(page).locator('.dash-tile', { hasText: code });
const pill = (scope) => scope.locator('.pill').first().innerText();
const card = (page, heading) => view(page).locator('section.card', { has: page.getByRole('heading', { name: heading }) });

// Each audit row as its writer makes it; the newest last.
function activityRows(cal) {
  const rows = [
    ['staff', 1, 'student.create', null, null, { class: '10', name: MALAYALAM }],
    ['teacher', 1, 'device.new', null, null, 'Redmi Note 12'],
    ['staff', 1, 'device.approve', null, null, { phone: 'Redmi Note 12', teacher: 'Meera Nair' }],
    ['staff', 1, 'payment.take', 'payment', 1, { amount: 12500, receipt: 'R-2026-0042', student: MALAYALAM }],
    ['staff', 1, 'payment.cancel', 'payment', 1, { reason: 'Typed the wrong amount <b>twice</b>', receipt: 'R-2026-0041', student: 'Joel Mathew' }],
    ['staff', 1, 'whatsapp.absent', 'student', 1, { batch: 1, date: cal.today, name: HOSTILE }],
    ['teacher', 2, 'checkin.in', null, null, LONG_TEACHER],
    ['staff', 2, 'salary.paid', 'salary_payment', 1, { month: cal.thisMonth, name: LONG_TEACHER, net: 18500 }],
    ['teacher', 1, 'pin.locked', null, null, LONG_TEACHER],
    ['teacher', 1, 'attendance.save', null, null, { absent: [1, 2], batch: 'P10', date: cal.today, present: 1, substitute: true, teacher: LONG_TEACHER }],
    ['staff', 2, 'attendance.edit_approved', null, null, { approvedBy: OWNER.name, batch: 'C10', date: cal.yesterday }],
    ['system', null, 'holiday.create', null, null, null],
    ['staff', 2, 'backup.password_change', null, null, null],
  ];
  return rows
    .map(([kind, actor, action, entity, entityId, detail], i) => {
      const at = i < 4 ? `${cal.yesterday}T1${i}:15:00` : `${cal.today}T0${i - 4}:4${i % 10}:00`;
      const text = detail === null ? 'NULL' : sqlText(typeof detail === 'string' ? detail : JSON.stringify(detail));
      return `('${at}', '${kind}', ${actor ?? 'NULL'}, '${action}', ${entity ? `'${entity}'` : 'NULL'}, ${entityId ?? 'NULL'}, ${text})`;
    })
    .join(',\n      ');
}

// Today: P10 met at 09:00 with two absent (one parent has a phone), C10 at 11:00 was taken by a
// substitute, M10 meets at 16:00 and E10 at 18:00. A teacher's PIN is locked, a phone waits, every
// student owes this year's fee and the clerk's salary is unpaid.
async function seed(cal) {
  return `
    INSERT INTO staff (id, name, job_title, access_role, phone, pin_hash, monthly_salary)
      VALUES (1, ${sqlText(CLERK.name)}, 'Front desk', 'office', '9447012345', ${sqlText(await hashPin(CLERK.pin))}, 15000);
    INSERT INTO academic_years (id, name, starts_on, ends_on, is_current) VALUES (1, 'This year', '${cal.startsOn}', '${cal.endsOn}', 1);
    INSERT INTO instalment_plans (id, academic_year_id, name) VALUES (1, 1, 'Full year');
    INSERT INTO instalment_plan_parts (plan_id, seq, due_date, percent) VALUES (1, 1, '${cal.startsOn}', 100);
    INSERT INTO teachers (id, name, phone, pay_type, pay_rate, locked_at) VALUES
      (1, 'Meera Nair', '9847011111', 'per_class', 500, NULL),
      (2, ${sqlText(LONG_TEACHER)}, '9847022222', 'monthly', 20000, '${cal.today}T08:00:00');
    INSERT INTO teacher_devices (id, teacher_id, token_hash, label, status, created_at) VALUES
      (1, 1, 'aa', 'Redmi Note 12', 'pending', '${cal.today}T08:30:00'),
      (2, 2, 'bb', 'Galaxy A14', 'approved', '${cal.startsOn}T08:30:00');
    INSERT INTO settings (key, value) VALUES ('network.ip', '192.168.1.9');
    INSERT INTO batches (id, academic_year_id, code, class, subject, teacher_id, room, start_date, end_date, yearly_fee, plan_id) VALUES
      (1, 1, 'P10', '10', 'Physics', 1, 'Room 2 (upstairs, behind the library)', '${cal.startsOn}', '${cal.endsOn}', 12000, 1),
      (2, 1, 'C10', '10', 'Chemistry', 1, 'Lab <i>2</i>', '${cal.startsOn}', '${cal.endsOn}', 12000, 1),
      (3, 1, 'M10', '10', 'Maths', 1, 'Room 1', '${cal.startsOn}', '${cal.endsOn}', 12000, 1),
      (4, 1, 'E10', '10', 'English', 2, NULL, '${cal.startsOn}', '${cal.endsOn}', 12000, 1);
    INSERT INTO timetable (batch_id, weekday, start_time, end_time) VALUES
      (1, ${cal.weekday}, '09:00', '10:00'), (2, ${cal.weekday}, '11:00', '12:00'),
      (3, ${cal.weekday}, '16:00', '17:00'), (4, ${cal.weekday}, '18:00', '19:00');
    INSERT INTO students (id, name, class, parent_name, parent_phone, msg_lang, admission_date) VALUES
      (1, ${sqlText(HOSTILE)}, '10', 'Suma <b>Menon</b>', '9876543210', 'en', '${cal.startsOn}'),
      (2, ${sqlText(MALAYALAM)}, '10', NULL, NULL, NULL, '${cal.startsOn}'),
      (3, 'Joel Mathew', '10', 'Mathew K', '9447012345', NULL, '${cal.startsOn}');
    INSERT INTO batch_students (batch_id, student_id, fee, joined_on) VALUES
      (1, 1, 12000, '${cal.startsOn}'), (1, 2, 12000, '${cal.startsOn}'), (1, 3, 12000, '${cal.startsOn}'),
      (2, 3, 12000, '${cal.startsOn}'), (3, 1, 12000, '${cal.startsOn}'), (3, 3, 12000, '${cal.startsOn}'),
      (4, 2, 12000, '${cal.startsOn}');
    INSERT INTO sessions (id, batch_id, teacher_id, is_substitute, date, start_time, end_time, saved_at) VALUES
      (10, 1, 1, 0, '${cal.today}', '09:00', '10:00', '${cal.today}T09:40:00'),
      (11, 2, 2, 1, '${cal.today}', '11:00', '12:00', '${cal.today}T11:20:00');
    INSERT INTO student_attendance (session_id, student_id, present) VALUES (10, 1, 0), (10, 2, 0), (10, 3, 1), (11, 3, 1);
    INSERT INTO audit_log (at, actor_kind, actor_id, action, entity, entity_id, detail) VALUES
      ${activityRows(cal)};`;
}

// The page with its clock set to `time` today (running on from there), signed in as `who`; the
// names of the commands the page sends are kept in office.sent.
async function openAs(t, who, time, cal = calendar()) {
  const office = await openOffice(t, { seedSql: await seed(cal), network: PUBLIC_WIFI });
  await setUpThroughCore(office);
  const { page } = office;
  await page.clock.install({ time: new Date(`${time.includes('T') ? '' : `${cal.today}T`}${time}`) });
  office.sent = [];
  page.on('request', (request) => {
    if (request.method() === 'POST' && request.url().endsWith('/invoke')) office.sent.push(JSON.parse(request.postData()).cmd);
  });
  await page.goto(new URL('#dashboard', office.url).href);
  await signIn(page, who.name, who.pin);
  await view(page).locator('.dashboard').waitFor();
  return { office, page, cal };
}

const fetches = (office) => office.sent.filter((cmd) => cmd === 'dashboard').length;

test('a class tile follows the clock and the page fetches again only when a tile changes', async (t) => {
  const { office, page, cal } = await openAs(t, CLERK, '15:58:00');
  const at = (hhmmss) => new Date(`${cal.today}T${hhmmss}`);
  const m10 = tile(page, 'M10');
  await page.clock.pauseAt(at('15:59:00'));
  assert.equal(await pill(m10), 'Later today');
  assert.equal(fetches(office), 1);

  await page.clock.runFor(50_000);
  assert.equal(fetches(office), 1, 'no tile changed, so nothing was fetched');
  await page.clock.pauseAt(at('16:00:00'));
  await page.clock.runFor(30_000);
  await m10.locator('.pill', { hasText: 'Started' }).waitFor();
  assert.equal(fetches(office), 2);
  assert.equal(await card(page, 'Needs attention').getByRole('button', { name: 'Take attendance' }).count(), 0);

  await page.clock.pauseAt(at('16:10:00'));
  await page.clock.runFor(30_000);
  await m10.locator('.pill', { hasText: 'Not taken' }).waitFor();
  const late = card(page, 'Needs attention').locator('li', { hasText: "M10 started at 4:00 PM and attendance isn't taken yet." });
  assert.equal(await late.locator('b').innerText(), 'M10');
  assert.equal(fetches(office), 3);
  assert.equal(await view(page).locator('.kpi', { hasText: 'Attendance today' }).locator('.red').innerText(), '1 late');

  // The attention item opens the late class on the Attendance page.
  await late.getByRole('button', { name: 'Take attendance' }).click();
  await view(page).locator('.tile.on', { hasText: 'M10' }).waitFor();
  assert.equal(await page.evaluate(() => location.hash), '#attendance');
});

test('leaving the page stops the re-check; a tile opens its class; an absent button opens WhatsApp', async (t) => {
  const { office, page } = await openAs(t, OWNER, '15:59:00');
  await page.evaluate(() => {
    location.hash = '#students';
  });
  await page.getByRole('heading', { name: 'Students' }).first().waitFor();
  await page.clock.runFor(12 * 60_000);
  assert.equal(fetches(office), 1, 'the clock passed M10’s start with the page gone');


  // An answer that comes after the person moved on draws nothing.
  const { release } = await holdAnswers(page, ['dashboard']);
  const asked = requested(page, 'dashboard');
  await page.evaluate(() => {
    location.hash = '#dashboard';
  });
  await asked;
  await page.evaluate(() => {
    location.hash = '#batches';
  });
  await page.getByRole('heading', { name: 'Batches' }).first().waitFor();
  const late = answered(page, 'dashboard');
  await release();
  await late;
  await settled(page);
  assert.equal(await view(page).locator('.dashboard').count(), 0);
  assert.equal(await page.getByRole('heading', { name: 'Batches' }).first().isVisible(), true);

  await page.evaluate(() => {
    location.hash = '#dashboard';
  });
  await tile(page, 'M10').locator('.pill', { hasText: 'Not taken' }).waitFor();
  await tile(page, 'C10').click();
  await view(page).locator('.tile.on', { hasText: 'C10' }).waitFor();

  await page.evaluate(() => {
    location.hash = '#dashboard';
  });
  const absent = card(page, 'Absent today (2)');
  const wa = absent.locator('.wa-btn');
  await shows(wa.locator('.wa-lang'), 'EN');
  assert.equal(await wa.count(), 1, 'only the student with a parent phone gets a button');
  await wa.click();
  await wa.locator('.wa-t', { hasText: /^Sent / }).waitFor();
  const opened = await (await fetch(new URL('__test/opened', office.url))).json();
  assert.equal(opened.length, 1);
  assert.match(opened[0], /^whatsapp:\/\/send\?phone=919876543210&text=/);
  assert.equal(await page.evaluate(() => location.hash), '#dashboard', 'the button’s click stays on the dashboard');
});

test("a button of the attention list opens its screen with the focus on the screen's heading", async (t) => {
  const cal = calendar();
  // The 25th of this month shows the salary item to the owner.
  const { page } = await openAs(t, OWNER, `${cal.thisMonth}-25T16:30:00`, cal);
  const cases = [
    ['See who', 'Fees'],
    ['Salary', 'Salary'],
    ['Backups', 'Settings'],
  ];
  for (const [label, heading] of cases) {
    await t.test(label, async () => {
      await page.evaluate(() => {
        location.hash = '#dashboard';
      });
      const go = card(page, 'Needs attention').getByRole('button', { name: label, exact: true });
      await go.focus();
      await page.keyboard.press('Enter');
      await focusComesTo(page, '#view h1', heading);
    });
  }
});

test('markup in names, reasons and rooms shows as typed', async (t) => {
  const { page } = await openAs(t, OWNER, '16:30:00');
  const absent = card(page, 'Absent today (2)');
  await shows(absent, HOSTILE);
  await shows(absent, 'Suma <b>Menon</b>');
  await shows(absent, 'Parent · no number');
  await shows(card(page, 'Recent activity'), `WhatsApp absence message to ${HOSTILE}'s parent`);
  await shows(card(page, 'Recent activity'), `Cancelled receipt R-2026-0041 (Joel Mathew): Typed the wrong amount <b>twice</b>`);
  await tile(page, 'C10').getByText('11:00 AM – 12:00 PM · Lab <i>2</i>', { exact: true }).waitFor();
  assert.equal(await view(page).locator('img, i, b:text-is("Menon"), b:text-is("twice")').count(), 0);
  assert.notEqual(await page.title(), 'pwned');
});

// The content area scrolls by itself, so the page is saved as one picture per screenful.
async function shoot(page, name) {
  await mkdir(process.env.QUORVA_SHOTS, { recursive: true });
  const screens = await page.evaluate(() => {
    const main = document.getElementById('view');
    return Math.ceil(main.scrollHeight / main.clientHeight);
  });
  for (let i = 0; i < screens; i += 1) {
    await page.evaluate((i) => {
      const main = document.getElementById('view');
      main.scrollTop = i * main.clientHeight;
    }, i);
    await page.screenshot({ path: path.join(process.env.QUORVA_SHOTS, `${name}-${i + 1}.png`) });
  }
  await page.evaluate(() => {
    document.getElementById('view').scrollTop = 0;
  });
}

// The page at the smallest and the usual window, for the owner and for office staff: nothing scrolls
// sideways and every card stands whole inside the content area. With QUORVA_SHOTS set, each view is
// saved there as a picture.
test('the page fits the window at 1280 × 800 and 1000 × 640 for both roles', async (t) => {
  const cal = calendar();
  // The 25th of this month shows the salary item to the owner.
  const time = `${cal.thisMonth}-25T16:30:00`;
  for (const who of [OWNER, CLERK]) {
    await t.test(who === OWNER ? 'owner' : 'office staff', async (t) => {
      const { page } = await openAs(t, who, time, cal);
      await card(page, 'Recent activity').locator('li').nth(11).waitFor();
      assert.equal(await card(page, 'Recent activity').locator('li').count(), 12);
      for (const [width, height] of [
        [1280, 800],
        [1000, 640],
      ]) {
        await page.setViewportSize({ width, height });
        const fit = await page.evaluate(() => {
          const main = document.getElementById('view');
          const room = main.getBoundingClientRect();
          const cards = [...main.querySelectorAll('.card, .kpi')].map((box) => box.getBoundingClientRect());
          return {
            sideways: main.scrollWidth - main.clientWidth + document.documentElement.scrollWidth - document.documentElement.clientWidth,
            outside: cards.filter((box) => box.left < room.left || box.right > room.right).length,
            cards: cards.length,
          };
        });
        assert.deepEqual(fit, { sideways: 0, outside: 0, cards: 8 }, `${width} × ${height}`);
        if (process.env.QUORVA_SHOTS) await shoot(page, `dashboard-${who === OWNER ? 'owner' : 'office'}-${width}x${height}`);
      }
    });
  }
});
