// The Centre tab of Settings: the centre form beside facts about this installation.

import { esc, toast } from '../lib.js';
import { centreForm } from '../centre-form.js';

const DATABASE_LABEL = {
  true: '<span class="pill ok">Encrypted</span>',
  false: '<span class="pill warn">Not encrypted (development build)</span>',
};

export function centreTab(box, { app, applyBrand }) {
  const info = app.info;
  box.innerHTML = `<div class="settings-centre" style="display:grid;grid-template-columns:1.3fr 1fr;gap:16px;align-items:start">
    <section class="card"><h2>Centre</h2><div class="centre-box"></div></section>
    <section class="card"><h2>About</h2>
      <dl class="about">
        <dt>App</dt><dd>Quorva ${esc(info.version)}</dd>
        <dt>Database</dt><dd>${DATABASE_LABEL[info.encrypted === true]}</dd>
        <dt>Data folder</dt><dd class="small">${esc(info.dataDir)}</dd>
      </dl></section>
  </div>`;
  centreForm(box.querySelector('.centre-box'), {
    centre: info.centre,
    submitLabel: 'Save changes',
    onSaved: answer => {
      applyBrand(answer.centre);
      toast('Centre details saved');
    },
  });
}
