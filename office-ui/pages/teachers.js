// The Staff screen: teachers and office staff on two tabs, their dialogs with photo, pay and PIN,
// and the teachers' phones that wait for approval.

import { esc, invoke, isOwner, toast } from '../lib.js';
import { avatar, date, modal, money, num, onSubmit, oneLine, phone, photoPicker, readOnlyFields, val } from '../ui.js';
import { errorText } from '../format.js';
import { firstName } from '../signin-labels.js';
import { todayIso } from '../format.js';
import { longList } from '../long-list.js';
import { focusOn, onBody } from '../focus-keeper.js';
import {
  DEVICE_STATUS,
  PAY,
  SUBJECTS,
  activeCount,
  addSubject,
  decisionErrorText,
  decisionMessage,
  payText,
  phonePill,
  phonesOf,
  phonesPerTeacher,
  rateLabel,
  readOnlyTitle,
  when,
} from '../staff-rules.js';

const PHONE_EXAMPLE = '98765 43210';
const EMERGENCY_EXAMPLE = 'Anil (brother) 98470 12345';

// Kept while the program runs: the tab last chosen and the phones last fetched.
let tab = 'teachers';
let phonesByTeacher = [];
// The phone list is a side matter of this page: when it can't be read, the people still show and
// the reason stands where the phones would be.
let phonesError = null;
// Where the page was last drawn, so that a save or a phone decision can draw it again.
let shown = null;

const TABS = [
  { key: 'teachers', label: 'Teachers', add: 'Add teacher' },
  { key: 'office', label: 'Office staff', add: 'Add office staff' },
];

const EMPTY = {
  teachers: { heading: 'No teachers yet', line: 'Add your teachers first. Each batch needs one.' },
  office: { heading: 'No office staff yet', line: 'Add the owner and anyone who works at the front desk.' },
};

const pill = (tone, text) => `<span class="pill ${tone}">${esc(text)}</span>`;
const LEFT_PILL = pill('muted', 'Left');
const LOCK_PILL = pill('bad', 'PIN locked');

async function loadPhones() {
  try {
    phonesByTeacher = await invoke('devices_list', {});
    phonesError = null;
  } catch (error) {
    phonesByTeacher = [];
    phonesError = error;
  }
}

const phonesErrorHtml = () => `<div class="error-box phones-error">${esc(errorText(phonesError))}</div>`;

async function redraw() {
  if (!shown) return;
  const { view, context } = shown;
  try {
    await render(view, context);
  } catch (error) {
    view.innerHTML = '<div class="error-box"></div>';
    view.firstElementChild.textContent = `Something went wrong: ${errorText(error)}`;
  }
}

// ---- phone decisions, from the banners and from a teacher's Phones section

// landing() names where the focus goes once a phone is decided, unless the user has put it elsewhere
// meanwhile.
function wireDevices(root, after, landing = () => null) {
  for (const button of root.querySelectorAll('[data-device]')) {
    button.addEventListener('click', async (event) => {
      event.stopPropagation();
      const id = Number(button.dataset.device);
      const approve = button.dataset.approve === 'true';
      const teacherName = phonesByTeacher.find((p) => p.id === id)?.teacherName ?? '';
      button.disabled = true;
      try {
        await invoke('device_decide', { id, approve });
      } catch (error) {
        button.disabled = false;
        toast(decisionErrorText(error), 'bad');
        return;
      }
      const next = landing();
      if (next && (onBody() || document.activeElement === button)) focusOn(next);
      toast(decisionMessage(approve, teacherName));
      window.dispatchEvent(new Event('quorva:devices'));
      after();
    });
  }
}

const decideButton = (id, approve, label, style) =>
  `<button type="button" class="btn small ${style}" data-device="${esc(id)}" data-approve="${approve}">${label}</button>`;

