// Settings → Holidays: the days of this academic year without classes, added, changed and removed
// by the owner.

import { esc, invoke, toast } from '../lib.js';
import { clearErrors, date, dateFields, labelFields, modal, onSubmit, showErrors } from '../ui.js';
import { byToday, sessionsLine, weekdayOf } from '../holiday-rules.js';

const NAME_MAX = 60;

function fieldsHtml(h) {
  return `<label class="field" data-f="date"><span class="label">Date</span>
      <input name="date" type="date" value="${esc(h?.date ?? '')}"></label>
    <label class="field" data-f="name"><span class="label">Name</span>
      <input name="name" maxlength="${NAME_MAX}" autocomplete="off" placeholder="e.g. Onam, Christmas, Election day" value="${esc(h?.name ?? '')}"></label>`;
}

function rowHtml(h, i) {
  const sessions = sessionsLine(h.sessions);
  return `<tr><td><b class="nowrap">${esc(date(h.date))}</b><div class="small muted">${esc(weekdayOf(h.date))}</div></td>
    <td>${esc(h.name)}${sessions ? `<div class="small muted">${esc(sessions)}</div>` : ''}</td>
    <td class="right"><button type="button" class="btn small" data-edit="${i}">Edit</button></td></tr>`;
}

function listHtml(holidays, today) {
  if (!holidays.length) return '<p class="muted">No holidays added yet.</p>';
  const { upcoming, past } = byToday(holidays, today);
  // Indexes run over both halves so that each Edit finds its holiday.
  const rows = [...upcoming, ...past].map(rowHtml);
  const passed = past.length ? '<tr class="passed"><td colspan="3" class="muted">Already passed</td></tr>' : '';
  return `<table class="tbl holidays"><tbody>${rows.slice(0, upcoming.length).join('')}${passed}${rows.slice(upcoming.length).join('')}</tbody></table>`;
}

function tabHtml(page) {
  return `<div class="holidays-tab">
    <div class="card"><h2>Add a holiday</h2>
      <p class="muted">No classes on these days: they don't appear for attendance, so there are no late alerts or absence messages.</p>
      <form novalidate class="holiday-form">${fieldsHtml(null)}
        <div class="form-actions"><button type="submit" class="btn primary">Add holiday</button></div></form></div>
    <div class="card"><h2>Holidays in ${esc(page.year.name)}</h2>${listHtml(page.holidays, page.today)}</div></div>`;
}

const entered = (form) => ({
  date: form.elements.namedItem('date').value,
  name: form.elements.namedItem('name').value,
});

export async function holidaysTab(el) {
  const page = await invoke('holidays_list', {});
  el.innerHTML = tabHtml(page);
  dateFields(el);
  labelFields(el);
  const { upcoming, past } = byToday(page.holidays, page.today);
  const listed = [...upcoming, ...past];
  for (const button of el.querySelectorAll('[data-edit]')) {
    button.addEventListener('click', () => holidayForm(listed[Number(button.dataset.edit)], el));
  }
  const form = el.querySelector('.holiday-form');
  onSubmit(form, async () => {
    const saved = await invoke('holiday_save', { original: null, ...entered(form) });
    toast(`${saved.name} added on ${date(saved.date)}`);
    redraw(el);
  });
}

// A redraw after a change; if the fetch fails, the reason shows where the tab was.
async function redraw(el) {
  try {
    await holidaysTab(el);
  } catch (error) {
    el.innerHTML = '<div class="error-box"></div>';
    el.firstElementChild.textContent = `Something went wrong: ${String(error?.message ?? error)}`;
  }
}

export function holidayForm(h, tabEl) {
  const dialog = modal({
    title: 'Edit holiday',
    body: `<form novalidate>${fieldsHtml(h)}
      <div class="form-actions">
        <button type="button" class="btn danger push-left" data-act="remove">Remove holiday</button>
        <button type="button" class="btn" data-act="cancel">Cancel</button>
        <button type="submit" class="btn primary">Save</button></div></form>`,
  });
  const form = dialog.el.querySelector('form');
  form.querySelector('[data-act="cancel"]').addEventListener('click', dialog.close);
  form.querySelector('[data-act="remove"]').addEventListener('click', async (event) => {
    const button = event.currentTarget;
    clearErrors(form);
    button.disabled = true;
    try {
      await invoke('holiday_delete', { date: h.date });
    } catch (error) {
      // Shown under the form; the dialog stays so the owner can read it.
      button.disabled = false;
      showErrors(form, error);
      return;
    }
    dialog.close();
    toast(`${h.name} removed`);
    redraw(tabEl);
  });
  onSubmit(form, async () => {
    await invoke('holiday_save', { original: h.date, ...entered(form) });
    dialog.close();
    toast('Holiday saved');
    redraw(tabEl);
  });
}
