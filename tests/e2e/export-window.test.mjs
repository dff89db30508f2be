// The history's exports as the window's page makes them: the save dialog is the window's
// (the engine's saveExport, played here by the test), then the notice names the file with
// a button that shows its folder. The page runs in chromium with a stand-in for the
// window's message handler that carries every other call to a real `fendix-cli serve`.
// In a browser the exports stay the browser's own downloads (screens.test.mjs).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { NARROW, WIDE, api, openLocalVault, openPage, tab, tempFolder } from './app.mjs';
import { useServerAndBrowser } from './serve.mjs';

const app = useServerAndBrowser();

// A page that believes it is in the window. `saveExport` answers what the test gives.
async function windowPage(viewport) {
  const page = await app.browser.newPage({ viewport });
  page.on('pageerror', (e) => console.error('page error:', e.message));
  const calls = [];
  let saveAnswer = null;
  await page.exposeFunction('testSaveExport', (params) => {
    calls.push(['saveExport', params]);
    return saveAnswer;
  });
  await page.exposeFunction('testShowFolder', () => calls.push(['showExportFolder']));
  const token = new URL(app.server.url).hash.replace('#token=', '');
  await page.addInitScript((token) => {
    const events = new EventSource(`/api/events?token=${token}`);
    for (const name of ['state', 'theme']) {
      events.addEventListener(name, (e) =>
        dispatchEvent(new CustomEvent('fendix:event', { detail: { name, payload: JSON.parse(e.data) } })),
      );
    }
    window.webkit = {
      messageHandlers: {
        fendix: {
          async postMessage({ method, params }) {
            if (method === 'saveExport') {
              const answer = await window.testSaveExport(params);
              if (answer?.error) throw new Error(answer.error);
              return answer;
            }
            if (method === 'showExportFolder') return window.testShowFolder();
            const res = await fetch('/api', {
              method: 'POST',
              headers: { 'Content-Type': 'application/json', 'X-Fendix-Token': token },
              body: JSON.stringify({ method, params }),
            });
            const body = await res.json();
            if (!res.ok) throw new Error(body.message);
            return body.value;
          },
        },
      },
    };
  }, token);
  await page.goto(app.server.origin + '/');
  return { page, calls, answer: (a) => (saveAnswer = a) };
}

async function until(condition) {
  for (let i = 0; i < 250 && !condition(); i++) await new Promise((r) => setTimeout(r, 20));
  assert.ok(condition());
}

function screenshot(page, name) {
  const dir = process.env.FENDIX_SCREENSHOTS;
  return dir ? page.screenshot({ path: join(dir, `${name}.png`) }) : null;
}

test('an export saved in the window is named, with a button that shows its folder', async () => {
  const browserPage = await openPage(app.browser, app.server);
  await openLocalVault(browserPage, tempFolder('Budget'));
  await browserPage.close();
  const { date } = await api(app.server, 'quickEntryChoices');
  await api(app.server, 'addEntry', {
    date, description: 'Loyer', amount: 700, income: false, panier: 'Besoin', sousCategorie: 'Logement',
  });

  for (const [size, viewport] of [['wide', WIDE], ['narrow', NARROW]]) {
    const { page, calls, answer } = await windowPage(viewport);
    await tab(page, 'Historique').click();
    const exportJson = page.getByRole('button', { name: 'Export JSON' });

    answer(null);  // the save dialog cancelled: no word
    await exportJson.click();
    await until(() => calls.length === 1);
    assert.deepEqual(calls, [['saveExport', { format: 'json' }]]);
    assert.equal(await page.getByText(/Exporté/).count(), 0);

    answer({ name: 'fendix-export.json', path: '/home/moi/Documents/fendix-export.json' });
    await exportJson.click();
    const notice = page.getByRole('status').filter({ hasText: 'Exporté : fendix-export.json' });
    await notice.waitFor();
    for (const theme of ['dark', 'light']) {
      await page.evaluate((t) => (t === 'light' ? document.documentElement.setAttribute('data-theme', 'light') : document.documentElement.removeAttribute('data-theme')), theme);
      await screenshot(page, `export-notice-${size}-${theme}`);
    }
    await notice.getByRole('button', { name: 'Ouvrir le dossier' }).click();
    await until(() => calls.length === 3);
    assert.deepEqual(calls.at(-1), ['showExportFolder']);

    answer({ error: 'Export impossible : permission refusée (/home/moi/Documents/fendix.csv)' });
    await page.getByRole('button', { name: 'CSV' }).click();
    const alert = page.getByRole('alert');
    await alert.waitFor();
    assert.equal((await alert.innerText()).trim(), 'Export impossible : permission refusée (/home/moi/Documents/fendix.csv)');
    assert.deepEqual(calls.at(-1), ['saveExport', { format: 'csv' }]);
    await screenshot(page, `export-failed-${size}-light`);
    await alert.getByRole('button', { name: 'Fermer' }).click();
    await alert.waitFor({ state: 'detached' });
    await page.close();
  }
});
