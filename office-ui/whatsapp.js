// WhatsApp buttons for parents' messages: drawn by the screens with waButtons, made to work by
// wireWa. A click opens WhatsApp Desktop with the message typed; the button then reads "Sent …".
// Also the Settings tab where the owner edits the messages.

import { esc, invoke, toast } from './lib.js';
import { LANGS, errorText } from './format.js';
import { labelFields, onSubmit } from './ui.js';
import {
  FILL_INS,
  KINDS,
  OPENED_TOAST,
  baseLabel,
  buttonKey,
  langOf,
  markOf,
  openInput,
  openedMap,
  preview,
  sampleFill,
  sentLabel,
  sentTitle,
  spokenLabel,
  templatesOf,
} from './whatsapp-rules.js';

export { waButtons } from './whatsapp-rules.js';

const showFailure = (error) => toast(errorText(error), 'bad');

function mark(button, lang, at, by) {
  const label = sentLabel(at);
  button.classList.add('sent');
  button.querySelector('.wa-t').textContent = label;
  button.title = sentTitle(at, by);
  button.setAttribute('aria-label', spokenLabel(label, lang));
}

async function open(button, lang, opened) {
  button.disabled = true;
  try {
    const answer = await invoke('whatsapp_open', { input: openInput(button.dataset) });
    mark(button, lang, answer.at, null);
    // A long list draws the button again when it scrolls back into view; it comes back marked.
    opened.set(buttonKey(button.dataset), { at: answer.at, by: null, date: button.dataset.date || null });
    toast(OPENED_TOAST);
  } catch (error) {
    showFailure(error);
  } finally {
    button.disabled = false;
  }
}

function wireButton(button, setup, opened) {
  const lang = langOf(button.dataset, setup);
  button.querySelector('.wa-lang').textContent = lang.toUpperCase();
  button.setAttribute('aria-label', spokenLabel(baseLabel(button.dataset.wa), lang));
  const opening = markOf(button.dataset, opened);
  if (opening) mark(button, lang, opening.at, opening.by);
  button.addEventListener('click', (event) => {
    // The row or tile around the button has its own click.
    event.stopPropagation();
    open(button, lang, opened);
  });
}

// Each button is wired once, however often its wiring runs over it.
function unwired(root) {
  const buttons = [...root.querySelectorAll('[data-wa]:not([data-wa-wired])')];
  for (const button of buttons) button.dataset.waWired = '';
  return buttons;
}

// A wiring of the WhatsApp buttons under any root given to it, now or later (a long list draws its
// rows as they scroll into view): the set-up and the day's openings are fetched once, here.
export async function waWiring(date = null) {
  let setup, sent;
  try {
    [setup, sent] = await Promise.all([invoke('whatsapp_setup', {}), invoke('whatsapp_sent', { date })]);
  } catch (error) {
    // Without the setup or the list of openings a button can name no language and no mark: it stays
    // as drawn, but a click says why it can't open and goes no further than the button.
    return (root) => {
      for (const button of unwired(root)) {
        button.addEventListener('click', (event) => {
          event.stopPropagation();
          showFailure(error);
        });
      }
    };
  }
  const opened = openedMap(sent);
  return (root) => {
    for (const button of unwired(root)) wireButton(button, setup, opened);
  };
}

export async function wireWa(root, date = null) {
  if (!root.querySelector('[data-wa]')) return;
  (await waWiring(date))(root);
}

// ---- the WhatsApp tab of Settings

const KEEP_UNDER = 1000;

const fillInsHtml = () => FILL_INS.map((name) => `<code>{${name}}</code>`).join(' ');

function langOptions(chosen) {
  return Object.entries(LANGS)
    .map(([code, name]) => `<option value="${code}"${code === chosen ? ' selected' : ''}>${name}</option>`)
    .join('');
}

function templateHtml(kind, lang, body) {
  const field = `${kind}.${lang}`;
  return `<div class="wa-tpl">
      <label class="field" data-f="${field}"><span class="label">${LANGS[lang]}</span>
        <textarea name="${field}" rows="3" maxlength="${KEEP_UNDER}" lang="${lang}">${esc(body ?? '')}</textarea></label>
      <div class="wa-preview" data-preview="${field}" lang="${lang}"></div></div>`;
}

function tabHtml(setup) {
  const bodyOf = (kind, lang) => setup.templates.find((t) => t.kind === kind && t.lang === lang)?.body;
  const kinds = KINDS.map(
    ({ kind, title }) =>
      `<h3 class="wa-kind">${title}</h3>${Object.keys(LANGS)
        .map((lang) => templateHtml(kind, lang, bodyOf(kind, lang)))
        .join('')}`,
  ).join('');
  return `<div class="card whatsapp-tab"><h2>WhatsApp messages to parents</h2>
    <p class="muted">Staff click the WhatsApp button next to an absent student or a pending fee. WhatsApp Desktop on this PC opens the parent's chat with the message typed, and staff press Send. WhatsApp Desktop must be installed (Microsoft Store) and logged in with the centre's number.</p>
    <form novalidate class="wa-form">
      <div class="wa-settings">
        <label class="field" data-f="defaultLang"><span class="label">Default language</span>
          <select name="defaultLang">${langOptions(setup.defaultLang)}</select>
          <span class="hint">For students without their own</span></label>
        <label class="field" data-f="countryCode"><span class="label">Country code</span>
          <input name="countryCode" inputmode="numeric" maxlength="4" autocomplete="off" value="${esc(setup.countryCode)}"></label>
      </div>
      <p class="small muted wa-fill-ins">Fill-ins: ${fillInsHtml()}. The preview shows sample details.</p>
      ${kinds}
      <div class="form-actions"><button type="submit" class="btn primary">Save messages</button></div>
    </form></div>`;
}

function wirePreviews(form, fill) {
  for (const box of form.querySelectorAll('textarea')) {
    const shown = form.querySelector(`[data-preview="${CSS.escape(box.name)}"]`);
    const draw = () => {
      shown.textContent = preview(box.value, fill);
    };
    box.addEventListener('input', draw);
    draw();
  }
}

function entered(form) {
  const value = (name) => form.elements.namedItem(name).value;
  return {
    defaultLang: value('defaultLang'),
    countryCode: value('countryCode'),
    templates: templatesOf(value),
  };
}

export async function whatsappTab(el) {
  const [setup, info] = await Promise.all([invoke('whatsapp_setup', {}), invoke('app_info', {})]);
  el.innerHTML = tabHtml(setup);
  labelFields(el);
  const form = el.querySelector('.wa-form');
  wirePreviews(form, sampleFill(info?.centre?.name));
  onSubmit(form, async () => {
    await invoke('whatsapp_save', { setup: entered(form) });
    toast('WhatsApp messages saved');
    await whatsappTab(el);
  });
}
