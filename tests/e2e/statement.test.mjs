// Statement control end to end: a bank file from the drop zone through its columns and
// dates to every kind of finding and resolution, until "Mois contrôlé ✓".
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { useServerAndBrowser } from './serve.mjs';
import { NARROW, WIDE, api, openLocalVault, openPage, tab, tempFolder } from './app.mjs';

const app = useServerAndBrowser();
let page;

const ledger = [
  ['t1', '2024-03-05', -40, 'Resto', 'Envie'],
  ['t2', '2024-03-10', -20, 'Courses', 'Besoin'],
  ['t3', '2024-03-12', -15, 'Cinéma', 'Envie'],
  ['t4', '2024-03-14', -9, 'Doublon', 'Envie'],
  ['t5', '2024-03-20', -100, 'Virement loyer', 'Besoin'],
].map(([id, date, montant, description, panier]) => ({
  id,
  date,
  cycle: '2024 mars',
  description,
  montant,
  panier,
  sousCategorie: '',
  updatedAt: '2024-03-01T00:00:00.000Z',
}));

const statement = [
  'Date;Libellé;Montant',
  '2024-03-05;CB RESTO;-45,00',
  '2024-03-10;CB CARREFOUR;-20,00',
  '2024-03-18;PHARMACIE;-30,00',
  '2024-03-22;FRAIS;-7,00',
  '2024-03-25;VIR LOYER;-100,00',
  'pas une date;???;abc',
].join('\n');

function file(name, text) {
  const path = join(tempFolder('statements'), '..', name);
  writeFileSync(path, text);
  return path;
}

const fixtures = join(dirname(fileURLToPath(import.meta.url)), '..', 'data', 'statements');

async function chooseFile(path) {
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.getByRole('button', { name: /Choisir le fichier du relevé/ }).click()]);
  await chooser.setFiles(path);
}

const count = (id) => page.getByTestId(id).innerText();

// Pictures of the screens this file reaches, in both themes and both widths, for a person
// to look at (in $FENDIX_SCREENSHOTS when set).
async function shoot(name) {
  const out = process.env.FENDIX_SCREENSHOTS;
  if (!out) return;
  mkdirSync(out, { recursive: true });
  for (const [size, viewport] of [['wide', WIDE], ['narrow', NARROW]]) {
    await page.setViewportSize(viewport);
    for (const theme of ['dark', 'light']) {
      await page.evaluate((t) => (t === 'light' ? document.documentElement.setAttribute('data-theme', 'light') : document.documentElement.removeAttribute('data-theme')), theme);
      await page.waitForTimeout(150);
      await page.screenshot({ path: join(out, `${name}-${size}-${theme}.png`) });
    }
  }
  await page.evaluate(() => document.documentElement.removeAttribute('data-theme'));
  await page.setViewportSize(WIDE);
}
const finding = () => page.getByTestId('finding');

test('an empty file is refused under the drop zone', async () => {
  page = await openPage(app.browser, app.server);
  await openLocalVault(page, tempFolder('Relevés'));
  await api(app.server, 'importJSON', { text: JSON.stringify({ transactions: ledger }) });
  await tab(page, 'Contrôle').click();
  await page.getByText("Déposez votre relevé bancaire (CSV, OFX, QIF ou CAMT.053). L'app compare chaque opération à vos transactions saisies.").waitFor();
  await chooseFile(file('vide.csv', '\n  \n'));
  await page.getByRole('alert').filter({ hasText: 'Fichier vide ou format non reconnu.' }).waitFor();
});

test('columns: counters, guessed choices and the next button follow the mapping', async () => {
  await chooseFile(file('releve.csv', statement));
  await page.getByText('Suivant · 5 opérations').waitFor();
  assert.equal(await page.getByRole('alert').count(), 0);
  assert.deepEqual([await count('count-columns'), await count('count-lines'), await count('count-ignored')], ['3', '5', '1']);
  const amount = page.getByLabel('Colonne Montant');
  assert.equal(await amount.locator('option:checked').innerText(), 'Montant');
  assert.equal(await page.getByLabel('Colonne Libellé').locator('option:checked').innerText(), 'Libellé');

  await amount.selectOption({ label: '— non sélectionné —' });
  await page.getByText('Suivant · 0 opérations').waitFor();
  assert.equal(await page.getByRole('button', { name: 'Suivant · 0 opérations' }).isDisabled(), true);
  assert.deepEqual([await count('count-lines'), await count('count-ignored')], ['0', '0']);
  await amount.selectOption({ label: 'Montant' });

  await page.getByRole('button', { name: 'Débit + Crédit' }).click();
  await page.getByText('Suivant · 0 opérations').waitFor();
  assert.equal(await page.getByLabel('Colonne Débit').isVisible(), true);
  await page.getByRole('button', { name: 'Montant unique' }).click();
  await page.getByRole('button', { name: 'Suivant · 5 opérations' }).click();
});