function bannerHtml(device, teachers) {
  const teacher = teachers.find((t) => t.id === device.teacherId) ?? { name: device.teacherName };
  return `<div class="phone-banner">${avatar(teacher, 40)}
    <div class="phone-banner-what"><b>${esc(device.teacherName)} wants to mark attendance from a new phone</b>
      <div class="small muted">${esc(device.label)} · asked ${esc(when(device.createdAt, todayIso()))} · correct PIN entered</div></div>
    ${decideButton(device.id, false, 'Reject', 'danger')}${decideButton(device.id, true, 'Approve phone', 'primary')}</div>`;
}

// ---- the tables

function whoHtml(person) {
  const since = person.joinedOn ? `<div class="small muted">Since ${oneLine(date(person.joinedOn))}</div>` : '';
  return `<span class="who">${avatar(person)}<span><b>${esc(person.name)}</b>${since}</span></span>`;
}

const chips = (items, tone = '') => items.map((item) => `<span class="chip${tone}">${esc(item)}</span>`).join(' ');

function teacherStatus(teacher, phones) {
  const phonesPill = phonePill(phones.get(teacher.id) ?? []);
  return [
    phonesPill ? pill(phonesPill.tone, phonesPill.text) : '',
    teacher.pinLocked ? LOCK_PILL : '',
    teacher.active ? '' : LEFT_PILL,
  ].join(' ');
}

const salaryHtml = (s) => (s.monthlySalary ? esc(money(s.monthlySalary)) : '<span class="muted">—</span>');

// Each table: its head, and a row of a person; the rows are drawn as they scroll into view.
const TABLES = {
  teachers: {
    head: (owner) => `<th>Teacher</th><th>Subjects</th><th>Phone</th>${owner ? '<th>Pay</th>' : ''}<th>Batches</th><th></th>`,
    row: (t, owner, phones) => `<tr class="clickable${t.active ? '' : ' gone'}" tabindex="0">
      <td class="name">${whoHtml(t)}</td>
      <td>${chips(t.subjects)}</td>
      <td class="nowrap">${esc(phone(t.phone))}</td>
      ${owner ? `<td class="nowrap">${esc(payText(t))}</td>` : ''}
      <td>${t.batches.length ? chips(t.batches, ' grey code') : '<span class="muted">None</span>'}</td>
      <td class="right">${teacherStatus(t, phones)}</td></tr>`,
  },
  office: {
    head: (owner) => `<th>Name</th><th>Job</th><th>Access</th><th>Phone</th>
      ${owner ? '<th class="right">Monthly salary</th>' : ''}<th></th>`,
    row: (s, owner) => `<tr class="clickable${s.active ? '' : ' gone'}" tabindex="0">
      <td class="name">${whoHtml(s)}</td>
      <td>${esc(s.jobTitle ?? '')}</td>
      <td>${s.accessRole === 'owner' ? pill('ok', 'Owner') : pill('muted', 'Office staff')}</td>
      <td class="nowrap">${esc(phone(s.phone))}</td>
      ${owner ? `<td class="right nowrap">${salaryHtml(s)}</td>` : ''}
      <td class="right">${s.pinLocked ? LOCK_PILL : ''} ${s.active ? '' : LEFT_PILL}</td></tr>`,
  },
};

function emptyHtml(owner) {
  const { heading, line } = EMPTY[tab];
  const add = TABS.find((t) => t.key === tab).add;
  return `<div class="empty"><h2>${heading}</h2><p>${line}</p>
    ${owner ? `<button type="button" class="btn primary" data-act="add">${add}</button>` : ''}</div>`;
}

