// The two screens of the sign-in gate: choosing a person and typing their PIN, and the first
// owner's set-up on a new installation. Both end by handing the signed-in OfficeUser to `done`.

import { invoke, esc, paintMark } from './lib.js';
import { onSubmit, showErrors, avatar, hasFieldError, labelFields } from './ui.js';
import { errorText } from './format.js';
import { roleLine, roleName, firstName } from './signin-labels.js';

const LOCKED_NOTICE = 'This PIN is locked after 5 wrong tries. The owner can unlock it on the Staff screen.';

// The card both screens stand in: the centre's badge and name above the screen's own content.
function frame(element, centre, inner) {
  element.innerHTML = `<div class="signin-card">
    <div class="signin-brand"><span class="mark"></span>
      <div><b>${esc(centre?.name)}</b><div class="small muted">Office PC</div></div></div>
    ${inner}</div>`;
  paintMark(element.querySelector('.mark'), centre ?? {});
  return element.firstElementChild;
}

function pinPill(person) {
  if (person.pinLocked) return '<span class="pill bad">PIN locked</span>';
  if (!person.hasPin) return '<span class="pill muted">No PIN</span>';
  return '';
}

function listHtml(people, notice) {
  const rows = people.map((person, index) => `<button type="button" class="person" data-i="${index}">
      ${avatar({ name: person.name }, 40)}
      <span class="person-who"><b>${esc(person.name)}</b><span class="small muted">${esc(roleLine(person))}</span></span>
      ${pinPill(person)}</button>`).join('');
  return `<h2>Who's signing in?</h2>
    ${notice ? `<div class="notice">${esc(notice)}</div>` : ''}
    <div class="people" style="max-height:50vh;overflow-y:auto">${rows}</div>
    <p class="small muted">Teachers mark attendance on their phones, so they don't sign in here.</p>`;
}

function pinNotice(person) {
  if (person.pinLocked) return LOCKED_NOTICE;
  if (!person.hasPin) return `${firstName(person.name)} has no PIN yet. The owner can set one on the Staff screen.`;
  return '';
}

function pinHtml(person) {
  const notice = pinNotice(person);
  const off = notice ? ' disabled' : '';
  return `<button type="button" class="link back">‹ Not ${esc(firstName(person.name))}?</button>
    <div class="pin-who">${avatar({ name: person.name }, 64)}<h2>${esc(person.name)}</h2>
      <div class="muted">${esc(roleName(person.role))}</div></div>
    <form novalidate>
      ${notice ? `<div class="notice">${esc(notice)}</div>` : ''}
      <label class="field" data-f="pin"><span class="label">PIN</span>
        <input name="pin" type="password" inputmode="numeric" maxlength="6" autocomplete="off"${off}></label>
      <div class="form-actions"><button type="submit" class="btn primary"${off}>Sign in</button></div>
    </form>`;
}

// Once a form has signed someone in it sends nothing more: the gate is hidden then, but WebKit leaves
// the focus in its PIN box until it next draws, and an Enter there would sign in a second time. The
// PINs typed go with the sign-in. signIn gives the OfficeUser, or null for a refusal it has shown.
function onSignIn(form, signIn, done) {
  let signedIn = false;
  onSubmit(form, async () => {
    if (signedIn) return;
    const user = await signIn();
    if (!user) return;
    signedIn = true;
    for (const box of form.querySelectorAll('input[type="password"]')) box.value = '';
    done(user);
  });
}

export async function signInScreen(gate, centre, done, notice = '') {
  let people;
  try {
    people = await invoke('office_people', {});
  } catch (error) {
    // Without the list nobody can sign in; say why rather than leave an empty gate.
    frame(gate, centre, `<h2>Who's signing in?</h2><div class="form-err">${esc(errorText(error))}</div>`);
    return;
  }

  const showList = () => {
    const card = frame(gate, centre, listHtml(people, notice));
    for (const button of card.querySelectorAll('[data-i]')) {
      button.addEventListener('click', () => showPinStep(people[Number(button.dataset.i)]));
    }
  };

  const showPinStep = person => {
    // The notice was for the list as first shown; coming back should not repeat it.
    notice = '';
    const card = frame(gate, centre, pinHtml(person));
    labelFields(card);
    card.querySelector('.back').addEventListener('click', showList);
    const form = card.querySelector('form');
    const pin = form.elements.pin;
    onSignIn(
      form,
      async () => {
        try {
          return await invoke('office_sign_in', { staffId: person.id, pin: pin.value });
        } catch (error) {
          showErrors(form, error);
          // A refused PIN stays selected so the next digits replace it.
          if (hasFieldError(pin)) pin.select();
          return null;
        }
      },
      done,
    );
    pin.focus();
  };

  showList();
}

export function ownerScreen(gate, centre, done) {
  const card = frame(gate, centre, `<h2>Your sign-in</h2>
    <p class="muted">Everyone at the office signs in with their own PIN. Start with yours: you are the owner and can do everything. You'll add office staff on the Staff screen.</p>
    <form novalidate>
      <label class="field" data-f="name"><span class="label">Your name</span>
        <input name="name" maxlength="60" autocomplete="off"></label>
      <label class="field" data-f="phone"><span class="label">Mobile number</span>
        <input name="phone" type="tel" placeholder="98765 43210"></label>
      <div class="row2">
        <label class="field" data-f="pin"><span class="label">PIN</span><span class="hint">4 to 6 digits</span>
          <input name="pin" type="password" inputmode="numeric" maxlength="6" autocomplete="new-password"></label>
        <label class="field" data-f="pinAgain"><span class="label">PIN again</span>
          <input name="pinAgain" type="password" inputmode="numeric" maxlength="6" autocomplete="new-password"></label>
      </div>
      <div class="form-actions"><button type="submit" class="btn primary">Save and sign in</button></div>
    </form>`);
  labelFields(card);
  const form = card.querySelector('form');
  const typed = name => form.elements[name].value;
  onSignIn(
    form,
    () => {
      const owner = { name: typed('name'), phone: typed('phone'), pin: typed('pin'), pinAgain: typed('pinAgain') };
      return invoke('owner_create', { owner });
    },
    done,
  );
  form.elements.name.focus();
}
