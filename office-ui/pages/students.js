// The Students screen: find students, open a profile with attendance and fees, add or change a
// student, and mark one as left or bring them back.

import { esc, invoke, isOwner, toast } from '../lib.js';
import { LANGS, STATUS, avatar, date, days, modal, money, num, onSubmit, oneLine, phone, time, val } from '../ui.js';
import { errorText } from '../format.js';
import { longList } from '../long-list.js';
import {
  BLOOD,
  attendanceSummary,
  batchFee,
  classChoices,
  classSuggestions,
  countText,
  currentBatchIds,
  currentMemberships,
  feeButtons,
  feeLine,
  feePreview,
  isFull,
  isLow,
  leftLine,
  listCase,
  monthName,
  noBatchesText,
  offeredBatches,
  profileFacts,
} from '../student-rules.js';

const SEARCH_PAUSE_MS = 200;
const PHONE_EXAMPLE = '98765 43210';

// Kept at module level so the filters are as the user left them when they come back to the screen.
const q = { text: '', class: '', batchId: null, includeInactive: false };

// The screen on show: the latest batches page, its long list and how to fetch the list again.
const screen = { page: { today: '', batches: [] }, list: null, refresh: async () => {} };
let searchTimer = null;

// The fee pieces belong to the fee screens; they load when a profile or a payment needs them.
const feeUi = () => import('../fee-ui.js');

const showFailure = (error) => toast(errorText(error), 'bad');

// ---- the list

const options = (items, chosen) =>
  items
    .map(({ value, label }) => `<option value="${esc(value)}"${value === chosen ? ' selected' : ''}>${esc(label)}</option>`)
    .join('');

function pageHtml(page) {
  const classes = classChoices(page.batches).map((c) => ({ value: c, label: c }));
  const batches = page.batches.map((b) => ({ value: String(b.id), label: b.code }));
  return `<div class="page-head head-row">
      <div><h1>Students</h1><p class="muted">Everyone studying at your centre this year.</p></div>
      <button type="button" class="btn primary" data-act="add"${page.batches.length ? '' : ' disabled'}>Add student</button>
    </div>
    <div class="toolbar">
      <input type="search" name="search" class="toolbar-search" placeholder="Search name, parent or phone"
        aria-label="Search students" autocomplete="off" value="${esc(q.text)}">
      <select name="class" aria-label="Class"><option value="">All classes</option>${options(classes, q.class)}</select>
      <select name="batch" aria-label="Batch"><option value="">All batches</option>${options(batches, String(q.batchId))}</select>
      <label class="check"><input type="checkbox" name="left"${q.includeInactive ? ' checked' : ''}> Show students who left</label>
      <span class="toolbar-count muted"></span>
    </div>
    <div class="card students-list"></div>`;
}

const batchChips = (codes) =>
  codes.length ? codes.map((code) => `<span class="chip grey code">${esc(code)}</span>`).join(' ') : '<span class="muted">None</span>';

function rowHtml(row) {
  return `<tr class="clickable${row.active ? '' : ' gone'}" tabindex="0" data-id="${esc(row.id)}">
    <td class="name"><span class="who">${avatar({ name: row.name }, 32)}<b>${esc(row.name)}</b></span></td>
    <td>${esc(row.class)}</td>
    <td>${batchChips(row.batchCodes)}</td>
    <td>${esc(row.parentName)}</td>
    <td class="nowrap">${esc(phone(row.parentPhone))}</td>
    <td class="right">${row.active ? '' : '<span class="pill muted">Left</span>'}</td></tr>`;
}

const LIST_DRAWINGS = {
  noBatch: () => `<div class="empty"><h2>Add a batch first</h2>
      <p>Students join batches, and the batch sets their yearly fee.</p>
      <a class="btn" href="#batches">Go to Batches</a></div>`,
  noMatch: () => '<div class="empty">No students match.</div>',
  noStudents: () => `<div class="empty"><h2>No students yet</h2>
      <button type="button" class="btn primary" data-act="add">Add student</button></div>`,
};