function pageHtml(teachers, staff, owner) {
  const line = owner
    ? 'Teachers and office staff: contacts, subjects, pay and PINs.'
    : 'Teachers and office staff: contact details and teacher phones.';
  const add = owner
    ? `<button type="button" class="btn primary" data-act="add">${TABS.find((t) => t.key === tab).add}</button>`
    : '';
  const counts = { teachers: activeCount(teachers), office: activeCount(staff) };
  const tabs = TABS.map(
    (t) => `<button type="button" role="tab" data-tab="${t.key}" aria-selected="${t.key === tab}"${t.key === tab ? ' class="on"' : ''}>
      ${t.label} · ${counts[t.key]}</button>`,
  ).join('');
  const pending = phonesByTeacher.filter((p) => p.status === 'pending');
  const list = tab === 'teachers' ? teachers : staff;
  // A teacher's name of 19-letter words beside a 40-character subject fills more than a narrow
  // window: the table scrolls inside its card.
  const table = `<div class="scroll-x table-box"><table class="tbl staff-list"><thead><tr>${TABLES[tab].head(owner)}</tr></thead><tbody></tbody></table></div>`;
  return `<div class="page-head head-row"><div><h1>Staff</h1><p class="muted">${line}</p></div>${add}</div>
    ${phonesError ? phonesErrorHtml() : ''}
    ${pending.map((device) => bannerHtml(device, teachers)).join('')}
    <nav class="tabs" role="tablist">${tabs}</nav>
    <div class="card">${list.length ? table : emptyHtml(owner)}</div>`;
}

export async function render(view, context) {
  shown = { view, context };
  const [teachers, staff] = await Promise.all([invoke('teachers_list', {}), invoke('staff_list', {}), loadPhones()]);
  const owner = isOwner();
  view.innerHTML = pageHtml(teachers, staff, owner);

  const openNew = () => (tab === 'teachers' ? teacherForm(null) : staffForm(null));
  for (const button of view.querySelectorAll('[data-act="add"]')) button.addEventListener('click', openNew);
  for (const button of view.querySelectorAll('[data-tab]')) {
    button.addEventListener('click', () => {
      tab = button.dataset.tab;
      redraw();
    });
  }
  const tbody = view.querySelector('.staff-list tbody');
  if (tbody) {
    const phones = phonesPerTeacher(phonesByTeacher);
    const { row } = TABLES[tab];
    const list = longList(tbody, {
      items: tab === 'teachers' ? teachers : staff,
      rowHtml: (person) => row(person, owner, phones),
      kind: `people-${tab}`,
    });
    const open = tab === 'teachers' ? teacherForm : staffForm;
    tbody.addEventListener('click', (event) => {
      const person = list.itemOf(event.target);
      if (person) open(person);
    });
  }
  // A banner goes once its phone is decided; the focus goes to the chosen tab below the banners,
  // where a held or repeated Enter decides no other phone.
  wireDevices(view, redraw, () => view.querySelector('[role="tab"][aria-selected="true"]'));
}

// ---- pieces shared by both dialogs

function contactFields(person) {
  return `<div class="row2">
      <label class="field" data-f="phone"><span class="label">Mobile number</span>
        <input name="phone" type="tel" autocomplete="off" placeholder="${PHONE_EXAMPLE}" value="${esc(phone(person.phone))}"></label>
      <label class="field" data-f="email"><span class="label">Email</span><span class="hint">Optional</span>
        <input name="email" type="email" autocomplete="off" value="${esc(person.email ?? '')}"></label>
    </div>
    <label class="field" data-f="address"><span class="label">Address</span><span class="hint">Optional</span>
      <textarea name="address" rows="2">${esc(person.address ?? '')}</textarea></label>
    <div class="row2">
      <label class="field" data-f="emergencyContact"><span class="label">Emergency contact</span>
        <span class="hint">Name and number</span>
        <input name="emergencyContact" autocomplete="off" placeholder="${EMERGENCY_EXAMPLE}" value="${esc(person.emergencyContact ?? '')}"></label>
      <label class="field" data-f="joinedOn"><span class="label">Joined on</span><span class="hint">Optional</span>
        <input name="joinedOn" type="date" value="${esc(person.joinedOn ?? '')}"></label>
    </div>`;
}

function pinField(person, isNew) {
  const locked = !isNew && person.pinLocked
    ? `<div class="notice pin-locked">The PIN is locked after 5 wrong tries.
        <button type="button" class="btn small" data-act="unlock">Unlock PIN</button></div>`
    : '';
  const hint = isNew
    ? '4 to 6 digits. They use it to check in and to sign in on their phone.'
    : 'Leave blank to keep the current PIN. A new PIN also unlocks it.';
  return `<div class="pin-part">${locked}
    <label class="field" data-f="pin"><span class="label">${isNew ? 'PIN' : 'New PIN'}</span><span class="hint">${hint}</span>
      <input name="pin" type="password" inputmode="numeric" maxlength="6" autocomplete="new-password"></label></div>`;
}

