// Settings → Academic year & instalments: the current year's first and last day, and its
// instalment plans with the dialog that adds, changes or deletes one.

import { esc, invoke, toast } from '../lib.js';
import { clearErrors, dateFields, labelFields, modal, onSubmit, showErrors } from '../ui.js';
import { exampleLine, partsLine, percentOf, startingParts, totalOf, usedText, usesNote } from '../plan-rules.js';

function yearCardHtml(year) {
  return `<div class="card"><h2>Academic year ${esc(year.name)}</h2>
    <p class="muted">Batches, instalment plans and payments belong to this year.</p>
    <form novalidate class="year-form">
      <div class="row2">
        <label class="field" data-f="startsOn"><span class="label">First day</span>
          <input name="startsOn" type="date" value="${esc(year.startsOn)}"></label>
        <label class="field" data-f="endsOn"><span class="label">Last day</span>
          <input name="endsOn" type="date" value="${esc(year.endsOn)}"></label>
      </div>
      <div class="form-actions"><button type="submit" class="btn primary">Save year</button></div>
    </form>
    <h3>At the end of the year</h3>
    <p class="muted">Start the next year: this year becomes read-only, batches and plans are copied a year on, students move up a class, and unpaid fees carry forward.</p>
    <button type="button" class="btn" data-act="new-year">Start new year…</button></div>`;
}

function planRowHtml(plan, i) {
  return `<div class="plan-row"><div class="plan-what"><b>${esc(plan.name)}</b>
      <div class="small">${esc(partsLine(plan.parts))}</div>
      <div class="small muted">${esc(exampleLine(plan.parts))}</div></div>
    <span class="small muted">${esc(usedText(plan.batches))}</span>
    <button type="button" class="btn small" data-edit="${i}">Edit</button></div>`;
}

function plansCardHtml(plans) {
  return `<div class="card"><div class="head-row"><div><h2>Instalment plans</h2>
      <p class="muted">How a batch's yearly fee is split. Each batch picks one plan.</p></div>
      <button type="button" class="btn primary" data-act="add-plan">Add plan</button></div>
    ${plans.length ? plans.map(planRowHtml).join('') : '<p class="muted">No plans yet.</p>'}</div>`;
}

// Starting a new year is its own dialog, in its own module.
async function openNewYear(box) {
  try {
    const { newYearDialog } = await import('./settings-new-year.js');
    await newYearDialog(() => redraw(box));
  } catch (error) {
    toast(String(error?.message ?? error), 'bad');
  }
}

export async function feesTab(box) {
  const { year, plans } = await invoke('fee_setup', {});
  box.innerHTML = `<div class="fees-tab">${yearCardHtml(year)}${plansCardHtml(plans)}</div>`;
  dateFields(box);
  labelFields(box);

  const form = box.querySelector('.year-form');
  onSubmit(form, async () => {
    const text = (name) => form.elements.namedItem(name).value;
    await invoke('year_save', { startsOn: text('startsOn'), endsOn: text('endsOn') });
    toast('Academic year saved');
    redraw(box);
  });
  box.querySelector('[data-act="new-year"]').addEventListener('click', () => openNewYear(box));
  box.querySelector('[data-act="add-plan"]').addEventListener('click', () => planForm(null, year, box));
  for (const button of box.querySelectorAll('[data-edit]')) {
    button.addEventListener('click', () => planForm(plans[Number(button.dataset.edit)], year, box));
  }
}

// A redraw after a change; if the fetch fails, the reason shows where the tab was.
export async function redraw(box) {
  try {
    await feesTab(box);
  } catch (error) {
    box.innerHTML = '<div class="error-box"></div>';
    box.firstElementChild.textContent = `Something went wrong: ${String(error?.message ?? error)}`;
  }
}

// ---- the plan dialog

