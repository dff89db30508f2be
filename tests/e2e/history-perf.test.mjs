// The history with 100,000 movements: only the rows in view are in the document, and
// the time to the first painted rows (and to a re-sort, and to a search typed key by
// key) is measured and reported, never asserted.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { api, openLocalVault, openPage, tab, tempFolder } from './app.mjs';
import { useServerAndBrowser } from './serve.mjs';

const COUNT = 100_000;
const out = process.env.FENDIX_SCREENSHOTS || join(tmpdir(), 'fendix-screenshots');
const app = useServerAndBrowser();

function ledger() {
  const baskets = ['Besoin', 'Envie', 'Développement', 'Épargne', 'Revenus', 'Hors budget'];
  const transactions = [];
  for (let i = 0; i < COUNT; i++) {
    const day = new Date(Date.UTC(2015, 0, 1) + (i % 3650) * 86_400_000).toISOString().slice(0, 10);
    transactions.push({
      id: `m${String(i).padStart(6, '0')}`,
      date: day,
      cycle: '',
      description: `Mouvement ${i}`,
      montant: ((i * 7919) % 50_000) / 100 - 250,
      panier: baskets[i % baskets.length],
      sousCategorie: 'Divers',
      updatedAt: '2024-01-01T00:00:00.000Z',
    });
  }
  return JSON.stringify({ transactions });
}

// Milliseconds from the press to the frame that shows the expected first row.
async function timeToRows(page, press, firstRowText) {
  await page.evaluate(() => (window.__pressedAt = performance.now()));
  await press();
  return page.evaluate(
    (text) =>
      new Promise((resolve) => {
        const check = () => {
          const row = document.querySelector('[data-testid=history-row]');
          if (row && row.textContent.includes(text)) requestAnimationFrame(() => resolve(performance.now() - window.__pressedAt));
          else requestAnimationFrame(check);
        };
        check();
      }),
    firstRowText,
  );
}

test(`the history of ${COUNT} movements keeps only the rows in view in the document`, async () => {
  const page = await openPage(app.browser, app.server);
  await openLocalVault(page, tempFolder('Grand livre'));
  await api(app.server, 'importJSON', { text: ledger() });
  // Let the write that follows the import (vault and device copy) finish first.
  for (let quick = 0; quick < 3; ) {
    const t = Date.now();
    await api(app.server, 'state');
    quick = Date.now() - t < 50 ? quick + 1 : 0;
    await new Promise((r) => setTimeout(r, 200));
  }

  const newest = new Date(Date.UTC(2015, 0, 1) + 3649 * 86_400_000).toISOString().slice(0, 10);
  const firstPaint = await timeToRows(page, () => tab(page, 'Historique').click(), newest);
  const rows = await page.getByTestId('history-row').count();
  assert.ok(rows > 5 && rows < 100, `${rows} rows in the document`);

  const resort = await timeToRows(page, () => page.getByRole('button', { name: /^Montant/ }).click(), '-250,00 €');
  await page.locator('main.content').evaluate((el) => (el.scrollTop = el.scrollHeight / 2));
  await page.waitForFunction(() => document.querySelector('[data-testid=history-row]')?.style.top !== '0px');
  assert.ok((await page.getByTestId('history-row').count()) < 100);

  // One word of a description, typed as a user would; the page lets typing settle for
  // a moment (part of the time measured) before the engine searches.
  const search = page.getByRole('searchbox', { name: 'Rechercher' });
  const found = await timeToRows(page, () => search.pressSequentially('mouvement 77777'), 'Mouvement 77777');
  assert.equal(await page.getByTestId('history-row').count(), 1);
  assert.match(await page.getByTestId('history-summary').textContent(), /^1 mouvement · /);

  const report =
    `history with ${COUNT} movements: first paint ${firstPaint.toFixed(0)} ms, sort by amount ${resort.toFixed(0)} ms, ` +
    `a word typed to its row ${found.toFixed(0)} ms`;
  console.log(report);
  mkdirSync(out, { recursive: true });
  writeFileSync(join(out, 'history-timing.txt'), report + '\n');
  await page.close();
});
