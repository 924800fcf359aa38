// The Batches screen: this year's batches, and the dialog that adds, changes or removes one with
// a live view of what parents will pay.

import { esc, invoke, isOwner, toast } from '../lib.js';
import {
  DAYS,
  STATUS,
  clearErrors,
  date,
  days,
  modal,
  money,
  num,
  onSubmit,
  oneLine,
  phrase,
  readOnlyFields,
  showErrors,
  time,
  val,
} from '../ui.js';
import { errorText } from '../format.js';
import { activeTeachers, newBatch, previewOf, teacherChoices } from '../batch-rules.js';

// Monday first, as a week reads on a timetable.
const WEEK = [1, 2, 3, 4, 5, 6, 0];

const addButton = (disabled) =>
  `<button type="button" class="btn primary" data-act="add"${disabled ? ' disabled' : ''}>Add batch</button>`;

// A range that may take two lines in a narrow window, breaking after its dash; each end stays whole.
const range = (from, to) => `<span class="range">${oneLine(`${from} –`)} ${oneLine(to)}</span>`;

function rowHtml(b, i) {
  const second = b.room ? `${esc(b.name)} · ${phrase(b.room)}` : esc(b.name);
  const capacity = b.capacity != null ? `<span class="muted"> / ${esc(b.capacity)}</span>` : '';
  return `<tr class="clickable${b.status === 'ended' ? ' gone' : ''}" tabindex="0" data-i="${i}">
    <td><b class="code">${esc(b.code)}</b><div class="small muted">${second}</div></td>
    <td class="name"><span>${esc(b.teacherName)}</span></td>
    <td>${esc(days(b.days))}<div class="small muted">${range(time(b.startTime), time(b.endTime))}</div></td>
    <td>${range(date(b.startDate, true), date(b.endDate))}<div class="small">${STATUS[b.status] ?? ''}</div></td>
    <td class="right nowrap">${esc(b.students)}${capacity}</td>
    <td class="right nowrap">${esc(money(b.yearlyFee))}</td>
    <td>${esc(b.planName)}</td></tr>`;
}

export function table(list) {
  return `<div class="scroll-x table-box"><table class="tbl batches"><thead><tr><th>Batch no.</th><th>Teacher</th><th>Days &amp; time</th><th>Period</th>
    <th class="right">Students</th><th class="right">Yearly fee</th><th>Instalments</th></tr></thead>
    <tbody>${list.map(rowHtml).join('')}</tbody></table></div>`;
}

function cardHtml(page, owner) {
  if (!activeTeachers(page.teachers).length) {
    return `<div class="empty"><h2>Add a teacher first</h2>
      <p>Every batch needs a teacher.${owner ? '' : ' The owner adds teachers and batches.'}</p>
      ${owner ? '<a class="btn primary" href="#teachers">Go to Staff</a>' : ''}</div>`;
  }
  if (!page.batches.length) {
    return `<div class="empty"><h2>No batches yet</h2>
      <p>A batch is one class and subject, e.g. Class 10 Maths, with its own days, time and yearly fee.${owner ? '' : ' The owner adds batches.'}</p>
      ${owner ? addButton(false) : ''}</div>`;
  }
  return table(page.batches);
}

export function pageHtml(page, owner) {
  const { year } = page;
  const line = `Academic year ${year.name} · ${date(year.startsOn)} to ${date(year.endsOn)}`;
  return `<div class="page-head head-row"><div><h1>Batches</h1><p class="muted">${esc(line)}</p></div>
      ${owner ? addButton(!activeTeachers(page.teachers).length) : ''}</div>
    <div class="card">${cardHtml(page, owner)}</div>`;
}

export async function render(view) {
  const page = await invoke('batches_page', {});
  view.innerHTML = pageHtml(page, isOwner());
  for (const button of view.querySelectorAll('[data-act="add"]')) {
    button.addEventListener('click', () => batchForm(null, page, view));
  }
  for (const row of view.querySelectorAll('tr[data-i]')) {
    row.addEventListener('click', () => batchForm(page.batches[Number(row.dataset.i)], page, view));
  }
}

// After a change the page is drawn again; if that fetch fails, the reason stands in its place.
async function redraw(view) {
  try {
    await render(view);
  } catch (error) {
    view.innerHTML = '<div class="error-box"></div>';
    view.firstElementChild.textContent = `Something went wrong: ${errorText(error)}`;
  }
}

// ---- the dialog

const option = (value, label, chosen) =>
  `<option value="${esc(value)}"${value === chosen ? ' selected' : ''}>${esc(label)}</option>`;

function textField(name, label, value, { hint, placeholder, inputmode } = {}) {
  return `<label class="field" data-f="${name}"><span class="label">${label}</span>${hint ? `<span class="hint">${hint}</span>` : ''}
    <input name="${name}" autocomplete="off"${placeholder ? ` placeholder="${placeholder}"` : ''}${inputmode ? ` inputmode="${inputmode}"` : ''} value="${esc(value ?? '')}"></label>`;
}

