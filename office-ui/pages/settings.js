// The Settings page: a bar of tabs over one box. Each tab's drawing lives in its own module and is
// loaded only when the tab is drawn, so a new tab is one row below plus its file.
// Nothing here touches the page until render or openSettings runs.

import { errorText, todayIso } from '../format.js';

const boxOnly = box => [box];
const withContext = (box, context) => [box, context];
const withToday = box => [box, todayIso()];

// Module paths are relative to this file.
export const TABS = [
  { key: 'centre', label: 'Centre', module: './settings-centre.js', draw: 'centreTab', args: withContext },
  { key: 'fees', label: 'Academic year & instalments', module: './settings-fees.js', draw: 'feesTab', args: boxOnly },
  { key: 'holidays', label: 'Holidays', module: './settings-holidays.js', draw: 'holidaysTab', args: boxOnly },
  { key: 'phones', label: 'Teacher phones', module: './settings-phones.js', draw: 'phonesTab', args: withContext },
  { key: 'whatsapp', label: 'WhatsApp messages', module: '../whatsapp.js', draw: 'whatsappTab', args: withContext },
  { key: 'backups', label: 'Backups', module: './settings-backups.js', draw: 'backupsTab', args: boxOnly },
  { key: 'import', label: 'Import from Excel', module: '../import-ui.js', draw: 'importTab', args: withToday },
];

const FALLBACK_KEY = 'phones';

// Kept for as long as the interface runs, so Settings opens again on the tab last shown.
let current = 'centre';

export function tabFor(key) {
  return TABS.find(tab => tab.key === key) ?? TABS.find(tab => tab.key === FALLBACK_KEY);
}

export function currentTab() {
  return tabFor(current);
}

export function openSettings(key) {
  current = key;
  if (location.hash === '#settings') window.dispatchEvent(new Event('hashchange'));
  else location.hash = '#settings';
}

// Labels are fixed texts of this file; only the ampersand needs escaping.
const tabLabel = label => label.replace(/&/g, '&amp;');

function pageHtml(shown) {
  const links = TABS.map(tab => {
    const on = tab === shown;
    return `<a href="#settings"${on ? ' class="current"' : ''} role="tab" aria-selected="${on}" data-tab="${tab.key}">${tabLabel(tab.label)}</a>`;
  }).join('');
  return `<div class="page-head"><div><h1>Settings</h1>
    <p class="muted">Your centre's details, the academic year, holidays, teachers' phones, messages, backups and imports.</p></div></div>
    <nav class="tabs" role="tablist">${links}</nav>
    <div class="tab-box" role="tabpanel"></div>`;
}

function showFailure(box, error) {
  box.innerHTML = '<div class="error-box"></div>';
  box.firstElementChild.textContent = `Something went wrong: ${errorText(error)}`;
}

async function drawTab(tab, box, context) {
  try {
    const module = await import(tab.module);
    const draw = module[tab.draw];
    if (typeof draw !== 'function') throw new Error(`${tab.module} has no ${tab.draw}.`);
    await draw(...tab.args(box, context));
  } catch (error) {
    showFailure(box, error);
  }
}

export async function render(view, context) {
  const shown = currentTab();
  view.innerHTML = pageHtml(shown);
  for (const link of view.querySelectorAll('[data-tab]')) {
    link.addEventListener('click', event => {
      event.preventDefault();
      current = link.dataset.tab;
      render(view, context);
    });
  }
  await drawTab(shown, view.querySelector('.tab-box'), context);
}