function activeField(person, isNew, label) {
  if (isNew) return '';
  return `<label class="field check active-part" data-f="active">
    <input type="checkbox" name="active"${person.active ? ' checked' : ''}> ${label}</label>`;
}

function actions(isNew, addLabel) {
  return `<div class="form-actions"><button type="button" class="btn" data-act="cancel">Cancel</button>
    <button type="submit" class="btn primary">${isNew ? addLabel : 'Save changes'}</button></div>`;
}

// Office users may look but not change: what they may not see goes, the rest is disabled.
const OWNER_ONLY = ['.pay-head', '.pay-row', '.salary-part', '.pin-part', '.active-part', '.chip-x', 'button[type="submit"]'];

function readOnlyForOffice(el) {
  for (const selector of OWNER_ONLY) el.querySelectorAll(selector).forEach((node) => node.remove());
  readOnlyFields(el);
  el.querySelectorAll('.photo-row button').forEach((button) => {
    button.disabled = true;
  });
  el.querySelector('[data-act="cancel"]').textContent = 'Close';
  const heading = el.querySelector('.modal-h h2');
  heading.textContent = readOnlyTitle(heading.textContent);
}

async function unlockButton(dialog, kind, person) {
  try {
    await invoke('pin_unlock', { kind, id: person.id });
  } catch (error) {
    toast(errorText(error), 'bad');
    return;
  }
  dialog.el.querySelector('.pin-locked')?.remove();
  toast(`${person.name}'s PIN is unlocked`);
  redraw();
}

function saved(dialog, isNew, person) {
  dialog.close();
  toast(isNew ? `${person.name} added` : 'Changes saved');
  redraw();
}

// The dialog's form, its raw text reader and the photo picker beside the name.
function openDialog(title, body, start) {
  const dialog = modal({ title, wide: true, body });
  const form = dialog.el.querySelector('form');
  const text = (name) => form.elements.namedItem(name)?.value ?? '';
  const picker = photoPicker(form.querySelector('[data-f="photo"]'), start.photo, () => text('name'));
  form.elements.namedItem('name').addEventListener('input', picker.repaint);
  form.querySelector('[data-act="cancel"]').addEventListener('click', dialog.close);
  return { dialog, form, text, picker };
}

// ---- the teacher dialog

function phoneRowHtml(device, today) {
  const status = DEVICE_STATUS[device.status];
  const seen = device.lastSeen ? ` · last signed in ${when(device.lastSeen, today)}` : '';
  const approve = device.status === 'approved' ? '' : decideButton(device.id, true, 'Approve', 'primary');
  const refuse = { pending: 'Reject', approved: 'Block' }[device.status];
  return `<div class="phone-row"><div class="phone-row-what"><b>${esc(device.label)}</b>
      <div class="small muted">Added ${esc(when(device.createdAt, today))}${esc(seen)}</div></div>
    ${status ? pill(status.tone, status.text) : ''}${approve}${refuse ? decideButton(device.id, false, refuse, 'danger') : ''}</div>`;
}

function phonesSectionHtml(teacher) {
  const first = esc(firstName(teacher.name));
  const mine = phonesOf(phonesByTeacher, teacher.id);
  const today = todayIso();
  const rows = mine.length
    ? mine.map((device) => phoneRowHtml(device, today)).join('')
    : `<p class="muted">No phones yet. Show ${first} the QR code in Settings → Teacher phones.</p>`;
  return `<h3>Phones</h3>
    <p class="small muted">A phone asks for approval the first time ${first} signs in on it. Block a phone that is lost or no longer used.</p>
    ${phonesError ? phonesErrorHtml() : rows}`;
}

