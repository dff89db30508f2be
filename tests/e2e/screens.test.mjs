// The screens end to end, in Debian's chromium on `fendix-cli serve` with a fresh data
// folder: the chooser, a local vault, quick entry into the dashboard and the history,
// the exports and the import, the frame's tabs and layouts.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { NARROW, WIDE, api, openLocalVault, openPage, tab, tempFolder } from './app.mjs';
import { useServerAndBrowser } from './serve.mjs';

const app = useServerAndBrowser();
let page;
let vault;

const today = () => api(app.server, 'quickEntryChoices').then((c) => c.date);

test('first start shows the chooser with the reopen diagnostic and no recent vault', async () => {
  page = await openPage(app.browser, app.server);
  await page.getByRole('heading', { name: 'Ouvrez votre coffre' }).waitFor();
  assert.equal(
    (await page.locator('.diagnostic').innerText()).trim(),
    'Diagnostic réouverture auto : aucun coffre récent enregistré',
  );
  assert.equal(await page.getByText('Stores récents').count(), 0);
  assert.equal(await page.getByText('Connexion interrompue').count(), 0);
});

test('closing the folder prompt leaves no trace', async () => {
  await page.getByRole('button', { name: 'Choisir un dossier' }).click();
  await page.getByRole('dialog').getByRole('button', { name: 'Annuler' }).click();
  const local = page.getByRole('button', { name: 'Choisir un dossier' });
  await page.getByRole('dialog').waitFor({ state: 'hidden' });
  await page.waitForFunction(() => !document.querySelector('.chooser .spinner'));
  assert.equal(await local.isEnabled(), true);
  assert.equal(await page.getByText('Connexion interrompue').count(), 0);
});

test('opening an empty local folder creates the vault and shows the frame', async () => {
  vault = tempFolder('Budget');
  await openLocalVault(page, vault);
  assert.ok(existsSync(join(vault, '.fendix')));
  const name = page.locator('aside .name');
  assert.equal(await name.innerText(), 'Budget');
  await page.getByRole('heading', { name: 'Tableau de bord' }).waitFor();
  await page.getByText('Aucune donnée sur ce cycle').waitFor();
  assert.match(await page.getByTestId('dashboard-subtitle').innerText(), /^Cycle \d{4} \S+ · 0 Mouvement$/);
});

