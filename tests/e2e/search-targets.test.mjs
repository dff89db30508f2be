// The history's search and lists, and the targets dialog of the dashboard, in chromium
// through fendix-cli serve.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { api, openLocalVault, openPage, tab, tempFolder } from './app.mjs';
import { useServerAndBrowser } from './serve.mjs';

const app = useServerAndBrowser();

function movement(id, date, cycle, description, montant, panier, sousCategorie = '') {
  return { id, date, cycle, description, montant, panier, sousCategorie, updatedAt: '2024-01-01T00:00:00.000Z' };
}

const transactions = [
  movement('a', '2024-03-10', '2024 mars', 'Café crème', -12.5, 'Envie', 'Restaurant divers'),
  movement('b', '2024-03-28', '2024 avril', 'Salaire été', 12.5, 'Revenus', 'Salaire'),
  movement('c', '2024-03-01', '2024 mars', 'Loyer', -700, 'Besoin', 'Logement'),
  movement('d', '2024-03-15', '2024 mars', 'Salaire', 2000, 'Revenus', 'Salaire'),
];

// The first page opens the vault; later ones find it bound.
async function pageWithLedger(viewport) {
  const page = await openPage(app.browser, app.server, viewport);
  if (!(await api(app.server, 'state')).bound) await openLocalVault(page, tempFolder('Recherche'));
  await api(app.server, 'importJSON', { text: JSON.stringify({ transactions }) });
  return page;
}

const descriptions = (page) => page.getByTestId('history-row').locator('.description').allTextContents();

test('the history finds by words, amounts, basket and cycle, and counts what it finds', async () => {
  const page = await pageWithLedger();
  await tab(page, 'Historique').click();
  const search = page.getByRole('searchbox', { name: 'Rechercher' });
  const summary = page.getByTestId('history-summary');
  await summary.filter({ hasText: '4 mouvements · 1\u202f300,00 €' }).waitFor();

  await search.fill('CAFE');
  await summary.filter({ hasText: '1 mouvement · -12,50 €' }).waitFor();
  assert.deepEqual(await descriptions(page), ['Café crème']);

  await search.fill('12,50');  // both signs
  await summary.filter({ hasText: '2 mouvements · 0,00 €' }).waitFor();
  assert.deepEqual(await descriptions(page), ['Salaire été', 'Café crème']);

  await search.fill('');
  const panier = page.getByRole('combobox', { name: 'Panier' });
  const cycle = page.getByRole('combobox', { name: 'Cycle' });
  assert.deepEqual((await panier.locator('option').allTextContents()).slice(0, 3), ['Tous les paniers', 'Revenus', 'Besoin']);
  assert.deepEqual(await cycle.locator('option').allTextContents(), ['Tous les cycles', '2024 Avril', '2024 Mars']);
  await panier.selectOption('Revenus');
  await cycle.selectOption('2024 mars');
  await summary.filter({ hasText: '1 mouvement · 2\u202f000,00 €' }).waitFor();
  assert.deepEqual(await descriptions(page), ['Salaire']);

  // Nothing found: said so, and the exports still take the whole ledger.
  await search.fill('introuvable');
  await page.getByText('Aucun mouvement ne correspond à cette recherche.').waitFor();
  assert.equal(await page.getByTestId('history-row').count(), 0);
  assert.equal(await page.getByRole('button', { name: 'CSV' }).isEnabled(), true);

  // The list follows the ledger under a search.
  await search.fill('cafe');
  await panier.selectOption('');
  await cycle.selectOption('');
  await summary.filter({ hasText: '1 mouvement' }).waitFor();
  await api(app.server, 'addEntry', {
    date: '2024-03-20', description: 'Café noir', amount: 2, income: false, panier: 'Envie', sousCategorie: '',
  });
  await summary.filter({ hasText: '2 mouvements · -14,50 €' }).waitFor();
  await page.close();
});

test('the targets dialog takes one decimal, says what the total makes, and the budget follows', async () => {
  const page = await pageWithLedger();
  await page.getByRole('combobox', { name: 'Cycle' }).selectOption('2024 mars');
  await page.getByRole('button', { name: 'Modifier les objectifs' }).click();
  const dialog = page.getByRole('dialog', { name: 'Objectifs du budget' });
  const save = dialog.getByRole('button', { name: 'Enregistrer' });
  const total = dialog.getByTestId('targets-total');
  await dialog.getByLabel('Besoin').and(page.locator('input')).waitFor();
  await total.filter({ hasText: 'Total : 100 %' }).waitFor();
  assert.equal(await dialog.getByLabel('Développement').inputValue(), '10');

  const besoin = dialog.getByLabel('Besoin');
  await besoin.fill('40');
  await total.filter({ hasText: 'Le total doit faire 100 % ; il fait 105 %' }).waitFor();
  const colour = (token) => page.evaluate((t) => {
    const probe = document.createElement('span');
    probe.style.color = `var(${t})`;
    document.body.append(probe);
    const c = getComputedStyle(probe).color;
    probe.remove();
    return c;
  }, token);
  assert.equal(await total.evaluate((el) => getComputedStyle(el).color), await colour('--color-negative'));
  assert.equal(await save.isDisabled(), true);
  await besoin.fill('');
  await besoin.pressSequentially('17,5');  // a decimal comma, as typed
  await total.filter({ hasText: 'Le total doit faire 100 % ; il fait 82,5 %' }).waitFor();
  await besoin.fill('17,55');  // two decimals: refused, and said why
  await dialog.getByText('L’objectif « Besoin » doit être un nombre de 0 à 100, avec au plus une décimale.').waitFor();
  assert.equal(await besoin.getAttribute('aria-invalid'), 'true');
  assert.equal(await save.isDisabled(), true);
  await besoin.fill('17.5');
  await dialog.getByLabel('Épargne').fill('52,5');
  await total.filter({ hasText: 'Total : 100 %' }).waitFor();
  await save.click();
  await dialog.waitFor({ state: 'hidden' });
  const besoinRow = page.getByTestId('budget-row').filter({ hasText: 'Besoin' });
  await besoinRow.filter({ hasText: '700 € / 350 €' }).waitFor();
  const saved = { besoin: 17.5, envie: 20, developpement: 10, epargne: 52.5 };
  assert.deepEqual(await api(app.server, 'cibles'), saved);

  // A target with a decimal shows as saved, and cancelling changes nothing.
  await page.getByRole('button', { name: 'Modifier les objectifs' }).click();
  // The fields still hold what was typed until the engine's texts arrive.
  await page.waitForFunction(() => document.querySelector('#target-besoin')?.value === '17,5');
  await total.filter({ hasText: 'Total : 100 %' }).waitFor();
  assert.equal(await save.isDisabled(), false);
  await besoin.fill('0');
  await dialog.getByRole('button', { name: 'Annuler' }).click();
  await dialog.waitFor({ state: 'hidden' });
  assert.deepEqual(await api(app.server, 'cibles'), saved);
  await page.close();
});