function phonesSection(box, teacher) {
  box.innerHTML = phonesSectionHtml(teacher);
  wireDevices(box, async () => {
    await loadPhones();
    phonesSection(box, teacher);
    redraw();
  });
}

function teacherFormHtml(start, isNew) {
  const payChoices = PAY.map(
    (pay) => `<option value="${pay.value}"${pay.value === start.payType ? ' selected' : ''}>${esc(pay.label)}</option>`,
  ).join('');
  return `<form novalidate class="person-form">
    <div class="person-top"><div class="field" data-f="photo"></div>
      <label class="field" data-f="name"><span class="label">Name</span>
        <input name="name" autocomplete="off" value="${esc(start.name)}"></label></div>
    <div class="field" data-f="subjects"><span class="label">Subjects</span>
      <span class="hint">Type a subject and press Enter. A teacher can take several.</span>
      <div class="subject-box"><span class="subject-chips"></span>
        <input name="subjectText" list="teacher-subjects" autocomplete="off" aria-label="Subject"></div>
      <datalist id="teacher-subjects">${SUBJECTS.map((s) => `<option value="${esc(s)}">`).join('')}</datalist></div>
    ${contactFields(start)}
    <h3 class="pay-head">Pay</h3>
    <div class="row2 pay-row">
      <label class="field" data-f="payType"><span class="label">Paid</span><select name="payType">${payChoices}</select></label>
      <label class="field" data-f="payRate"><span class="label rate-label">${esc(rateLabel(start.payType))}</span>
        <input name="payRate" inputmode="numeric" autocomplete="off" placeholder="₹" value="${start.payRate ? esc(start.payRate) : ''}"></label>
    </div>
    ${pinField(start, isNew)}
    ${isNew ? '' : '<div class="phones-part"></div>'}
    ${activeField(start, isNew, 'Still teaching here')}
    ${actions(isNew, 'Add teacher')}</form>`;
}

// The subject chips and the input beside them; gives the current list and a way to take in
// whatever is still typed.
function subjectPicker(form, initial) {
  let subjects = [...initial];
  const holder = form.querySelector('.subject-chips');
  const input = form.elements.namedItem('subjectText');
  const draw = () => {
    holder.innerHTML = subjects
      .map((s, i) => `<span class="chip">${esc(s)}<button type="button" class="chip-x" data-i="${i}" aria-label="Remove ${esc(s)}">×</button></span>`)
      .join('');
    input.placeholder = subjects.length ? 'Add another' : 'e.g. Maths';
    for (const x of holder.querySelectorAll('.chip-x')) {
      x.addEventListener('click', () => {
        subjects = subjects.filter((_, i) => i !== Number(x.dataset.i));
        draw();
      });
    }
  };
  const takeTyped = () => {
    subjects = addSubject(subjects, input.value);
    input.value = '';
    draw();
  };
  input.addEventListener('keydown', (event) => {
    if (event.key === 'Enter' || event.key === ',') {
      // Enter here means "add this subject", never "save the teacher".
      event.preventDefault();
      takeTyped();
    } else if (event.key === 'Backspace' && input.value === '' && subjects.length) {
      subjects = subjects.slice(0, -1);
      draw();
    }
  });
  // Picking from the suggestions sets the whole value at once.
  input.addEventListener('input', () => {
    if (SUBJECTS.includes(input.value)) takeTyped();
  });
  draw();
  return { list: () => subjects, takeTyped };
}

