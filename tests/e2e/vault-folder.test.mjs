// Opening a local folder from the chooser: an empty folder becomes a vault at once, but
// one that already holds the user's files asks first, in a dialog of the page (the
// browser's own confirm cannot name its buttons).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { NARROW, WIDE, api, openPage, tempFolder } from './app.mjs';
import { useServerAndBrowser } from './serve.mjs';

const app = useServerAndBrowser();
const QUESTION = 'Ce dossier contient déjà 3 fichiers. Y créer un coffre Fendix avec vos données actuelles ?';

async function chooseFolder(page, folder) {
  await page.getByRole('button', { name: 'Choisir un dossier' }).click();
  const prompt = page.getByRole('dialog');
  await prompt.getByLabel('Chemin du dossier').fill(folder);
  await prompt.getByRole('button', { name: 'Ouvrir' }).click();
}

function screenshot(page, name) {
  const dir = process.env.FENDIX_SCREENSHOTS;
  return dir ? page.screenshot({ path: join(dir, `${name}.png`) }) : null;
}

test('a folder holding other files becomes a vault only once the user agrees', async () => {
  const notes = tempFolder('Notes');
  mkdirSync(join(notes, 'photos'), { recursive: true });
  writeFileSync(join(notes, 'courses.txt'), 'pain, lait');
  writeFileSync(join(notes, 'budget.ods'), 'mien');

  const page = await openPage(app.browser, app.server, NARROW);
  await chooseFolder(page, notes);
  const question = page.getByRole('alertdialog', { name: QUESTION });
  await question.waitFor();
  await screenshot(page, 'folder-question-narrow-dark');
  // The first button has the focus: Enter keeps the folder as it is.
  assert.equal(await page.evaluate(() => document.activeElement?.textContent), 'Annuler');
  await page.keyboard.press('Enter');
  await question.waitFor({ state: 'hidden' });
  await page.waitForFunction(() => !document.querySelector('.chooser .spinner'));
  assert.equal(await page.getByRole('button', { name: 'Choisir un dossier' }).isEnabled(), true);
  assert.equal(await page.getByText('Connexion interrompue').count(), 0);
  assert.deepEqual(readdirSync(notes).sort(), ['budget.ods', 'courses.txt', 'photos']);

  await page.setViewportSize(WIDE);
  await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'light'));
  await chooseFolder(page, notes);
  await question.waitFor();
  await screenshot(page, 'folder-question-wide-light');
  await question.getByRole('button', { name: 'Créer le coffre' }).click();
  await page.getByRole('button', { name: /Changer de coffre/ }).first().waitFor();
  assert.ok(existsSync(join(notes, '.fendix')));
  assert.equal(readFileSync(join(notes, 'budget.ods'), 'utf8'), 'mien');
  assert.equal(readFileSync(join(notes, 'courses.txt'), 'utf8'), 'pain, lait');
  await page.close();
});

test('an empty folder, or a vault, opens without a question', async () => {
  await api(app.server, 'switchStore');  // the vault of the test before is left
  const page = await openPage(app.browser, app.server);
  const empty = tempFolder('Vide');
  mkdirSync(empty, { recursive: true });
  await chooseFolder(page, empty);
  await page.getByRole('button', { name: /Changer de coffre/ }).first().waitFor();
  assert.ok(existsSync(join(empty, '.fendix')));

  await page.locator('aside').getByRole('button', { name: /Changer de coffre/ }).click();
  await chooseFolder(page, empty);  // a vault now, holding its own files
  await page.getByRole('button', { name: /Changer de coffre/ }).first().waitFor();
  assert.equal(await page.getByRole('alertdialog').count(), 0);
  await page.close();
});