const TABLE = `<table class="tbl"><thead><tr><th>Student</th><th>Class</th><th>Batches</th><th>Parent</th>
    <th>Parent's phone</th><th></th></tr></thead><tbody></tbody></table>`;

// The rows are drawn in part as the view scrolls; a new list of rows reuses the table.
function drawList(box, rows) {
  const shown = listCase(screen.page.batches, rows, q);
  if (shown !== 'rows') {
    screen.list = null;
    box.innerHTML = LIST_DRAWINGS[shown]();
    return;
  }
  if (screen.list?.tbody.isConnected) {
    screen.list.setItems(rows);
    return;
  }
  box.innerHTML = TABLE;
  screen.list = longList(box.querySelector('tbody'), { items: rows, rowHtml, kind: 'students' });
}

// One handler for the list's buttons and rows, whichever are drawn.
function wireList(box) {
  box.addEventListener('click', (event) => {
    if (event.target.closest('[data-act="add"]')) {
      studentForm(null);
      return;
    }
    const row = screen.list?.itemOf(event.target);
    if (row) profile(row.id);
  });
}

function wireToolbar(view) {
  const search = view.querySelector('[name="search"]');
  const classList = view.querySelector('[name="class"]');
  const batchList = view.querySelector('[name="batch"]');
  const left = view.querySelector('[name="left"]');
  // The rows a filter finds stand under the tool bar.
  const filtered = () => screen.refresh({ withBatches: false }).then(() => screen.list?.reveal(0, search));
  // The text counts at once, so a filter chosen during the pause uses it; only the asking waits.
  search.addEventListener('input', () => {
    q.text = search.value;
    clearTimeout(searchTimer);
    searchTimer = setTimeout(filtered, SEARCH_PAUSE_MS);
  });
  classList.addEventListener('change', () => {
    q.class = classList.value;
    filtered();
  });
  batchList.addEventListener('change', () => {
    q.batchId = batchList.value ? Number(batchList.value) : null;
    filtered();
  });
  left.addEventListener('change', () => {
    q.includeInactive = left.checked;
    filtered();
  });
  view.querySelector('.page-head [data-act="add"]').addEventListener('click', () => studentForm(null));
}

export async function render(view) {
  const asked = { ...q };
  // The batches page is asked for once on opening, beside the list.
  const [page, rows] = await Promise.all([invoke('batches_page', {}), invoke('students_list', { query: asked })]);
  screen.page = page;
  screen.list = null;
  view.innerHTML = pageHtml(page);
  const addButton = view.querySelector('.page-head [data-act="add"]');
  const count = view.querySelector('.toolbar-count');
  const box = view.querySelector('.students-list');

  const show = (found, batches) => {
    screen.page = batches;
    addButton.disabled = !batches.batches.length;
    count.textContent = countText(found.length);
    drawList(box, found);
  };
  // Throws when a command fails; only the opening lets that reach the shell. A filter changes only
  // the list; a change to a student can change the batches' counts too.
  const load = async (withBatches) => {
    const [found, batches] = await Promise.all([
      invoke('students_list', { query: { ...q } }),
      withBatches ? invoke('batches_page', {}) : screen.page,
    ]);
    show(found, batches);
  };
  screen.refresh = ({ withBatches = true } = {}) => load(withBatches).catch(() => {});
  wireList(box);
  wireToolbar(view);
  show(rows, page);
  // The list shown until this one drew stays usable; a filter changed there is drawn above and the
  // list must follow it.
  if (Object.keys(q).some((key) => q[key] !== asked[key])) screen.refresh({ withBatches: false });
}

// ---- the profile

const factHtml = ({ label, lines }) =>
  `<dt>${esc(label)}</dt><dd>${lines.map((line) => `<div>${esc(line)}</div>`).join('')}</dd>`;

const lowClass = (percent) => (isLow(percent) ? ' low' : '');

