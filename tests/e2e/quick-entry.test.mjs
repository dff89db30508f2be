// Quick entry as a newcomer meets it, in chromium on `fendix-cli serve`: the empty
// dashboard leads there by a button, the cursor waits in the amount field, and the
// notice of an entry never lies over a control, so the next entry goes through at once.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { NARROW, api, openLocalVault, openPage, shootBoth, tempFolder } from './app.mjs';
import { useServerAndBrowser } from './serve.mjs';

const app = useServerAndBrowser();
let page;

const focusedId = () => page.evaluate(() => document.activeElement?.id ?? '');
const notice = () => page.getByRole('status').filter({ hasText: 'Mouvement ajouté' });

// The controls whose visible part (inside the scrolling content, or the window for the
// frame's own) meets the notice's box, by their names.
function controlsUnderNotice() {
  return page.evaluate(() => {
    const box = document.querySelector('.undo-notice')?.getBoundingClientRect();
    if (!box) throw new Error('no notice');
    const content = document.querySelector('main.content').getBoundingClientRect();
    const view = { left: 0, top: 0, right: innerWidth, bottom: innerHeight };
    const meet = (a, b) => ({
      left: Math.max(a.left, b.left),
      top: Math.max(a.top, b.top),
      right: Math.min(a.right, b.right),
      bottom: Math.min(a.bottom, b.bottom),
    });
    const empty = (r) => r.right <= r.left || r.bottom <= r.top;
    const hits = [];
    for (const el of document.querySelectorAll('button, input, select, textarea, a[href]')) {
      if (el.closest('.undo-notice') || el.checkVisibility?.() === false) continue;
      const r = el.getBoundingClientRect();
      if (empty(r)) continue;
      const shown = meet(r, el.closest('main.content') ? content : view);
      if (!empty(shown) && !empty(meet(shown, box))) hits.push(el.getAttribute('aria-label') || el.id || el.textContent.trim());
    }
    return hits;
  });
}

// Types an entry from the amount field, where the cursor waits, and sends it with the
// button; done once the form is cleared for the next one.
async function enter(amount, description) {
  await page.keyboard.type(amount);
  await page.getByLabel('Description').fill(description);
  await page.getByRole('button', { name: /Ajouter la dépense|✓ Enregistré/ }).click({ timeout: 3000 });
  await page.waitForFunction(() => document.getElementById('description').value === '');
}

const descriptions = async () =>
  (await api(app.server, 'historyWindow', { offset: 0, limit: 50 })).rows.map((r) => r.description).sort();

test('the empty dashboard offers its first action as a button, which leads to the amount field', async () => {
  page = await openPage(app.browser, app.server, { width: 1280, height: 800 });
  await openLocalVault(page, tempFolder('Budget'));
  await page.getByText('Aucune donnée sur ce cycle').waitFor();
  await shootBoth(page, 'dashboard-empty');
  await page.getByRole('button', { name: 'Ajouter un mouvement' }).click();
  await page.getByRole('heading', { name: 'Nouvelle dépense' }).waitFor();
  assert.equal(await focusedId(), 'amount');

  // "Nouvelle dépense" brings the cursor back to the amount, from quick entry itself too.
  await page.getByLabel('Description').focus();
  await page.getByRole('button', { name: 'Nouvelle dépense' }).click();
  assert.equal(await focusedId(), 'amount');
});

test('at 1280 × 800 the notice of an entry covers no control, and the next entry goes through', async () => {
  await enter('12', 'Boulangerie');
  await notice().waitFor();
  assert.equal(await focusedId(), 'amount');
  assert.deepEqual(await controlsUnderNotice(), []);

  await enter('7', 'Journal');
  assert.deepEqual(await descriptions(), ['Boulangerie', 'Journal']);
  assert.equal(await focusedId(), 'amount');
});

test('at 420 px the notice covers no control either, wherever the form is scrolled', async () => {
  await page.setViewportSize(NARROW);
  await enter('3', 'Café');
  await notice().waitFor();
  assert.deepEqual(await controlsUnderNotice(), []);
  await page.getByRole('button', { name: /Ajouter la dépense|✓ Enregistré/ }).scrollIntoViewIfNeeded();
  assert.deepEqual(await controlsUnderNotice(), []);
  await page.getByLabel('Montant').focus();
  await enter('4', 'Croissant');
  assert.deepEqual(await descriptions(), ['Boulangerie', 'Café', 'Croissant', 'Journal']);
  await notice().waitFor();
  await shootBoth(page, 'quick-entry-notice');
  await page.close();
});
