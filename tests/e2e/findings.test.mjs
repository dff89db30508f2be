// The findings of a statement check, as the user answers them, in chromium on
// `fendix-cli serve`: "Créer" shows where it files the line and lets the user change it,
// the deletion of a movement can be taken back as in the history, and an amount
// difference shows the dates of both sides.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { useServerAndBrowser } from './serve.mjs';
import { WIDE, api, movement, openLocalVault, openPage, shootBoth, tab, tempFolder } from './app.mjs';

const app = useServerAndBrowser();
let page;

const ledger = [
  movement({ id: 't1', date: '2024-03-05', montant: -40, panier: 'Envie', description: 'Resto', sousCategorie: 'Restaurant divers' }),
  movement({ id: 't2', date: '2024-02-12', montant: -18, panier: 'Besoin', description: 'Pharmacie', sousCategorie: 'Santé' }),
  movement({ id: 't3', date: '2024-03-14', montant: -9, panier: 'Envie', description: 'Doublon' }),
];

const statement = ['Date;Libellé;Montant', '2024-03-06;CB RESTO;-45,00', '2024-03-18;PHARMACIE;-30,00'].join('\n');

const finding = () => page.getByTestId('finding');
const saved = async () => JSON.parse((await api(app.server, 'exportJson')).text).transactions;

test('an amount difference shows the dates of both sides', async () => {
  page = await openPage(app.browser, app.server, WIDE);
  await openLocalVault(page, tempFolder('Budget'));
  await api(app.server, 'importJSON', { text: JSON.stringify({ transactions: ledger }) });
  await tab(page, 'Contrôle').click();
  const path = join(tempFolder('releve'), '..', 'releve.csv');
  writeFileSync(path, statement);
  await page.getByTestId('statement-input').setInputFiles(path);
  await page.getByRole('button', { name: 'Suivant · 2 opérations' }).click();
  await page.getByLabel('Du').fill('2024-03-01');
  await page.getByLabel('Au').fill('2024-03-31');
  await page.getByRole('button', { name: 'Lancer le contrôle' }).click();

  assert.equal(await finding().getAttribute('data-type'), 'amount-diff');
  assert.match(await finding().innerText(), /Mon app\s*-40,00 €\s*Resto\s*2024-03-05[\s\S]*Banque\s*-45,00 €\s*CB RESTO\s*2024-03-06/i);
  await shootBoth(page, 'finding-amount-diff');
  await page.getByRole('button', { name: 'Garder le mien' }).click();
});

test('"Créer" shows the basket and sub-category it will use, and files the line where the user changed them', async () => {
  await finding().filter({ hasText: 'PHARMACIE' }).waitFor();
  const basket = finding().getByLabel('Catégorie', { exact: true });
  const sub = finding().getByLabel('Sous-catégorie');
  assert.equal(await basket.inputValue(), 'Besoin');  // as "Pharmacie" was filed before
  assert.equal(await sub.inputValue(), 'Santé');
  await shootBoth(page, 'finding-create');

  await basket.selectOption('Envie');
  assert.equal(await sub.inputValue(), 'Restaurant divers');  // the basket's first, as in quick entry
  await sub.fill('Soins');
  await page.getByRole('button', { name: "Créer la transaction dans l'app" }).click();
  await finding().filter({ hasText: 'Doublon' }).waitFor();
  const made = (await saved()).find((t) => t.description === 'PHARMACIE');
  assert.equal(made.panier, 'Envie');
  assert.equal(made.sousCategorie, 'Soins');
  assert.equal(made.montant, -30);
});

test('"Supprimer la transaction" gets the undo notice, which brings the movement back', async () => {
  await page.getByRole('button', { name: 'Supprimer la transaction' }).click();
  const notice = page.getByRole('status').filter({ hasText: 'Mouvement supprimé' });
  await notice.waitFor();
  assert.ok((await saved()).find((t) => t.id === 't3').deletedAt);
  await page.getByText('Mois contrôlé ✓').waitFor();

  await notice.getByRole('button', { name: 'Annuler' }).click();
  await page.getByRole('status').filter({ hasText: 'Suppression annulée' }).waitFor();
  const back = (await saved()).find((t) => t.id === 't3');
  assert.equal(back.deletedAt, undefined);
  assert.equal(back.description, 'Doublon');
  await page.close();
});