test('a quick entry lands on the dashboard and in the history with its formats', async () => {
  await page.getByRole('button', { name: 'Nouvelle dépense' }).click();
  await page.getByRole('heading', { name: 'Nouvelle dépense' }).waitFor();
  const submit = page.getByRole('button', { name: 'Ajouter la dépense' });
  assert.equal(await submit.isDisabled(), true);

  await page.getByRole('radio', { name: 'Besoin' }).click();
  assert.equal(await page.getByLabel('Sous-catégorie').inputValue(), 'Logement');
  await page.getByLabel('Montant').fill('1234.5');
  await page.getByLabel('Description').fill('   ');
  assert.equal(await submit.isDisabled(), true);  // a description of spaces only
  await page.getByLabel('Description').fill('  Loyer mars ');
  await page.getByLabel('Date').fill('2024-03-27');
  await page.getByTestId('entry-cycle').filter({ hasText: '2024 avril' }).waitFor();
  await submit.click();
  await page.getByRole('button', { name: '✓ Enregistré' }).waitFor();
  assert.equal(await page.getByLabel('Montant').inputValue(), '');
  assert.equal(await page.getByLabel('Date').inputValue(), '2024-03-27');
  await page.getByRole('button', { name: 'Ajouter la dépense' }).waitFor({ timeout: 3000 });

  // An income: "Revenus" turns the sign to "+"; an empty sub-category is recorded "Autre".
  await page.getByRole('radio', { name: 'Revenus' }).click();
  assert.equal(await page.getByRole('button', { name: 'Inverser le sens (entrée / sortie)' }).innerText(), '+');
  assert.equal(await page.getByText('Entrée d’argent').count(), 1);
  await page.getByLabel('Montant').fill('3000');
  await page.getByLabel('Description').fill('Salaire');
  await page.getByLabel('Sous-catégorie').fill('');
  await page.getByLabel('Description').press('Enter');
  await page.getByRole('button', { name: '✓ Enregistré' }).waitFor();

  // A value with three decimals is refused beside the field, and nothing is added.
  await page.getByLabel('Montant').fill('1.005');
  await page.getByLabel('Description').fill('Trop précis');
  await page.getByRole('button', { name: /Ajouter la dépense|✓ Enregistré/ }).click();
  const amountField = page.getByLabel('Montant');
  const problem = page.getByRole('alert').filter({ hasText: 'Montant invalide' });
  await problem.waitFor();
  assert.equal(await amountField.getAttribute('aria-invalid'), 'true');
  assert.equal(await amountField.getAttribute('aria-describedby'), await problem.getAttribute('id'));
  assert.equal(await amountField.inputValue(), '1.005');  // left as typed
  // ...and no longer once the field changes.
  await amountField.fill('1.01');
  await problem.waitFor({ state: 'detached' });
  assert.equal(await amountField.getAttribute('aria-invalid'), 'false');
  await amountField.fill('');

  await tab(page, 'Tableau de bord').click();
  await page.getByRole('combobox', { name: 'Cycle' }).selectOption('2024 avril');
  await page.getByTestId('net-savings').waitFor();
  assert.equal(await page.getByTestId('income').innerText(), '3\u202f000 €');
  assert.equal(await page.getByTestId('expenses').innerText(), '1\u202f235 €');
  assert.equal(await page.getByRole('combobox', { name: 'Cycle' }).locator('option').first().innerText(), '2024 avril (auto)');
  const recent = page.getByTestId('recent-row');
  assert.equal(await recent.count(), 2);
  assert.match(await recent.filter({ hasText: 'Loyer mars' }).innerText(), /Logement · 2024-03-27[\s\S]*-1\u202f234,50 €/);
  assert.match(await recent.filter({ hasText: 'Salaire' }).innerText(), /Autre · 2024-03-27[\s\S]*3\u202f000,00 €/);

  await tab(page, 'Historique').click();
  const rows = page.getByTestId('history-row');
  await rows.first().waitFor();
  assert.equal(await rows.count(), 2);
  assert.match(await rows.nth(0).innerText(), /2024-03-27/);
});

test('the CSV export is a download of the visible movements', async () => {
  const [download] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: 'CSV' }).click()]);
  assert.equal(download.suggestedFilename(), `transactions-${await today()}.csv`);
  const bytes = readFileSync(await download.path(), 'utf8');
  assert.equal(
    bytes,
    'Date;Cycle mensuel;Description;Montant;Panier;Sous-catégorie\n' +
      '2024-03-27;2024 avril;Salaire;3\u202f000,00 €;Revenus;Autre\n' +
      '2024-03-27;2024 avril;Loyer mars;-1\u202f234,50 €;Besoin;Logement',
  );
  const [json] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: 'Export JSON' }).click()]);
  assert.equal(json.suggestedFilename(), `zizeva-zerova-${await today()}.json`);
  assert.equal(JSON.parse(readFileSync(await json.path(), 'utf8')).transactions.length, 2);
});

