// The office side of teachers' phones: the Teacher phones tab and the Wi-Fi setup guide, on a network
// the test describes in the bridge's network file and changes while the screen is open.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { OWNER, button, createOwner, recordToasts, setUpCentre, setUpThroughCore, signIn, sqlText, toastShown, view } from './harness.mjs';
import { openCentre, tokenHash } from './phone-harness.mjs';

const SSID = 'Staff <b>Wi-Fi</b>';
const WIFI = { name: 'Wi-Fi', ip: '192.168.1.5', gateway: '192.168.1.1', mac: 'AA-BB-CC-DD-EE-FF', wireless: true, category: 'private', network: SSID };
const CABLE = { name: 'Ethernet', ip: '10.0.0.7', gateway: null, mac: '', wireless: false, category: 'unknown', network: null };
const network = (...adapters) => ({ localIp: adapters[0]?.ip ?? null, interfaces: adapters.map((a) => [a.name, a.ip]), adapters });

// One approved and two waiting phones; with `acceptedIp`, phones were given that address.
function seed({ acceptedIp } = {}) {
  const phone = (id, status) => `(${id}, 1, '${tokenHash(`token-${id}`)}', 'Android · Chrome', '${status}', '2026-12-01T09:00:00')`;
  return `
    INSERT INTO teachers (id, name, phone, pay_type, pay_rate) VALUES (1, 'Meera Nair', '9847011111', 'per_class', 500);
    INSERT INTO teacher_devices (id, teacher_id, token_hash, label, status, created_at) VALUES
      ${phone(1, 'approved')}, ${phone(2, 'pending')}, ${phone(3, 'pending')};
    ${acceptedIp ? `INSERT INTO settings (key, value) VALUES ('network.ip', ${sqlText(acceptedIp)});` : ''}`;
}

async function officePage(centre, viewport = { width: 1280, height: 800 }) {
  const page = await (await centre.newContext({ viewport })).newPage();
  await page.addInitScript(recordToasts);
  await page.goto(centre.officeUrl);
  return page;
}

