// The Drive side of the chooser in the page: the folder browser's breadcrumb, skeleton,
// empty and error states and the labels of "Utiliser ce dossier". The engine's Drive
// methods are played by the test here (the page's calls are answered in flight).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPage } from './app.mjs';
import { useServerAndBrowser } from './serve.mjs';

const app = useServerAndBrowser();

// Answers the Drive methods with `drive(method, params)`: a value, an Error, or a
// promise of either; other methods reach the engine.
async function pageWithDrive(drive) {
  const page = await openPage(app.browser, app.server);
  const calls = [];
  await page.route('**/api', async (route) => {
    const { method, params } = route.request().postDataJSON();
    if (!['connectDrive', 'driveListFolders', 'driveHasPlan', 'openDriveAt'].includes(method)) return route.continue();
    calls.push([method, params]);
    try {
      const value = await drive(method, params);
      await route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ value: value ?? null }) });
    } catch (e) {
      await route.fulfill({ status: 422, contentType: 'application/json', body: JSON.stringify({ message: e.message }) });
    }
  });
  await page.getByRole('button', { name: 'Connecter Drive' }).click();
  return { page, calls };
}

const later = (ms, value) => new Promise((r) => setTimeout(() => r(value), ms));

test('a cancelled sign-in shows nothing; another failure shows its text', async () => {
  for (const [message, shown] of [
    ['Connexion Annulée par l’utilisateur', false],
    ['OAuth CANCELLED', false],
    ['sync timeout', true],
  ]) {
    const { page } = await pageWithDrive(() => {
      throw new Error(message);
    });
    await page.getByRole('button', { name: 'Connecter Drive' }).waitFor();
    await page.waitForFunction(() => !document.querySelector('.spinner'));
    assert.equal(await page.getByText('Connexion interrompue').count(), shown ? 1 : 0, message);
    if (shown) assert.equal(await page.getByRole('alert').locator('.error-text').innerText(), 'sync timeout');
    await page.close();
  }
});

test('browsing folders: breadcrumb, empty folder, errors and retry, late listings dropped', async () => {
  let failNext = false;
  let openRoot;  // the first listing waits until the loading state has been checked
  const rootOpened = new Promise((resolve) => (openRoot = resolve));
  const { page, calls } = await pageWithDrive(async (method, p) => {
    if (method === 'connectDrive') return null;
    if (method === 'driveListFolders') {
      if (p.folderId === 'root') return rootOpened.then(() => [{ id: 'a', name: 'Finances' }, { id: 'b', name: 'Lent' }]);
      if (p.folderId === 'b') return later(800, [{ id: 'zz', name: 'Trop tard' }]);
      if (failNext) {
        failNext = false;
        throw new Error('Google Drive (HTTP 500) : panne');
      }
      return [];
    }
  });
  await page.getByRole('heading', { name: "Choisir l'emplacement" }).waitFor();
  await page.locator('.skeleton-row').first().waitFor();
  assert.equal(await page.locator('.skeleton-row').count(), 4);
  const crumbs = page.getByRole('navigation', { name: 'Emplacement' });
  assert.equal(await crumbs.getByRole('button', { name: 'Mon Drive' }).isDisabled(), true);
  assert.equal(await page.getByRole('button', { name: 'Utiliser ce dossier' }).isDisabled(), true);
  openRoot();

  // Into "Lent", then back to the root before its listing arrives: the late answer is dropped.
  await page.getByRole('button', { name: 'Lent' }).click();
  await crumbs.getByRole('button', { name: 'Mon Drive' }).click();
  await page.getByRole('button', { name: 'Finances' }).waitFor();
  await later(900);
  assert.equal(await page.getByText('Trop tard').count(), 0);

  await page.getByRole('button', { name: 'Finances' }).click();
  await page.getByText('Ce dossier est vide').waitFor();
  assert.equal(await crumbs.getByRole('button').allInnerTexts().then((t) => t.join(' > ')), 'Mon Drive > Finances');
  assert.equal(await page.getByRole('button', { name: 'Utiliser ce dossier' }).isEnabled(), true);

  failNext = true;
  await crumbs.getByRole('button', { name: 'Mon Drive' }).click();
  await page.getByRole('button', { name: 'Finances' }).click();
  await page.getByText('Impossible de charger Drive').waitFor();
  assert.equal(await page.getByText('Google Drive (HTTP 500) : panne').count(), 1);
  await page.getByRole('button', { name: 'Réessayer' }).click();
  await page.getByText('Ce dossier est vide').waitFor();
  assert.deepEqual(calls.filter(([m]) => m === 'driveListFolders').map(([, p]) => p.folderId), ['root', 'b', 'root', 'a', 'root', 'a', 'a']);

  await page.getByRole('button', { name: 'Retour' }).click();
  await page.getByRole('heading', { name: 'Ouvrez votre coffre' }).waitFor();
  await page.close();
});

test('"Utiliser ce dossier" reads "Ouverture…", then "Chargement…" or "Création…"; failures show in place', async () => {
  let release;
  let answerHasPlan;  // held until "Ouverture…" has been seen
  const hasPlan = new Promise((resolve) => (answerHasPlan = resolve));
  const { page, calls } = await pageWithDrive(async (method) => {
    if (method === 'connectDrive') return null;
    if (method === 'driveListFolders') return [];
    if (method === 'driveHasPlan') return hasPlan.then(() => false);
    if (method === 'openDriveAt') {
      await new Promise((r) => (release = r));
      throw new Error('quota dépassé');
    }
  });
  const confirm = page.getByRole('button', { name: 'Utiliser ce dossier' });
  await page.getByText('Ce dossier est vide').waitFor();
  await confirm.click();
  const busy = page.locator('.footer .confirm');
  assert.equal(await busy.innerText(), 'Ouverture…');
  assert.equal(await page.getByRole('button', { name: 'Retour' }).isDisabled(), true);
  answerHasPlan();
  await page.getByText('Création…').waitFor();
  assert.equal(await busy.isDisabled(), true);
  release();
  await page.getByText('Impossible de charger Drive').waitFor();
  assert.equal(await page.getByText('quota dépassé').count(), 1);
  assert.deepEqual(calls.find(([m]) => m === 'openDriveAt')[1], { folderId: 'root', name: 'Mon Drive' });
  await page.close();
});

test('"Annuler" beside "Connexion…" ends the wait for the browser at once, without a banner', async () => {
  // The engine's own sign-in: it sends the browser to Google's page (a new tab, which goes
  // nowhere here) and waits for the redirect that the closed tab will never make.
  const page = await openPage(app.browser, app.server);
  const context = page.context();
  await context.route((url) => url.hostname !== '127.0.0.1', (route) => route.abort());
  for (let attempt = 0; attempt < 2; attempt++) {
    const googleTab = context.waitForEvent('page');
    await page.getByRole('button', { name: 'Connecter Drive' }).click();
    await page.getByText('Connexion…').waitFor();
    await (await googleTab).close();
    const cancel = page.getByRole('button', { name: 'Annuler' });
    assert.equal(await cancel.isEnabled(), true);
    await cancel.click();
    // Back at once (the wait would last minutes), and free for a new sign-in.
    await page.getByRole('button', { name: 'Connecter Drive' }).waitFor({ timeout: 10_000 });
    assert.equal(await page.getByRole('button', { name: 'Annuler' }).count(), 0);
    assert.equal(await page.getByText('Connexion interrompue').count(), 0);
    assert.equal(await page.getByRole('heading', { name: 'Ouvrez votre coffre' }).count(), 1);
  }
  await page.close();
});
