// Browser mode's folder dialog: the engine's question arrives as a "dialog" event and
// the page answers through the bridge. The event stream is played by the test here;
// the engine's side of the exchange is tested over real HTTP in shell_tests.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useServerAndBrowser } from './serve.mjs';

const app = useServerAndBrowser();

async function pageWithQuestion(question, onDialog) {
  const page = await app.browser.newPage();
  if (onDialog) page.on('dialog', onDialog);
  await page.route('**/api/events*', (route) =>
    route.fulfill({
      status: 200,
      headers: { 'content-type': 'text/event-stream' },
      body: `retry: 600000\nevent: dialog\ndata: ${JSON.stringify(question)}\n\n`,
    }),
  );
  const answers = [];
  await page.route('**/api', async (route) => {
    const call = route.request().postDataJSON();
    if (call.method !== 'dialogAnswer') return route.continue();
    answers.push(call.params);
    await route.fulfill({ status: 200, contentType: 'application/json', body: '{"value":null}' });
  });
  await page.goto(app.server.url);
  return { page, answers };
}

// The dialog closes before its answer reaches the bridge, so wait for the answer itself.
async function firstAnswer(answers) {
  for (let i = 0; i < 250 && answers.length === 0; i++) await new Promise((r) => setTimeout(r, 20));
  return answers;
}

test('the folder dialog gives the typed path, or none when cancelled', async () => {
  const question = { kind: 'pickFolder', title: 'Choisir (ou créer) le dossier de ton plan', id: 7 };
  const { page, answers } = await pageWithQuestion(question);
  const dialog = page.getByRole('dialog', { name: 'Choisir (ou créer) le dossier de ton plan' });
  await dialog.waitFor();
  const field = dialog.getByLabel('Chemin du dossier');
  const open = dialog.getByRole('button', { name: 'Ouvrir' });
  assert.equal(await open.isDisabled(), true);
  await field.fill('Budget');  // not an absolute path
  assert.equal(await open.isDisabled(), true);
  await field.fill('/home/moi/Budget ');
  await open.click();
  await dialog.waitFor({ state: 'hidden' });
  assert.deepEqual(await firstAnswer(answers), [{ id: 7, value: '/home/moi/Budget' }]);
  await page.close();

  const second = await pageWithQuestion({ ...question, id: 8 });
  const d2 = second.page.getByRole('dialog');
  await d2.getByRole('button', { name: 'Annuler' }).click();
  await d2.waitFor({ state: 'hidden' });
  assert.deepEqual(await firstAnswer(second.answers), [{ id: 8, value: null }]);
  await second.page.close();
});

test("the yes/no question is the browser's own confirm", async () => {
  const question = 'Remplacer TOUTES les données actuelles par ce fichier JSON ?';
  const asked = [];
  const { page, answers } = await pageWithQuestion({ kind: 'confirm', question, id: 3 }, async (d) => {
    asked.push([d.type(), d.message()]);
    await d.accept();
  });
  await firstAnswer(answers);
  assert.deepEqual(asked, [['confirm', question]]);
  assert.deepEqual(answers, [{ id: 3, value: true }]);
  await page.close();
});