async function openPhonesTab(page) {
  await page.goto(page.url().replace(/#.*$/, '') + '#settings');
  await page.getByRole('tab', { name: 'Teacher phones', exact: true }).click();
  await view(page).locator('.phones-tab').waitFor();
}

const phoneUrl = (page) => view(page).locator('.phone-url');

test('the Teacher phones tab: the address, its QR code, the choice of network and the phones', async (t) => {
  const centre = await openCentre(t, { seedSql: seed(), network: network(WIFI, CABLE) });
  await setUpThroughCore(centre);
  const page = await officePage(centre);
  await signIn(page, OWNER.name, OWNER.pin);
  await openPhonesTab(page);

  assert.equal(await phoneUrl(page).textContent(), 'http://192.168.1.5:8080');
  assert.equal(await view(page).locator('.qr svg').count(), 1);
  await view(page).getByText('1 approved · 2 waiting for approval. Approve, reject or block phones on the Staff screen.').waitFor();
  const picker = view(page).getByLabel('This PC has more than one network. Show the one the staff Wi-Fi uses:');
  assert.deepEqual(await picker.locator('option').allTextContents(), ['http://192.168.1.5:8080', 'http://10.0.0.7:8080']);
  await picker.selectOption({ index: 1 });
  await phoneUrl(page).filter({ hasText: 'http://10.0.0.7:8080' }).waitFor();
  await view(page).locator('.conn').filter({ hasText: 'Test: open the address on a phone.' }).waitFor();

  // The chosen network goes away: the tab shows the one left.
  await centre.setNetwork(network(WIFI));
  await openPhonesTab(page);
  assert.equal(await phoneUrl(page).textContent(), 'http://192.168.1.5:8080');
  assert.equal(await view(page).locator('select').count(), 0);
});

test('the guide follows the network on Windows: a Public network in step 3, a new address fixed from its warning', async (t) => {
  const centre = await openCentre(t, { seedSql: seed({ acceptedIp: '192.168.1.99' }), network: network(WIFI), system: 'windows' });
  await setUpThroughCore(centre);
  const page = await officePage(centre, { width: 1000, height: 640 });
  await signIn(page, OWNER.name, OWNER.pin);
  await page.goto(`${centre.officeUrl}#wifi`);
  const changed = view(page).locator('.net-warn', { hasText: "This PC's address changed from 192.168.1.99 to 192.168.1.5" });
  await changed.waitFor();
  await view(page).getByText('Nothing to do here.').waitFor();
  await view(page).getByText(SSID, { exact: true }).first().waitFor();
  await view(page).getByRole('link', { name: 'http://192.168.1.1' }).click();
  await button(page, 'Back to Settings').waitFor();

  await centre.setNetwork(network({ ...WIFI, category: 'public' }));
  const fix = view(page).locator('.steps').getByRole('button', { name: 'Open Windows network settings' });
  await fix.waitFor({ timeout: 15_000 });
  assert.equal(await view(page).locator('.wifi-guide > .net-warn', { hasText: 'Public' }).count(), 0, 'never in the top box');
  await fix.click();
  await view(page).getByText('Under Network profile type, choose Private network.').waitFor();
  await page.waitForFunction(async (url) => (await (await fetch(url)).json()).includes('ms-settings:network-wifi'), new URL('__test/opened', centre.officeUrl).href);
  const opened = await (await fetch(new URL('__test/opened', centre.officeUrl))).json();
  assert.deepEqual(opened, ['http://192.168.1.1', 'ms-settings:network-wifi']);

  await button(page, 'Done: teachers will scan the new code').click();
  await toastShown(page, 'Saved. Teachers can scan the new QR code now.');
  await changed.waitFor({ state: 'detached' });
  await button(page, 'Done').click();
  await view(page).locator('.phones-tab').waitFor();
});

test("on Linux the guide and the Teacher phones tab send phones through the PC's firewall", async (t) => {
  const centre = await openCentre(t, { seedSql: seed(), network: network(WIFI) });
  await setUpThroughCore(centre);
  const page = await officePage(centre);
  await signIn(page, OWNER.name, OWNER.pin);
  await page.goto(`${centre.officeUrl}#wifi`);
  await view(page).locator('.wifi-guide').waitFor();
  assert.deepEqual(await view(page).locator('.steps > li > h2').allTextContents(), [
    'Choose the Wi-Fi for staff phones',
    "Keep this PC's address the same",
    "Let phones through this PC's firewall",
    'Test with a phone',
  ]);
  await view(page).getByText('Phones reach this PC on TCP port 8080. Where a firewall runs on this PC, allow that port, for example with sudo ufw allow 8080/tcp in a terminal.').waitFor();
  const linuxPoint = 'A firewall on this PC must let phones in on TCP port 8080, for example: sudo ufw allow 8080/tcp.';
  await view(page).getByText("The phone can't open the page?").click();
  await view(page).getByText(linuxPoint).waitFor();
  assert.equal(await view(page).getByText(/Windows|Private|reinstall/).count(), 0);

  await openPhonesTab(page);
  await view(page).getByText("The phone can't open the page?").click();
  await view(page).getByText(linuxPoint).waitFor();
  assert.equal(await view(page).getByText(/Windows|Private|reinstall/).count(), 0);
});

test('first run: the guide after the first sign-in, and a PC on no network', async (t) => {
  const centre = await openCentre(t);
  const page = await officePage(centre);
  await setUpCentre(page);
  await createOwner(page, OWNER);
  await view(page).getByRole('heading', { name: 'Wi-Fi setup guide' }).waitFor();
  await view(page).getByText("One last thing before you start: set up the Wi-Fi so teachers' phones can reach this PC. It takes about 15 minutes, once.").waitFor();
  await view(page).getByText("This PC isn't connected to a network yet. Connect it to the staff Wi-Fi first.").waitFor();
  assert.equal(await view(page).locator('.qr').count(), 0);
  await button(page, 'Skip for now').click();
  await page.waitForFunction(() => location.hash === '#dashboard');

  await openPhonesTab(page);
  await view(page).getByText("This PC isn't connected to a Wi-Fi or network cable, so phones can't reach it. Connect it to the centre's router.").waitFor();
  assert.equal(await view(page).locator('.qr, select').count(), 0);
  await page.goto(`${centre.officeUrl}#wifi`);
  await button(page, 'Back to Settings').waitFor();
});