function formHtml(b, page, isNew) {
  const teachers = teacherChoices(page.teachers, b).map((t) => option(t.value, t.label, b.teacherId)).join('');
  const plans = page.plans.map((p) => option(p.id, p.name, b.planId)).join('');
  const dayBoxes = WEEK.map(
    (d) => `<label class="check"><input type="checkbox" name="days" value="${d}"${b.days.includes(d) ? ' checked' : ''}> ${DAYS[d]}</label>`,
  ).join('');
  const canDelete = !isNew && b.students === 0;
  return `<form novalidate class="batch-form">
    <div class="row3">
      ${textField('code', 'Batch no.', b.code, { placeholder: 'e.g. B-10-MAT' })}
      ${textField('class', 'Class', b.class, { placeholder: 'e.g. 10, Plus One' })}
      ${textField('subject', 'Subject', b.subject, { placeholder: 'e.g. Maths' })}
    </div>
    <div class="row2">
      <label class="field" data-f="teacherId"><span class="label">Teacher</span><select name="teacherId">${teachers}</select></label>
      ${textField('label', 'Extra name', b.label, { hint: 'Optional, e.g. Weekend, Morning' })}
    </div>
    <div class="field" data-f="days" role="group" aria-label="Days"><span class="label">Days</span>
      <div class="day-boxes">${dayBoxes}</div></div>
    <div class="row3">
      <label class="field" data-f="startTime"><span class="label">Starts at</span>
        <input name="startTime" type="time" value="${esc(b.startTime)}"></label>
      <label class="field" data-f="endTime"><span class="label">Ends at</span>
        <input name="endTime" type="time" value="${esc(b.endTime)}"></label>
      ${textField('room', 'Room', b.room, { hint: 'Optional' })}
    </div>
    <div class="row3">
      <label class="field" data-f="startDate"><span class="label">Batch start date</span>
        <input name="startDate" type="date" value="${esc(b.startDate)}"></label>
      <label class="field" data-f="endDate"><span class="label">Batch end date</span>
        <input name="endDate" type="date" value="${esc(b.endDate)}"></label>
      ${textField('capacity', 'Most students', b.capacity, { hint: 'Optional', inputmode: 'numeric' })}
    </div>
    <h3>Fees</h3>
    <div class="row2">
      ${textField('yearlyFee', 'Yearly fee', b.yearlyFee, { placeholder: '₹', inputmode: 'numeric' })}
      <label class="field" data-f="planId"><span class="label">Instalment plan</span><span class="hint">Set up plans in Settings</span>
        <select name="planId">${plans}</select></label>
    </div>
    <div class="fee-preview batch-preview" aria-live="polite"></div>
    ${isNew ? '' : '<p class="small muted">Changing the yearly fee applies to students who join from now on. Students already in the batch keep the fee they joined at.</p>'}
    <div class="form-actions">
      ${canDelete ? '<button type="button" class="btn danger push-left" data-act="delete">Delete batch</button>' : ''}
      <button type="button" class="btn" data-act="cancel">Cancel</button>
      <button type="submit" class="btn primary">${isNew ? 'Add batch' : 'Save changes'}</button>
    </div></form>`;
}

function lineHtml(line) {
  if (line.text) return `<div>${esc(line.text)}</div>`;
  const items = line.items.map((item) => `${esc(item.label)} <b>${esc(item.amount)}</b>`).join(' · ');
  return `<div>${esc(line.lead)}${items}</div>`;
}

// Redraws the preview box from the form as it stands.
export function preview(form, page) {
  const box = form.querySelector('.batch-preview');
  const text = (name) => form.elements.namedItem(name).value;
  const planId = Number(text('planId'));
  const { lines, bad } = previewOf({
    fee: num(form, 'yearlyFee'),
    plan: page.plans.find((p) => p.id === planId),
    sd: text('startDate'),
    ed: text('endDate'),
  });
  box.classList.toggle('warn', bad);
  box.innerHTML = lines.length
    ? lines.map(lineHtml).join('')
    : '<span class="muted">Enter the dates and yearly fee to see the instalments.</span>';
}

function readOnly(form) {
  readOnlyFields(form);
  form.querySelectorAll('[data-act="delete"], button[type="submit"]').forEach((button) => button.remove());
  const actions = form.querySelector('.form-actions');
  actions.querySelector('[data-act="cancel"]').textContent = 'Close';
  actions.insertAdjacentHTML('afterbegin', '<span class="small muted push-left">Only the owner can change batches.</span>');
}

function inputOf(form, b) {
  const text = (name) => form.elements.namedItem(name).value;
  return {
    id: b.id ?? null,
    code: text('code'),
    class: text('class'),
    subject: text('subject'),
    label: val(form, 'label'),
    teacherId: Number(text('teacherId')),
    days: [...form.querySelectorAll('input[name="days"]:checked')].map((box) => Number(box.value)),
    startTime: text('startTime'),
    endTime: text('endTime'),
    room: val(form, 'room'),
    capacity: text('capacity').trim() === '' ? null : num(form, 'capacity'),
    startDate: text('startDate'),
    endDate: text('endDate'),
    yearlyFee: num(form, 'yearlyFee'),
    planId: Number(text('planId')),
  };
}

export function batchForm(batch, page, view) {
  const isNew = !batch;
  const b = batch ?? newBatch(page);
  const dialog = modal({ title: isNew ? 'Add batch' : `Batch ${b.code}`, wide: true, body: formHtml(b, page, isNew) });
  const form = dialog.el.querySelector('form');
  const update = () => preview(form, page);
  form.addEventListener('input', update);
  form.addEventListener('change', update);
  update();
  form.querySelector('[data-act="cancel"]').addEventListener('click', dialog.close);

  if (!isOwner()) {
    readOnly(form);
    return;
  }

  form.querySelector('[data-act="delete"]')?.addEventListener('click', async (event) => {
    const button = event.currentTarget;
    clearErrors(form);
    button.disabled = true;
    try {
      await invoke('batch_delete', { id: b.id });
    } catch (error) {
      // The dialog stays, with the refusal under the form.
      button.disabled = false;
      showErrors(form, error);
      return;
    }
    dialog.close();
    toast(`Batch ${b.code} deleted`);
    redraw(view);
  });

  onSubmit(form, async () => {
    const saved = await invoke('batch_save', { batch: inputOf(form, b) });
    dialog.close();
    toast(isNew ? `Batch ${saved.code} added` : 'Changes saved');
    redraw(view);
  });
}