export function attendanceBox(months) {
  const { present, held, percent } = attendanceSummary(months);
  if (!held) return '<div class="attendance"><h3>Attendance</h3><p class="muted">No attendance taken yet.</p></div>';
  const chips = months
    .map(
      (m) => `<span class="chip month${lowClass(m.percent)}" title="${esc(`${m.present} of ${m.held} classes`)}">
        ${esc(monthName(m.month))} ${esc(m.percent)}%</span>`,
    )
    .join(' ');
  return `<div class="attendance"><h3>Attendance</h3><div class="months">${chips}</div>
    <p>This year: <b class="${lowClass(percent).trim()}">${percent}%</b> present at ${present} of ${held} classes</p></div>`;
}

function membershipHtml(m) {
  return `<div class="member-card"><div><b>${esc(m.code)}</b> <span class="muted">${esc(m.name)}</span></div>
    <div class="small muted">Joined ${esc(date(m.joinedOn))}</div><div class="member-fee">${esc(money(m.fee))}</div></div>`;
}

function batchesHtml(student) {
  const current = currentMemberships(student);
  const left = leftLine(student);
  return `<h3>Batches this year</h3>
    ${current.length ? current.map(membershipHtml).join('') : '<p class="muted">Not in any batch.</p>'}
    ${left ? `<p class="small muted">${esc(left)}</p>` : ''}`;
}

function yearlyFeeHtml(student) {
  const discount = student.discount > 0 ? ` <span class="muted">after ${esc(money(student.discount))} discount</span>` : '';
  return `<div class="member-card"><div class="small muted">Yearly fee</div>
    <div><b class="big">${esc(money(student.yearlyFee))}</b>${discount}</div></div>`;
}

function feesHtml(summary, paymentCount, fees) {
  const buttons = feeButtons(summary, paymentCount);
  return `<h3>Fees</h3><div class="fee-line">${fees.feePill(summary)} <span>${esc(feeLine(summary))}</span></div>
    <div class="button-row">
      ${buttons.details ? '<button type="button" class="btn" data-act="fee-details">Fee details</button>' : ''}
      ${buttons.pay ? '<button type="button" class="btn primary" data-act="take-payment">Take payment</button>' : ''}
    </div>`;
}

function profileHtml(student, months, detail, fees) {
  const leftPill = student.active ? '' : `<span class="pill muted">Left on ${esc(date(student.leftOn))}</span>`;
  const foot = student.active
    ? '<button type="button" class="btn danger" data-act="active">Mark as left the centre</button>'
    : '<button type="button" class="btn" data-act="active">Bring back</button>';
  return `<div class="profile-head">${avatar({ name: student.name }, 56)}
      <div class="profile-who"><h2>${esc(student.name)}</h2>
        <div class="muted">Class ${esc(student.class)}</div>${leftPill}</div>
      <button type="button" class="btn" data-act="edit">Edit</button></div>
    <div class="profile-cols">
      <div><dl class="facts">${profileFacts(student).map(factHtml).join('')}</dl>${attendanceBox(months)}</div>
      <div>${batchesHtml(student)}${yearlyFeeHtml(student)}${feesHtml(detail.summary, detail.payments.length, fees)}</div>
    </div>
    <div class="form-actions">${foot}</div>`;
}

async function setActive(dialog, student, button) {
  button.disabled = true;
  try {
    await invoke('student_set_active', { id: student.id, active: !student.active });
  } catch (error) {
    // The profile stays as it was, so the user can read why and try again.
    button.disabled = false;
    showFailure(error);
    return;
  }
  dialog.close();
  toast(student.active ? `${student.name} marked as left` : `${student.name} is back`);
  screen.refresh();
}