function planFormHtml(plan) {
  const note = plan?.batches > 0 ? `<p class="notice">${esc(usesNote(plan.batches))}</p>` : '';
  const canDelete = plan && !(plan.batches > 0);
  return `<form novalidate class="plan-form">
    <label class="field" data-f="name"><span class="label">Plan name</span>
      <input name="name" autocomplete="off" placeholder="e.g. 2 instalments" value="${esc(plan?.name ?? '')}"></label>
    <div class="field" data-f="parts" role="group" aria-label="Instalments"><span class="label">Instalments</span>
      <span class="hint">Due date and share of the yearly fee.</span>
      <div class="part-rows"></div>
      <div class="part-foot"><button type="button" class="btn small" data-act="add-part">Add instalment</button>
        <span class="plan-total"></span></div></div>
    ${note}
    <div class="form-actions">
      ${canDelete ? '<button type="button" class="btn danger push-left" data-act="delete">Delete plan</button>' : ''}
      <button type="button" class="btn" data-act="cancel">Cancel</button>
      <button type="submit" class="btn primary">Save plan</button>
    </div></form>`;
}

const partRowHtml = (part, i, only) => `<div class="part-row" data-f="parts.${i}">
    <span class="part-no">${i + 1}</span>
    <input type="date" data-due="${i}" value="${esc(part.due)}" aria-label="Due date of instalment ${i + 1}">
    <span class="part-percent"><input type="number" min="1" max="100" data-percent="${i}" value="${esc(part.percent)}"
      aria-label="Share of instalment ${i + 1}"> %</span>
    <button type="button" class="btn small ghost" data-remove="${i}" aria-label="Remove"${only ? ' disabled' : ''}>×</button></div>`;

export function planForm(plan, year, box) {
  const parts = startingParts(plan, year);
  const dialog = modal({ title: plan ? 'Edit plan' : 'Add instalment plan', body: planFormHtml(plan) });
  const form = dialog.el.querySelector('form');
  const rows = form.querySelector('.part-rows');
  const total = form.querySelector('.plan-total');

  const showTotal = () => {
    const sum = totalOf(parts);
    total.textContent = `Total ${sum}%`;
    total.classList.toggle('ok', sum === 100);
    total.classList.toggle('bad', sum !== 100);
  };
  const drawRows = () => {
    rows.innerHTML = parts.map((part, i) => partRowHtml(part, i, parts.length === 1)).join('');
    dateFields(rows);
    for (const input of rows.querySelectorAll('[data-due]')) {
      const take = () => {
        parts[Number(input.dataset.due)].due = input.value;
      };
      input.addEventListener('input', take);
      input.addEventListener('change', take);
    }
    for (const input of rows.querySelectorAll('[data-percent]')) {
      input.addEventListener('input', () => {
        parts[Number(input.dataset.percent)].percent = percentOf(input.value);
        showTotal();
      });
    }
    for (const button of rows.querySelectorAll('[data-remove]')) {
      button.addEventListener('click', () => {
        parts.splice(Number(button.dataset.remove), 1);
        drawRows();
      });
    }
    showTotal();
  };
  drawRows();

  form.querySelector('[data-act="add-part"]').addEventListener('click', () => {
    parts.push({ due: '', percent: 0 });
    drawRows();
  });
  form.querySelector('[data-act="cancel"]').addEventListener('click', dialog.close);
  form.querySelector('[data-act="delete"]')?.addEventListener('click', async (event) => {
    const button = event.currentTarget;
    clearErrors(form);
    button.disabled = true;
    try {
      await invoke('plan_delete', { id: plan.id });
    } catch (error) {
      // The refusal stays under the form, the dialog open.
      button.disabled = false;
      showErrors(form, error);
      return;
    }
    dialog.close();
    toast('Plan deleted');
    redraw(box);
  });

  onSubmit(form, async () => {
    await invoke('plan_save', {
      plan: { id: plan?.id ?? null, name: form.elements.namedItem('name').value, parts: parts.map((p) => ({ ...p })) },
    });
    dialog.close();
    toast('Plan saved');
    redraw(box);
  });
}
