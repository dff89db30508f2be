// Correcting a movement from the history and the dashboard, and taking changes back
// through the notice or Ctrl+Z, in chromium on `fendix-cli serve`. The page opens with
// `?notice=MS` so the notice's few seconds pass quickly.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { NARROW, WIDE, api, openLocalVault, tab, tempFolder } from './app.mjs';
import { useServerAndBrowser } from './serve.mjs';

const app = useServerAndBrowser();
const shots = process.env.FENDIX_SCREENSHOTS || join(tmpdir(), 'fendix-screenshots');
let page;

async function add(description, amount, panier = 'Besoin', income = false) {
  const { date } = await api(app.server, 'quickEntryChoices');
  await api(app.server, 'addEntry', { date, description, amount, income, panier, sousCategorie: '' });
}

const rowOf = (description) => page.getByTestId('history-row').filter({ hasText: description });
const notice = () => page.getByRole('status').filter({ hasText: /./ });

test('a movement is corrected in its dialog, and the correction undone from the notice', async () => {
  page = await app.browser.newPage({ viewport: WIDE });
  page.on('pageerror', (e) => console.error('page error:', e.message));
  const url = new URL(app.server.url);
  await page.goto(`${url.origin}/?notice=1500${url.hash}`);
  await openLocalVault(page, tempFolder('Budget'));
  await add('Loyer', 700);
  await add('Café', 2.5, 'Envie');
  await tab(page, 'Historique').click();
  await rowOf('Café').waitFor();

  await rowOf('Loyer').getByRole('button', { name: 'Modifier' }).click();
  const dialog = page.getByRole('dialog', { name: 'Modifier le mouvement' });
  await dialog.waitFor();
  assert.equal(await dialog.getByLabel('Montant').inputValue(), '700,00');
  assert.equal(await dialog.getByLabel('Description').inputValue(), 'Loyer');
  assert.equal(await dialog.getByRole('radio', { name: 'Besoin' }).getAttribute('aria-checked'), 'true');
  await dialog.getByLabel('Description').fill(' ');
  assert.equal(await dialog.getByRole('button', { name: 'Enregistrer' }).isDisabled(), true);
  await dialog.getByLabel('Description').fill('Loyer avril');
  await dialog.getByLabel('Montant').fill('712.4');
  await dialog.getByRole('button', { name: 'Enregistrer' }).click();
  await dialog.waitFor({ state: 'hidden' });
  await rowOf('Loyer avril').filter({ hasText: '-712,40 €' }).waitFor();
  await notice().filter({ hasText: 'Mouvement modifié' }).waitFor();

  await notice().getByRole('button', { name: 'Annuler' }).click();
  await rowOf('Loyer').filter({ hasText: '-700,00 €' }).waitFor();
  await notice().filter({ hasText: 'Modification annulée' }).waitFor();
  assert.equal(await notice().getByRole('button', { name: 'Annuler' }).count(), 0);

  // "Annuler" in the dialog, or Escape, changes nothing.
  await rowOf('Café').getByRole('button', { name: 'Modifier' }).click();
  await dialog.getByLabel('Montant').fill('99');
  await dialog.getByRole('button', { name: 'Annuler' }).click();
  await dialog.waitFor({ state: 'hidden' });
  await rowOf('Café').getByRole('button', { name: 'Modifier' }).click();
  await dialog.waitFor();
  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'hidden' });
  assert.match(await rowOf('Café').innerText(), /-2,50 €/);
  assert.equal((await api(app.server, 'state')).lastChange.seq, 3);
});

test('a deleted movement comes back with Ctrl+Z once the notice is gone, never from a text field', async () => {
  const loyer = rowOf('Loyer');
  await loyer.getByRole('button', { name: 'Supprimer' }).click();
  await loyer.getByRole('button', { name: 'Supprimer' }).click();
  await notice().filter({ hasText: 'Mouvement supprimé' }).waitFor();
  await page.waitForFunction(() => document.querySelectorAll('[data-testid=history-row]').length === 1);
  await notice().waitFor({ state: 'hidden' });

  await tab(page, 'Saisie rapide').click();
  await page.getByLabel('Description').focus();
  await page.keyboard.press('Control+z');
  await tab(page, 'Historique').click();
  await rowOf('Café').waitFor();
  assert.equal(await loyer.count(), 0);

  await page.locator('body').click({ position: { x: 600, y: 10 } });
  await page.keyboard.press('Control+z');
  await loyer.waitFor();
  await notice().filter({ hasText: 'Suppression annulée' }).waitFor();
});

test('the recent movements open the same dialog; an undo with nothing left says so', async () => {
  await tab(page, 'Tableau de bord').click();
  await page.getByTestId('recent-row').filter({ hasText: 'Café' }).click();
  const dialog = page.getByRole('dialog', { name: 'Modifier le mouvement' });
  assert.equal(await dialog.getByLabel('Description').inputValue(), 'Café');
  await dialog.getByRole('radio', { name: 'Développement' }).click();
  await dialog.getByRole('button', { name: 'Enregistrer' }).click();
  await dialog.waitFor({ state: 'hidden' });
  await notice().filter({ hasText: 'Mouvement modifié' }).waitFor();
  assert.equal((await api(app.server, 'entryFields', { id: (await api(app.server, 'historyWindow', { offset: 0, limit: 5 })).rows.find((r) => r.description === 'Café').id })).panier, 'Développement');

  while ((await api(app.server, 'state')).canUndo) await api(app.server, 'undo');
  await page.keyboard.press('Control+z');
  await notice().filter({ hasText: 'Rien à annuler.' }).waitFor();
});

test('pictures of the dialog and the notice in both themes, wide and narrow', async () => {
  mkdirSync(shots, { recursive: true });
  await add('Restaurant « Le Zinc »', 38.5, 'Envie');
  await tab(page, 'Historique').click();
  for (const [size, viewport] of [['wide', WIDE], ['narrow', NARROW]]) {
    await page.setViewportSize(viewport);
    for (const theme of ['dark', 'light']) {
      await page.evaluate((t) => (t === 'light' ? document.documentElement.setAttribute('data-theme', 'light') : document.documentElement.removeAttribute('data-theme')), theme);
      await rowOf('Le Zinc').getByRole('button', { name: 'Modifier' }).click();
      const dialog = page.getByRole('dialog', { name: 'Modifier le mouvement' });
      await dialog.getByLabel('Description').waitFor();
      await page.screenshot({ path: join(shots, `edit-dialog-${size}-${theme}.png`) });
      await dialog.getByRole('button', { name: 'Annuler' }).click();
      await api(app.server, 'remove', { id: (await api(app.server, 'historyWindow', { offset: 0, limit: 5 })).rows[0].id });
      await notice().filter({ hasText: 'Mouvement supprimé' }).waitFor();
      await page.screenshot({ path: join(shots, `undo-notice-${size}-${theme}.png`) });
      await api(app.server, 'undo');
      await rowOf('Le Zinc').waitFor();
    }
  }
  await page.close();
});