test('deleting takes two presses on the same row; the sort buttons flip and switch', async () => {
  const rows = page.getByTestId('history-row');
  const [a, b] = [rows.nth(0), rows.nth(1)];
  await a.getByRole('button', { name: 'Supprimer' }).click();
  assert.equal(await a.getByRole('button', { name: 'Supprimer' }).innerText(), 'Confirmer ?');
  await b.getByRole('button', { name: 'Supprimer' }).click();
  assert.equal(await a.getByRole('button', { name: 'Supprimer' }).innerText(), '✕');
  assert.equal(await b.getByRole('button', { name: 'Supprimer' }).innerText(), 'Confirmer ?');
  // Losing the focus withdraws the confirmation.
  await page.getByRole('button', { name: /^Date/ }).focus();
  assert.equal(await b.getByRole('button', { name: 'Supprimer' }).innerText(), '✕');

  const date = page.getByRole('button', { name: /^Date/ });
  const amount = page.getByRole('button', { name: /^Montant/ });
  assert.equal(await date.innerText(), 'Date ↓');
  await date.click();
  assert.equal(await date.innerText(), 'Date ↑');
  await amount.click();
  assert.equal(await amount.innerText(), 'Montant ↓');
  assert.equal(await date.innerText(), 'Date');
  await page.waitForFunction(() => document.querySelector('[data-testid=history-row]')?.textContent.includes('Salaire'));

  // Largest first: delete the salary (3 000 €) with two presses.
  await rows.nth(0).getByRole('button', { name: 'Supprimer' }).click();
  await rows.nth(0).getByRole('button', { name: 'Supprimer' }).click();
  await page.waitForFunction(() => document.querySelectorAll('[data-testid=history-row]').length === 1);
  assert.match(await rows.nth(0).innerText(), /Loyer mars/);
});

test('the JSON import reads the file, then asks, restores, and reports repeated ids and files it cannot read', async () => {
  const file = join(tempFolder('import'), '..', 'ledger.json');
  const movement = { id: 'i1', date: '2024-02-10', cycle: '2024 février', description: 'Importé', montant: -8, panier: 'Envie', sousCategorie: 'Sortie' };
  writeFileSync(file, JSON.stringify({ transactions: [movement] }));
  const twice = file.replace('ledger.json', 'twice.json');
  writeFileSync(twice, JSON.stringify({ transactions: [movement, movement] }));
  const bad = file.replace('ledger.json', 'bad.json');
  writeFileSync(bad, '[]');
  const broken = file.replace('ledger.json', 'sauvegarde.json');
  writeFileSync(broken, '{\n  "transactions": [\n    {"id": "a",}\n  ]\n}\n');
  const input = page.getByTestId('import-input');

  page.once('dialog', (d) => d.dismiss());
  await input.setInputFiles(file);
  await page.waitForTimeout(300);
  assert.equal(await page.locator('.notice').count(), 0);
  assert.equal(await page.getByTestId('history-row').count(), 1);

  let asked = '';
  page.once('dialog', (d) => {
    asked = d.message();
    d.accept();
  });
  await input.setInputFiles(file);
  await page.getByText('Données restaurées.').waitFor();
  assert.equal(asked, 'Remplacer TOUTES les données actuelles par ce fichier JSON ?');
  await page.waitForFunction(() => document.querySelector('[data-testid=history-row]')?.textContent.includes('Importé'));
  await page.getByText('Données restaurées.').waitFor({ state: 'hidden', timeout: 4000 });

  page.once('dialog', (d) => d.accept());
  await input.setInputFiles(twice);
  await page.getByText('Données restaurées. 1 mouvement en double fusionné.').waitFor();
  // The list is asked again after the notice: it settles on the one movement.
  await page.waitForFunction(() => document.querySelectorAll('[data-testid=history-row]').length === 1);

  // A file that cannot be imported fails before any question, in the error colour, with
  // its name and, for broken JSON, its line.
  const questions = [];
  const ask = (d) => {
    questions.push(d.message());
    d.dismiss();
  };
  page.on('dialog', ask);
  await input.setInputFiles(bad);
  const alert = page.getByRole('alert');
  await alert.filter({ hasText: 'Import impossible : bad.json : Format JSON invalide : « transactions » manquant.' }).waitFor();
  await input.setInputFiles(broken);
  await alert.filter({ hasText: 'Import impossible : sauvegarde.json, ligne 3 : JSON invalide' }).waitFor();
  page.off('dialog', ask);
  assert.deepEqual(questions, []);
  const colours = await alert.evaluate((el) => {
    const probe = document.createElement('span');
    probe.style.color = 'var(--color-negative)';
    el.append(probe);
    const wanted = getComputedStyle(probe).color;
    probe.remove();
    return [getComputedStyle(el).color, wanted];
  });
  assert.equal(colours[0], colours[1]);
});