export function teacherForm(teacher) {
  const isNew = !teacher;
  const start = teacher ?? { name: '', subjects: [], payType: 'per_class', payRate: 0, active: true, photo: null };
  const { dialog, form, text, picker } = openDialog(isNew ? 'Add teacher' : `Edit ${teacher.name}`, teacherFormHtml(start, isNew), start);
  const subjects = subjectPicker(form, start.subjects);
  const payType = form.elements.namedItem('payType');
  payType.addEventListener('change', () => {
    form.querySelector('.rate-label').textContent = rateLabel(payType.value);
  });
  form.querySelector('[data-act="unlock"]')?.addEventListener('click', () => unlockButton(dialog, 'teacher', teacher));
  if (!isNew) phonesSection(form.querySelector('.phones-part'), teacher);

  onSubmit(form, async () => {
    subjects.takeTyped();
    const answer = await invoke('teacher_save', {
      teacher: {
        id: teacher?.id ?? null,
        name: text('name'),
        phone: text('phone'),
        email: val(form, 'email'),
        address: val(form, 'address'),
        emergencyContact: val(form, 'emergencyContact'),
        photo: picker.get(),
        joinedOn: val(form, 'joinedOn'),
        subjects: subjects.list(),
        payType: text('payType'),
        payRate: num(form, 'payRate'),
        pin: val(form, 'pin'),
        active: isNew ? true : form.elements.namedItem('active').checked,
      },
    });
    saved(dialog, isNew, answer);
  });
  if (!isOwner()) readOnlyForOffice(dialog.el);
}

// ---- the staff dialog

const ROLES = [
  { value: 'owner', label: 'Owner', line: 'Everything, including money totals, salary and settings' },
  { value: 'office', label: 'Office staff', line: 'Students, attendance, taking fees, WhatsApp, approving phones' },
];

function staffFormHtml(start, isNew) {
  const roles = ROLES.map(
    (role) => `<label class="role-choice"><input type="radio" name="accessRole" value="${role.value}"${role.value === start.accessRole ? ' checked' : ''}>
      <span><b>${role.label}</b><span class="small muted">${role.line}</span></span></label>`,
  ).join('');
  return `<form novalidate class="person-form">
    <div class="person-top"><div class="field" data-f="photo"></div>
      <div class="person-top-fields">
        <label class="field" data-f="name"><span class="label">Name</span>
          <input name="name" autocomplete="off" value="${esc(start.name)}"></label>
        <label class="field" data-f="jobTitle"><span class="label">Job title</span><span class="hint">Optional</span>
          <input name="jobTitle" autocomplete="off" placeholder="e.g. Front office, Accountant" value="${esc(start.jobTitle ?? '')}"></label>
      </div></div>
    <div class="field" data-f="accessRole" role="radiogroup" aria-label="What they can do in the app">
      <span class="label">What they can do in the app</span><div class="role-choices">${roles}</div></div>
    ${contactFields(start)}
    <label class="field salary-part" data-f="monthlySalary"><span class="label">Monthly salary</span>
      <span class="hint">Leave 0 for the owner if not paid a salary.</span>
      <input name="monthlySalary" inputmode="numeric" autocomplete="off" value="${esc(start.monthlySalary ?? 0)}"></label>
    ${pinField(start, isNew)}
    ${activeField(start, isNew, 'Still working here')}
    ${actions(isNew, 'Add')}</form>`;
}

export function staffForm(person) {
  const isNew = !person;
  const start = person ?? { name: '', jobTitle: null, accessRole: 'office', monthlySalary: 0, active: true, photo: null };
  const { dialog, form, text, picker } = openDialog(isNew ? 'Add office staff' : `Edit ${person.name}`, staffFormHtml(start, isNew), start);
  form.querySelector('[data-act="unlock"]')?.addEventListener('click', () => unlockButton(dialog, 'staff', person));

  onSubmit(form, async () => {
    const answer = await invoke('staff_save', {
      staff: {
        id: person?.id ?? null,
        name: text('name'),
        jobTitle: val(form, 'jobTitle'),
        accessRole: form.querySelector('[name="accessRole"]:checked')?.value ?? '',
        phone: text('phone'),
        email: val(form, 'email'),
        address: val(form, 'address'),
        emergencyContact: val(form, 'emergencyContact'),
        photo: picker.get(),
        joinedOn: val(form, 'joinedOn'),
        monthlySalary: num(form, 'monthlySalary'),
        pin: val(form, 'pin'),
        active: isNew ? true : form.elements.namedItem('active').checked,
      },
    });
    saved(dialog, isNew, answer);
  });
  if (!isOwner()) readOnlyForOffice(dialog.el);
}