test('dates: the statement range, checked before the control starts', async () => {
  await page.getByText('Vérifiez la plage de dates avant de lancer la comparaison.').waitFor();
  const from = page.getByLabel('Du');
  const to = page.getByLabel('Au');
  assert.equal(await from.inputValue(), '2024-03-05');
  assert.equal(await to.inputValue(), '2024-03-25');
  const launch = page.getByRole('button', { name: 'Lancer le contrôle' });
  await from.fill('2024-03-26');
  assert.equal(await launch.isDisabled(), true);
  await from.fill('2024-03-01');
  assert.equal(await launch.isEnabled(), true);
  await launch.click();
});

test('every kind of finding and resolution, down to "Mois contrôlé ✓"', async () => {
  await page.getByText('Traitez les incohérences une par une.').waitFor();
  await page.getByTestId('findings-count').filter({ hasText: '7' }).waitFor();
  assert.equal(await page.getByText('incohérences à traiter').count(), 1);
  assert.equal(await page.getByTestId('badge-sidebar').innerText(), '7');

  // 1. Amount differs: take the bank's.
  assert.equal(await finding().getAttribute('data-type'), 'amount-diff');
  assert.match(await finding().innerText(), /🟡 Montant différent[\s\S]*Mon app\s*-40,00 €\s*Resto[\s\S]*Banque\s*-45,00 €\s*CB RESTO/i);
  await page.getByRole('button', { name: 'Prendre le montant banque' }).click();
  await page.getByTestId('findings-count').filter({ hasText: '6' }).waitFor();

  // 2. In the statement only: create it.
  assert.match(await finding().innerText(), /🟠 Dans le relevé, absente de l'app\s*PHARMACIE\s*-30,00 €\s*2024-03-18/);
  await page.getByRole('button', { name: "Créer la transaction dans l'app" }).click();
  await page.getByTestId('findings-count').filter({ hasText: '5' }).waitFor();

  // 3. The link list unfolds and folds; then "Ignorer".
  assert.match(await finding().innerText(), /FRAIS/);
  const same = page.getByRole('button', { name: /C'est la même que…/ });
  assert.equal(await same.innerText(), "C'est la même que… ▼");
  await same.click();
  assert.equal(await same.innerText(), "C'est la même que… ▲");
  const links = finding().locator('.link');
  assert.equal(await links.count(), 3);
  assert.match(await links.nth(0).innerText(), /Cinéma\s*-15,00 €\s*2024-03-12/);
  await same.click();
  assert.equal(await links.count(), 0);
  await finding().getByRole('button', { name: 'Ignorer' }).click();
  await page.getByTestId('findings-count').filter({ hasText: '4' }).waitFor();

  // 4. Linking resolves both sides and adds an amount check at the end: one fewer.
  assert.match(await finding().innerText(), /VIR LOYER/);
  await page.getByRole('button', { name: /C'est la même que…/ }).click();
  await finding().locator('.link').filter({ hasText: 'Virement loyer' }).click();
  await page.getByTestId('findings-count').filter({ hasText: '3' }).waitFor();

  // 5. In the ledger only: keep it, then delete the next one.
  assert.match(await finding().innerText(), /🔵 Dans l'app, absente du relevé\s*Cinéma\s*-15,00 €\s*2024-03-12\s*Envie/);
  await page.getByRole('button', { name: 'Garder (elle est correcte)' }).click();
  await page.getByTestId('findings-count').filter({ hasText: '2' }).waitFor();
  assert.match(await finding().innerText(), /Doublon/);
  await page.getByRole('button', { name: 'Supprimer la transaction' }).click();
  await page.getByTestId('findings-count').filter({ hasText: '1' }).waitFor();
  assert.equal(await page.getByText('incohérence à traiter').count(), 1);

  // 6. The linked pair's amount check: keep mine.
  assert.match(await finding().innerText(), /Virement loyer[\s\S]*VIR LOYER/);
  await page.getByRole('button', { name: 'Garder le mien' }).click();
  await page.getByText('Mois contrôlé ✓').waitFor();
  assert.equal(await page.getByText('Toutes les incohérences ont été traitées.').count(), 1);
  assert.equal(await page.getByTestId('badge-sidebar').count(), 0);

  const saved = JSON.parse((await api(app.server, 'exportJson')).text).transactions;
  const byDescription = Object.fromEntries(saved.map((t) => [t.description, t]));
  assert.equal(byDescription.Resto.montant, -45);
  assert.equal(byDescription.Resto.reconciled, true);
  assert.equal(byDescription.PHARMACIE.reconciled, true);
  assert.equal(byDescription.Cinéma.reconciled, true);
  assert.ok(byDescription.Doublon.deletedAt);

  await page.getByRole('button', { name: 'Importer un autre relevé' }).click();
  await page.getByRole('button', { name: /Choisir le fichier du relevé/ }).waitFor();
});

test('a second check of the same statement finds nothing new', async () => {
  await chooseFile(file('releve.csv', statement));
  await page.getByRole('button', { name: 'Suivant · 5 opérations' }).click();
  await page.getByRole('button', { name: 'Lancer le contrôle' }).click();
  await page.getByText('Mois contrôlé ✓').waitFor();
});

test('a Windows-1252 CSV keeps its accents', async () => {
  await page.getByRole('button', { name: 'Importer un autre relevé' }).click();
  await chooseFile(join(fixtures, 'cp1252-debit-credit.csv'));
  await page.getByText('Suivant · 4 opérations').waitFor();
  assert.equal(await page.getByLabel('Colonne Libellé').locator('option:checked').innerText(), 'Libellé');
  assert.equal(await page.getByLabel('Colonne Crédit').locator('option:checked').innerText(), 'Crédit euros');
  await page.getByRole('button', { name: 'Changer', exact: true }).click();
});

test('OFX, QIF and CAMT.053 files skip the columns and read their own fields', async () => {
  const cases = [
    ['ofx1-cp1252.ofx', 'Relevé OFX · 4 opérations lues · 1 ignorée', '2024-02-29', '2024-03-10'],
    ['ofx2.ofx', 'Relevé OFX · 3 opérations lues · 1 ignorée', '2024-03-01', '2024-03-10'],
    ['bank.qif', 'Relevé QIF · 4 opérations lues · 1 ignorée', '2024-03-05', '2024-05-01'],
    ['camt053.xml', 'Relevé CAMT.053 · 4 opérations lues · 1 ignorée', '2024-02-29', '2024-03-07'],
  ];
  for (const [name, summary, from, to] of cases) {
    await chooseFile(join(fixtures, name));
    await page.getByTestId('statement-summary').filter({ hasText: summary }).waitFor();
    if (name === 'ofx1-cp1252.ofx') await shoot('control-ofx-range');
    assert.equal(await page.getByLabel('Colonne Date').count(), 0);
    assert.equal(await page.getByLabel('Du').inputValue(), from, name);
    assert.equal(await page.getByLabel('Au').inputValue(), to, name);
    await page.getByRole('button', { name: 'Retour' }).click();
  }
  // A malformed file is refused under the drop zone, naming its format.
  await chooseFile(file('casse.xml', '<?xml version="1.0"?><Document><BkToCstmrStmt><Stmt></Document>'));
  await page.getByRole('alert').filter({ hasText: 'Fichier CAMT.053 illisible : XML mal formé' }).waitFor();
  await shoot('control-drop-zone-error');
});

test('an OFX statement is checked like a CSV one, with its accents', async () => {
  await chooseFile(join(fixtures, 'ofx2.ofx'));
  await page.getByLabel('Du').fill('2024-03-05');
  await page.getByRole('button', { name: 'Lancer le contrôle' }).click();
  await page.getByText('Traitez les incohérences une par une.').waitFor();
  // The heading can come before the first card on a busy machine.
  await finding().first().waitFor();
  const texts = [];
  while (await finding().count()) {
    texts.push(await finding().innerText());
    const before = await page.getByTestId('findings-count').innerText();
    await finding().getByRole('button', { name: /^(Ignorer|Garder le mien)$/ }).click();
    if (before === '1') break;
    await page.getByTestId('findings-count').filter({ hasNotText: before }).waitFor();
  }
  assert.ok(texts.some((t) => /CB CAFÉ DE LA GARE 04\/03 PARIS\s*-3,50 €\s*2024-03-05/.test(t)), texts.join('\n---\n'));
  assert.ok(texts.some((t) => /VIR REÇU DUPRÉ & FILS\s*1\u202F200,00 €/.test(t)), texts.join('\n---\n'));
  await page.getByText('Mois contrôlé ✓').waitFor();
  await page.getByRole('button', { name: 'Importer un autre relevé' }).click();
});

test('columns chosen for a layout come back for the next file of it, until forgotten', async () => {
  const layout = (line) => `Date;Libellé;Détail;Montant\n${line}\n`;
  await chooseFile(file('a.csv', layout('2024-03-10;CB;Courses;-20,00')));
  await page.getByText('Suivant · 1 opération').waitFor();
  assert.equal(await page.getByText('Colonnes mémorisées pour ce format de relevé').count(), 0);
  await page.getByLabel('Colonne Libellé').selectOption({ label: 'Détail' });
  await page.getByRole('button', { name: 'Suivant · 1 opération' }).click();
  await page.getByRole('button', { name: 'Lancer le contrôle' }).click();
  await page.getByText('Mois contrôlé ✓').waitFor();
  await page.getByRole('button', { name: 'Importer un autre relevé' }).click();

  await chooseFile(file('b.csv', layout('2024-03-11;CB;Boulangerie;-2,00')));
  await page.getByText('Colonnes mémorisées pour ce format de relevé').waitFor();
  assert.equal(await page.getByLabel('Colonne Libellé').locator('option:checked').innerText(), 'Détail');
  await shoot('control-remembered-columns');
  await page.getByRole('button', { name: 'Oublier' }).click();
  await page.getByText('Colonnes mémorisées pour ce format de relevé').waitFor({ state: 'detached' });
  assert.equal(await page.getByLabel('Colonne Libellé').locator('option:checked').innerText(), 'Libellé');
});

test('a file of several accounts asks which one to check, and shows its first lines', async () => {
  await page.getByRole('button', { name: 'Changer', exact: true }).click();
  await chooseFile(join(fixtures, 'two-accounts.ofx'));
  await page.getByTestId('statement-summary').filter({ hasText: 'Relevé OFX · 2 opérations lues' }).waitFor();
  const account = page.getByLabel('Compte à contrôler');
  const options = await account.locator('option').allInnerTexts();
  assert.deepEqual(options, [
    'Compte 00012345601 · compte courant · du 2024-03-01 au 2024-03-31 · 2 opérations',
    'Compte 00012345602 · épargne · du 2024-03-01 au 2024-03-31 · 1 opération',
    'Compte 4970XXXXXXXX1234 · carte · du 2024-02-25 au 2024-03-24 · 1 opération',
  ]);
  await account.selectOption({ index: 2 });
  await page.getByTestId('statement-summary').filter({ hasText: 'Relevé OFX · 1 opération lue' }).waitFor();
  const preview = page.getByRole('table', { name: /Aperçu/ });
  assert.match(await preview.innerText(), /2024-03-10\s+LIBRAIRIE\s+-60,00 €/);
  await shoot('control-accounts');
  await page.getByRole('button', { name: 'Suivant · 1 opération' }).click();
  assert.equal(await page.getByLabel('Du').inputValue(), '2024-02-25');
  assert.equal(await page.getByLabel('Au').inputValue(), '2024-03-24');
  await page.getByRole('button', { name: 'Retour' }).click();
  assert.equal(await account.inputValue(), '4970XXXXXXXX1234');
  await page.getByRole('button', { name: 'Changer', exact: true }).click();

  // Pending and cancelled card payments are counted apart, never read.
  await chooseFile(join(fixtures, 'pending-state.csv'));
  await page.getByText('Relevé CSV · 2 opérations lues · 3 ignorées (en attente : 1, annulées ou refusées : 2)').waitFor();
  assert.equal(await page.getByRole('table', { name: /Aperçu/ }).locator('tbody tr').count(), 2);
  await shoot('control-preview');
  await page.getByRole('button', { name: 'Changer', exact: true }).click();

  await chooseFile(join(fixtures, 'not-a-statement.pdf'));
  await page.getByRole('alert').filter({ hasText: "Ce fichier n'est pas un relevé bancaire lisible" }).waitFor();
});