test('tabs: a new history entry each, back and forward walk them, badges count findings', async () => {
  await tab(page, 'Tableau de bord').click();
  await tab(page, 'Historique').click();
  await tab(page, 'Contrôle').click();
  await page.getByRole('heading', { name: 'Contrôle du relevé' }).waitFor();
  await page.goBack();
  await page.getByRole('heading', { name: 'Historique' }).waitFor();
  await page.goBack();
  await page.getByRole('heading', { name: 'Tableau de bord' }).waitFor();
  await page.goForward();
  await page.getByRole('heading', { name: 'Historique' }).waitFor();
  assert.equal(await page.getByTestId('badge-sidebar').count(), 0);
});

test('narrow and wide layouts swap sidebar for header and tab bar, keeping the view', async () => {
  await tab(page, 'Saisie rapide').click();
  await page.getByLabel('Description').fill('Gardé');
  const sidebar = page.locator('aside.sidebar');
  const tabbar = page.getByRole('navigation', { name: 'Onglets' });
  assert.equal(await sidebar.isVisible(), true);
  assert.equal(await tabbar.isVisible(), false);

  await page.setViewportSize(NARROW);
  assert.equal(await sidebar.isVisible(), false);
  assert.equal(await tabbar.isVisible(), true);
  assert.equal(await page.getByRole('button', { name: 'Rafraîchir' }).filter({ visible: true }).count(), 1);
  assert.equal(await page.getByLabel('Description').inputValue(), 'Gardé');
  const saisie = tabbar.getByRole('button', { name: 'Saisie' });
  assert.equal(await saisie.getAttribute('aria-current'), 'page');
  assert.deepEqual(
    await tabbar.getByRole('button').allInnerTexts(),
    ['Tableau', 'Saisie', 'Historique', 'Contrôle'],
  );
  // Every frame part stays within the window: no sideways scrolling.
  assert.equal(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth), true);

  await page.setViewportSize(WIDE);
  assert.equal(await page.getByLabel('Description').inputValue(), 'Gardé');

  // "Changer de coffre" leaves the vault; the chooser lists it as a recent vault.
  await page.locator('aside').getByRole('button', { name: /Changer de coffre/ }).click();
  await page.getByText('Stores récents').waitFor();
  const recent = page.getByRole('button', { name: /Budget/ });
  assert.match(await recent.innerText(), new RegExp(`Budget\\n${vault.replaceAll('/', '\\/')}`));
  await recent.click();
  await page.getByRole('heading', { name: 'Tableau de bord' }).waitFor();
});

test('window focus refreshes silently at most every 4 s; no context menu outside text fields', async () => {
  const other = await app.browser.newPage({ viewport: WIDE });
  await other.clock.install();
  const refreshes = [];
  other.on('request', (r) => {
    if (r.url().endsWith('/api') && r.postDataJSON().method === 'refresh') refreshes.push(r.postDataJSON().params);
  });
  await other.goto(app.server.url);
  await other.getByRole('heading', { name: 'Tableau de bord' }).waitFor();
  const focus = () => other.evaluate(() => window.dispatchEvent(new Event('focus')));
  await focus();
  await focus();
  await other.clock.fastForward(3000);
  await focus();
  await other.clock.fastForward(1000);
  await focus();
  for (let i = 0; i < 100 && refreshes.length < 2; i++) await other.waitForTimeout(50);
  await other.waitForTimeout(200);  // room for a third one, which must not come
  assert.deepEqual(refreshes, [{ silent: true }, { silent: true }]);

  const menuBlocked = (selector) =>
    other.evaluate((sel) => {
      const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
      document.querySelector(sel).dispatchEvent(event);
      return event.defaultPrevented;
    }, selector);
  assert.equal(await menuBlocked('.card'), true);
  await tab(other, 'Saisie rapide').click();
  assert.equal(await menuBlocked('#description'), false);
  await other.close();
});