export async function profile(id) {
  let student, months, detail, fees;
  try {
    [student, months, detail, fees] = await Promise.all([
      invoke('student_get', { id }),
      invoke('student_attendance', { id }),
      invoke('fee_detail', { studentId: id }),
      feeUi(),
    ]);
  } catch {
    // A profile that can't be read opens nothing and says nothing; the list stays as it was.
    return;
  }
  const dialog = modal({ title: 'Student', wide: true, body: profileHtml(student, months, detail, fees) });
  const on = (act, handler) => dialog.el.querySelector(`[data-act="${act}"]`)?.addEventListener('click', handler);
  const reopen = async () => {
    await screen.refresh();
    profile(id);
  };
  on('edit', () => {
    dialog.close();
    studentForm(student);
  });
  on('fee-details', () => {
    dialog.close();
    fees.feeDetail(id, reopen);
  });
  on('take-payment', () => {
    dialog.close();
    fees.takePayment(detail.summary, reopen);
  });
  on('active', (event) => setActive(dialog, student, event.currentTarget));
}

// ---- the add and edit form

const choice = (value, label, chosen) =>
  `<option value="${esc(value)}"${value === chosen ? ' selected' : ''}>${esc(label)}</option>`;

function formHtml(start, isNew, suggestions) {
  const owner = isOwner();
  const bloodChoices = BLOOD.map((group) => choice(group, group, start.bloodGroup ?? '')).join('');
  const langChoices = Object.entries(LANGS).map(([code, name]) => choice(code, name, start.msgLang ?? '')).join('');
  return `<form novalidate class="student-form">
    <div class="row2">
      <label class="field" data-f="name"><span class="label">Student's name</span>
        <input name="name" autocomplete="off" value="${esc(start.name)}"></label>
      <label class="field" data-f="class"><span class="label">Class</span>
        <input name="class" list="student-classes" autocomplete="off" placeholder="e.g. 10" value="${esc(start.class)}">
        <datalist id="student-classes">${suggestions.map((c) => `<option value="${esc(c)}">`).join('')}</datalist></label>
    </div>
    <div class="field" data-f="batchIds" role="group" aria-label="Batches"><span class="label">Batches</span>
      <span class="hint">Showing batches for this class. Fees are fixed when the student joins.</span>
      <div class="batch-pick"></div></div>
    <div class="row2">
      <label class="field" data-f="parentName"><span class="label">Parent or guardian</span>
        <input name="parentName" autocomplete="off" value="${esc(start.parentName ?? '')}"></label>
      <label class="field" data-f="parentPhone"><span class="label">Parent's mobile</span>
        <span class="hint">WhatsApp messages go here</span>
        <input name="parentPhone" type="tel" autocomplete="off" placeholder="${PHONE_EXAMPLE}" value="${esc(phone(start.parentPhone))}"></label>
    </div>
    <div class="row2">
      <label class="field" data-f="mobile"><span class="label">Student's mobile</span><span class="hint">Optional</span>
        <input name="mobile" type="tel" autocomplete="off" value="${esc(phone(start.mobile))}"></label>
      <label class="field" data-f="bloodGroup"><span class="label">Blood group</span>
        <select name="bloodGroup">${choice('', 'Not known', start.bloodGroup ?? '')}${bloodChoices}</select></label>
    </div>
    <div class="row2">
      <label class="field" data-f="admissionDate"><span class="label">Admission date</span>
        <input name="admissionDate" type="date" value="${esc(start.admissionDate)}"></label>
      <label class="field" data-f="address"><span class="label">Address</span>
        <textarea name="address" rows="2">${esc(start.address ?? '')}</textarea></label>
    </div>
    <div class="row2">
      <label class="field" data-f="msgLang"><span class="label">WhatsApp message language</span>
        <select name="msgLang">${choice('', 'Centre default', start.msgLang ?? '')}${langChoices}</select></label>
      <label class="field" data-f="discount"><span class="label">Discount on the yearly fee</span>
        <span class="hint">${owner ? '₹, optional' : 'Only the owner can give a discount'}</span>
        <input name="discount" inputmode="numeric" autocomplete="off" value="${start.discount ? esc(start.discount) : ''}"${owner ? '' : ' disabled'}></label>
    </div>
    <div class="fee-preview"></div>
    ${isNew ? '<label class="check"><input type="checkbox" name="firstPayment" checked> Take the first payment after saving</label>' : ''}
    <div class="form-actions">
      <button type="button" class="btn" data-act="cancel">Cancel</button>
      <button type="submit" class="btn primary">${isNew ? 'Add student' : 'Save changes'}</button>
    </div></form>`;
}

