// The Attendance page's "Staff check-in" tab: office staff and monthly-paid teachers check in and out
// with their own PIN; today's list and a month's register beside it. The page loads this module when
// the tab opens and keeps the chosen month in its state (ciMonth).

import { esc, invoke, toast } from '../lib.js';
import { avatar, onSubmit, time } from '../ui.js';
import { errorText, todayIso } from '../format.js';
import {
  checkinMonths,
  firstEnabled,
  forgotText,
  hours,
  isIn,
  monthName,
  personOption,
  todayStatus,
} from '../salary-rules.js';

function emptyHtml() {
  return `<div class="card"><h3>Nobody checks in yet</h3>
    <p class="muted">Office staff and monthly-paid teachers check in here with their PIN. Add them on the Staff screen.</p>
    <a class="btn primary" href="#teachers">Go to Staff</a></div>`;
}

function punchHtml(people, chosen) {
  const options = people
    .map((person, i) => {
      const { label, disabled } = personOption(person);
      return `<option value="${i}"${disabled ? ' disabled' : ''}${i === chosen ? ' selected' : ''}>${esc(label)}</option>`;
    })
    .join('');
  return `<div class="card"><h3>Check in or out</h3>
    <p class="small muted">Pick your name and type your PIN. Type it again when you leave to check out.</p>
    <form novalidate class="checkin-form">
      <label class="field" data-f="person"><span class="label">Name</span>
        <select name="person">${chosen < 0 ? '<option value="" selected></option>' : ''}${options}</select></label>
      <label class="field" data-f="pin"><span class="label">PIN</span>
        <input name="pin" type="password" inputmode="numeric" maxlength="6" autocomplete="off"></label>
      <div class="form-actions"><button type="submit" class="btn primary">Check in</button></div>
    </form></div>`;
}

function todayHtml(people) {
  const rows = people
    .map((person) => {
      const status = todayStatus(person, time);
      const pill = status.cls ? `<span class="pill ${status.cls}">${esc(status.text)}</span>` : `<span class="muted">${esc(status.text)}</span>`;
      return `<li>${avatar(person, 32)}<div class="who"><b>${esc(person.name)}</b><div class="small muted">${esc(person.role)}</div></div>${pill}</li>`;
    })
    .join('');
  return `<div class="card"><h3>Today</h3><ul class="checkin-today">${rows}</ul></div>`;
}

function monthHtml(rows, month, thisMonth) {
  const choices = checkinMonths(thisMonth)
    .map((m) => `<option value="${m}"${m === month ? ' selected' : ''}>${esc(monthName(m))}</option>`)
    .join('');
  const body = rows.length
    ? `<table class="tbl"><thead><tr><th>Name</th><th class="right">Days in</th><th class="right">Time at work</th><th class="right">Forgot to check out</th></tr></thead>
      <tbody>${rows
        .map(
          (row) => `<tr><td class="name"><b>${esc(row.name)}</b></td><td class="right">${row.days}</td>
          <td class="right nowrap">${esc(hours(row.minutes))}</td>
          <td class="right">${row.noCheckOut ? `<span class="pill warn">${esc(forgotText(row.noCheckOut))}</span>` : esc(forgotText(0))}</td></tr>`,
        )
        .join('')}</tbody></table>`
    : `<p class="muted">No check-ins in ${esc(monthName(month))}.</p>`;
  return `<div class="card"><div class="head-row"><h3>Month</h3>
    <label class="field"><span class="label">Month</span><select name="ci-month">${choices}</select></label></div>${body}</div>`;
}

export async function checkinTab(box, state) {
  const thisMonth = todayIso().slice(0, 7);
  state.ciMonth ??= thisMonth;
  const month = state.ciMonth;
  const [people, rows] = await Promise.all([invoke('checkin_people', {}), invoke('checkin_month', { month })]);
  if (!people.length) {
    box.innerHTML = emptyHtml();
    return;
  }
  const chosen = firstEnabled(people);
  box.innerHTML = `<div class="checkin-cards">${punchHtml(people, chosen)}${todayHtml(people)}</div>${monthHtml(rows, month, thisMonth)}`;
  const reload = () => checkinTab(box, state).catch((error) => toast(errorText(error), 'bad'));

  const form = box.querySelector('.checkin-form');
  const select = form.elements.namedItem('person');
  const pin = form.elements.namedItem('pin');
  const button = form.querySelector('button[type="submit"]');
  const selected = () => (select.value === '' ? null : people[Number(select.value)]);
  const follow = () => {
    const person = selected();
    button.textContent = person && isIn(person) ? 'Check out' : 'Check in';
    button.disabled = !person;
  };
  select.addEventListener('change', () => {
    follow();
    pin.focus();
  });
  follow();
  pin.focus();

  onSubmit(form, async () => {
    const person = selected();
    if (!person) return;
    try {
      const result = await invoke('checkin_punch', { kind: person.kind, id: person.id, pin: pin.value });
      toast(`${result.name} checked ${result.action} at ${time(result.at.slice(11, 16))}`);
      reload();
    } catch (error) {
      pin.value = '';
      throw error;
    } finally {
      follow();
    }
  });

  box.querySelector('[name="ci-month"]').addEventListener('change', (event) => {
    state.ciMonth = event.target.value;
    reload();
  });
}

