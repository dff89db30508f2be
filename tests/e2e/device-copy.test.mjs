// The chooser when the device copy could not be read at start, and its errors: a damaged
// copy is set aside, the page says so and offers to import an export; a local folder that
// cannot be opened is no interrupted connection.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { openPage } from './app.mjs';
import { useServerAndBrowser } from './serve.mjs';

let dataHome;
const app = useServerAndBrowser((folder) => {
  dataHome = join(folder, 'io.fendix.app');
  mkdirSync(dataHome);
  writeFileSync(join(dataHome, 'zizeva-zerova.sqlite3'), 'ceci n’est pas une base de données, mais elle en a le nom');
});
let page;

test('a damaged device copy is set aside and the chooser offers to import an export', async () => {
  page = await openPage(app.browser, app.server);
  const alert = page.getByRole('alert').filter({ hasText: 'Copie locale illisible' });
  await alert.waitFor();
  const aside = readdirSync(dataHome).filter((n) => n.startsWith('zizeva-zerova.illisible-'));
  assert.equal(aside.length, 1);
  assert.equal(
    (await alert.locator('.error-text').first().innerText()).trim(),
    `La copie locale de vos données était illisible ; elle a été mise de côté (${join(dataHome, aside[0])}). ` +
      'Ouvrez votre coffre ou importez un export JSON.',
  );

  const exported = join(mkdtempSync(join(tmpdir(), 'fendix-export-')), 'export.json');
  writeFileSync(exported, JSON.stringify({ version: 1, transactions: [], config: null, importedHashes: [] }));
  await page.locator('input[type=file]').setInputFiles(exported);
  await alert.getByRole('status').filter({ hasText: 'Données restaurées depuis export.json' }).waitFor();
});

test('a local folder that cannot be opened is titled as such, not as a lost connection', async () => {
  await page.getByRole('button', { name: 'Choisir un dossier' }).click();
  const dialog = page.getByRole('dialog');
  await dialog.getByLabel('Chemin du dossier').fill('/proc/version/coffre');
  await dialog.getByRole('button', { name: 'Ouvrir' }).click();
  const error = page.getByRole('alert').filter({ hasText: 'Ouverture impossible' });
  await error.waitFor();
  assert.equal(await page.getByText('Connexion interrompue').count(), 0);
});