function batchOptionHtml(batch, student, ticked) {
  const full = isFull(batch, student);
  return `<label class="batch-opt${full ? ' full' : ''}">
    <input type="checkbox" value="${esc(batch.id)}"${ticked ? ' checked' : ''}${full ? ' disabled' : ''}>
    <span class="batch-opt-what"><span><b class="nowrap">${esc(batch.code)}</b> ${esc(batch.subject)}</span>
      <span class="small muted">${esc(batch.teacherName)} · ${oneLine(days(batch.days))} · ${oneLine(time(batch.startTime))}</span></span>
    ${batch.status === 'upcoming' ? STATUS.upcoming : ''}${full ? '<span class="pill bad">Full</span>' : ''}
    <span class="batch-opt-fee">${esc(money(batchFee(batch, student)))} / year</span></label>`;
}

async function firstPayment(studentId) {
  try {
    const [detail, fees] = await Promise.all([invoke('fee_detail', { studentId }), feeUi()]);
    if (detail.summary.balance > 0) fees.takePayment(detail.summary, () => screen.refresh());
  } catch (error) {
    showFailure(error);
  }
}

export function studentForm(student) {
  const page = screen.page;
  const isNew = !student;
  const start = student ?? { name: '', class: '', admissionDate: page.today, discount: 0, msgLang: null, batches: [] };
  const ticked = currentBatchIds(student);
  const dialog = modal({
    title: isNew ? 'Add student' : `Edit ${student.name}`,
    wide: true,
    body: formHtml(start, isNew, classSuggestions(page.batches)),
  });
  const form = dialog.el.querySelector('form');
  const text = (name) => form.elements.namedItem(name).value;
  const pick = form.querySelector('.batch-pick');
  const preview = form.querySelector('.fee-preview');

  const drawPreview = () => {
    const fees = page.batches.filter((b) => ticked.has(b.id)).map((b) => batchFee(b, student));
    const shown = feePreview(fees, num(form, 'discount'));
    preview.innerHTML = shown.message
      ? `<span class="muted">${esc(shown.message)}</span>`
      : `Yearly fee: <b>${esc(shown.yearly)}</b> <span class="muted">${esc(shown.detail)}</span>`;
  };
  const drawBatches = () => {
    const offered = offeredBatches(page.batches, ticked, text('class'));
    pick.innerHTML = offered.length
      ? offered.map((batch) => batchOptionHtml(batch, student, ticked.has(batch.id))).join('')
      : `<p class="muted">${esc(noBatchesText(text('class')))}</p>`;
    for (const box of pick.querySelectorAll('input[type="checkbox"]')) {
      box.addEventListener('change', () => {
        if (box.checked) ticked.add(Number(box.value));
        else ticked.delete(Number(box.value));
        drawPreview();
      });
    }
  };

  form.elements.namedItem('class').addEventListener('input', drawBatches);
  form.elements.namedItem('discount').addEventListener('input', drawPreview);
  form.querySelector('[data-act="cancel"]').addEventListener('click', dialog.close);
  onSubmit(form, async () => {
    const saved = await invoke('student_save', {
      student: {
        id: student?.id ?? null,
        name: text('name'),
        class: text('class'),
        address: val(form, 'address'),
        bloodGroup: val(form, 'bloodGroup'),
        mobile: val(form, 'mobile'),
        parentName: text('parentName'),
        parentPhone: text('parentPhone'),
        admissionDate: text('admissionDate'),
        discount: num(form, 'discount'),
        msgLang: val(form, 'msgLang'),
        batchIds: [...ticked],
      },
    });
    const takeFirstPayment = isNew && form.elements.namedItem('firstPayment').checked;
    dialog.close();
    toast(isNew ? `${saved.name} added` : 'Changes saved');
    screen.refresh();
    if (takeFirstPayment) firstPayment(saved.id);
  });
  drawBatches();
  drawPreview();
}
