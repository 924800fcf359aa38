// What the sign-in screens say about a person; no DOM here, so node can test it.

export const ROLE = { owner: 'Owner', office: 'Office staff' };

export function roleName(role) {
  return ROLE[role] ?? ROLE.office;
}

// The line under a name on the sign-in list: the job title, or the role when there is none;
// owners are marked unless the title already says so.
export function roleLine(person) {
  const title = String(person.jobTitle ?? '').trim();
  const text = title || roleName(person.role);
  return person.role === 'owner' && text !== ROLE.owner ? `${text} · ${ROLE.owner}` : text;
}

export function firstName(name) {
  const text = String(name ?? '').trim();
  const space = text.indexOf(' ');
  return space < 0 ? text : text.slice(0, space);
}
