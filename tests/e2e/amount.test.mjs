// Amounts typed key by key in quick entry and the correction dialog, under an English
// and a French page locale: the field keeps what is typed and the engine reads it, so
// "12,50" is 12,50 € whatever the browser's own decimal mark.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { WIDE, api, openLocalVault, tab, tempFolder } from './app.mjs';
import { useServerAndBrowser } from './serve.mjs';

const app = useServerAndBrowser();

async function localePage(locale, viewport = WIDE) {
  const page = await app.browser.newPage({ locale, viewport });
  page.on('pageerror', (e) => console.error('page error:', e.message));
  await page.goto(app.server.url);
  if (!(await api(app.server, 'state')).bound) await openLocalVault(page, tempFolder('Montants'));
  else await page.getByRole('button', { name: /Changer de coffre/ }).first().waitFor();
  return page;
}

// The recorded amounts of the movements described so, as the history writes them.
async function recorded(description) {
  const found = await api(app.server, 'historyWindow', { offset: 0, limit: 5, text: description });
  return found.rows.map((r) => r.amount);
}

// The form clears its description once the engine has recorded the entry.
const entered = (page) => page.waitForFunction(() => document.getElementById('description').value === '');

for (const locale of ['en-US', 'fr-FR']) {
  test(`under ${locale}, 12,50 typed key by key is recorded as 12,50 €`, async () => {
    const page = await localePage(locale);
    assert.equal(await page.evaluate(() => navigator.language), locale);
    await page.getByRole('button', { name: 'Nouvelle dépense' }).click();
    const amount = page.getByLabel('Montant');
    const submit = page.getByRole('button', { name: 'Ajouter la dépense' });

    await amount.pressSequentially('12,50');
    assert.equal(await amount.inputValue(), '12,50');
    await page.getByLabel('Description').pressSequentially(`Dépense ${locale}`);
    await submit.click();
    await entered(page);
    assert.deepEqual(await recorded(`Dépense ${locale}`), ['-12,50 €']);

    await page.getByRole('button', { name: 'Inverser le sens (entrée / sortie)' }).click();
    await amount.pressSequentially('12.5');
    await page.getByLabel('Description').pressSequentially(`Entrée ${locale}`);
    await page.getByLabel('Description').press('Enter');
    await entered(page);
    assert.deepEqual(await recorded(`Entrée ${locale}`), ['12,50 €']);

    // An amount that could be 1,25 € or 1 250 € is refused beside the field, left as typed.
    await amount.pressSequentially('1,250');
    await page.getByLabel('Description').pressSequentially(`Ambigu ${locale}`);
    const problem = page.getByRole('alert').filter({ hasText: 'Montant invalide' });
    await problem.waitFor();  // said as soon as the field is left
    assert.equal(await amount.getAttribute('aria-invalid'), 'true');
    await submit.click();
    await problem.waitFor();
    assert.equal(await amount.inputValue(), '1,250');
    assert.deepEqual(await recorded(`Ambigu ${locale}`), []);
    await page.close();
  });
}

test('the correction dialog shows the amount as typed and reads a new one the same way', async () => {
  const page = await localePage('en-US');
  await tab(page, 'Historique').click();
  const row = page.getByTestId('history-row').filter({ hasText: 'Dépense en-US' });
  await row.getByRole('button', { name: 'Modifier' }).click();
  const dialog = page.getByRole('dialog', { name: 'Modifier le mouvement' });
  const amount = dialog.getByLabel('Montant');
  await dialog.getByLabel('Description').waitFor();
  assert.equal(await amount.inputValue(), '12,50');
  await amount.fill('');
  await amount.pressSequentially('1 250,5');
  await dialog.getByRole('button', { name: 'Enregistrer' }).click();
  await dialog.waitFor({ state: 'hidden' });
  assert.deepEqual(await recorded('Dépense en-US'), ['-1\u202f250,50 €']);

  await row.getByRole('button', { name: 'Modifier' }).click();
  await amount.fill('12,505');
  await dialog.getByRole('button', { name: 'Enregistrer' }).click();
  await dialog.getByRole('alert').filter({ hasText: 'Montant invalide' }).waitFor();
  assert.equal(await dialog.isVisible(), true);
  assert.deepEqual(await recorded('Dépense en-US'), ['-1\u202f250,50 €']);
  await page.close();
});
