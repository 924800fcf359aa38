// WhatsApp buttons for parents' messages: drawn by the screens with waButtons, made to work by
// wireWa. A click opens WhatsApp Desktop with the message typed; the button then reads "Sent …".

import { invoke, toast } from './lib.js';
import { errorText } from './format.js';
import {
  OPENED_TOAST,
  baseLabel,
  langOf,
  markOf,
  openInput,
  openedMap,
  sentLabel,
  sentTitle,
  spokenLabel,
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

async function open(button, lang) {
  button.disabled = true;
  try {
    const answer = await invoke('whatsapp_open', { input: openInput(button.dataset) });
    mark(button, lang, answer.at, null);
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
    open(button, lang);
  });
}

export async function wireWa(root, date = null) {
  const buttons = [...root.querySelectorAll('[data-wa]')];
  if (!buttons.length) return;
  let setup, sent;
  try {
    [setup, sent] = await Promise.all([invoke('whatsapp_setup', {}), invoke('whatsapp_sent', { date })]);
  } catch {
    // Without the setup or the list of openings a button could name no language and no mark:
    // it stays as drawn, unlabelled and not wired.
    return;
  }
  const opened = openedMap(sent);
  for (const button of buttons) wireButton(button, setup, opened);
}
