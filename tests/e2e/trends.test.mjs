// The dashboard's trends card in Debian's chromium: each cycle's figures against the
// dashboard's own for that cycle, the baskets switch, the table, the cycle chosen by a
// click, the update on a ledger change, and pictures in both themes at 420 and 1080 px.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { NARROW, WIDE, api, movement, openLocalVault, openPage, tempFolder } from './app.mjs';
import { useServerAndBrowser } from './serve.mjs';

const app = useServerAndBrowser();
const out = process.env.FENDIX_SCREENSHOTS || join(tmpdir(), 'fendix-screenshots');
let page;

// Fourteen cycles, 2023 janvier to 2024 février: rising income, one cycle without income,
// one where more savings are used than paid in, baskets over and under their targets.
const MONTHS = ['janvier', 'février', 'mars', 'avril', 'mai', 'juin', 'juillet', 'août', 'septembre', 'octobre', 'novembre', 'décembre'];

function manyCycles() {
  const list = [];
  for (let k = 0; k < 14; k++) {
    const month = String((k % 12) + 1).padStart(2, '0');
    const date = `${2023 + Math.floor(k / 12)}-${month}-10`;
    const cycle = `${2023 + Math.floor(k / 12)} ${MONTHS[k % 12]}`;
    const add = (montant, panier, sousCategorie = '') =>
      montant && list.push({ ...movement({ id: `m${k}-${list.length}`, date, montant, panier, sousCategorie }), cycle });
    add(k === 5 ? 0 : 2000 + 100 * k, 'Revenus', 'Salaire');
    add(-(700 + 37 * k), 'Besoin');
    add(-(300 + (k % 3) * 150.5), 'Envie');
    add(-(50 + 10 * k), 'Développement');
    add(-100 * (k % 4), 'Épargne');
    add(k === 7 ? 600 : 0, 'Hors budget', 'Utilisation épargne');
  }
  return list;
}

const cycleSlots = () => page.getByTestId('trend-cycle');

async function shownCycles() {
  return cycleSlots().evaluateAll((els) => els.map((e) => e.getAttribute('data-cycle')));
}

test('each cycle of the chart carries the dashboard figures of that cycle', async () => {
  page = await openPage(app.browser, app.server, WIDE);
  await page.getByRole('heading', { name: 'Ouvrez votre coffre' }).waitFor();
  await openLocalVault(page, tempFolder('Tendances'));
  await api(app.server, 'importJSON', { text: JSON.stringify({ transactions: manyCycles() }) });
  await page.getByTestId('trends-card').waitFor();
  await cycleSlots().first().waitFor();

  const cycles = await shownCycles();
  assert.equal(cycles.length, 12);
  assert.equal(cycles[0], '2023 mars');  // the twelve newest, oldest first
  assert.equal(cycles[11], '2024 février');

  const labels = await cycleSlots().evaluateAll((els) => els.map((e) => e.getAttribute('aria-label')));
  const rows = page.getByTestId('trends-table');
  await page.getByRole('button', { name: 'Voir le tableau' }).click();
  for (const [i, cycle] of cycles.entries()) {
    const d = await api(app.server, 'dashboardView', { cycle });
    const rate = d.rate.text.replace("Taux d'épargne ", '');
    assert.equal(
      labels[i],
      `${cycle} : entrées ${d.income.text}, sorties ${d.expenses.text}, épargne nette ${d.netSavings.text}, taux d'épargne ${rate}`,
    );
    const [name, ...cells] = await rows.locator('tbody tr').nth(i).locator('th, td').allInnerTexts();
    assert.equal(name.toLowerCase(), cycle);  // shown capitalised
    assert.deepEqual(cells, [d.income.text, d.expenses.text, d.netSavings.text, rate]);
  }
  assert.match(await rows.locator('tbody tr').last().innerText(), /^Moyenne sur 12 cycles/);

  // The baskets' table: each share as the dashboard's bar (under 100 %) over its target.
  await page.getByRole('switch', { name: 'Paniers' }).click();
  const d = await api(app.server, 'dashboardView', { cycle: '2023 octobre' });
  const cells = await rows.locator('tbody tr').nth(cycles.indexOf('2023 octobre')).locator('td').allInnerTexts();
  assert.deepEqual(
    cells,
    d.budget.map((b) => `${b.barPct}% / ${b.targetPct}%`),
  );
  await page.getByRole('button', { name: 'Voir le graphique' }).click();
  assert.equal(await page.getByTestId('basket-trend').count(), 4);
  await page.getByRole('switch', { name: 'Paniers' }).click();
});

test('pointing at a cycle shows its figures; clicking it shows that cycle on the dashboard', async () => {
  const readout = page.getByTestId('trends-readout');
  assert.match(await readout.innerText(), /^Moyenne sur 12 cycles/);
  const june = page.locator('[data-testid="trend-cycle"][data-cycle="2023 juin"]');
  await june.hover();
  const d = await api(app.server, 'dashboardView', { cycle: '2023 juin' });
  const text = await readout.innerText();
  assert.match(text, /^2023 juin/i);
  for (const figure of [d.income.text, d.expenses.text, d.netSavings.text]) assert.ok(text.includes(figure), `${figure} in ${text}`);

  await june.click();
  assert.equal(await page.getByRole('combobox', { name: 'Cycle' }).inputValue(), '2023 juin');
  await page.getByTestId('dashboard-subtitle').filter({ hasText: /2023 juin/i }).waitFor();
  assert.equal(await june.evaluate((e) => e.classList.contains('shown')), true);

  // Keyboard: a cycle is a button.
  const july = page.locator('[data-testid="trend-cycle"][data-cycle="2023 juillet"]');
  await july.focus();
  await page.keyboard.press('Enter');
  assert.equal(await page.getByRole('combobox', { name: 'Cycle' }).inputValue(), '2023 juillet');
});

test('a ledger change reaches the chart', async () => {
  await api(app.server, 'addEntry', {
    date: '2024-03-27', description: 'Salaire avril', amount: 2500, income: true, panier: 'Revenus', sousCategorie: '',
  });
  await page.locator('[data-testid="trend-cycle"][data-cycle="2024 avril"]').waitFor();
  const cycles = await shownCycles();
  assert.equal(cycles.length, 12);
  assert.equal(cycles[0], '2023 avril');
});

test('narrow cards show fewer cycles and nothing spills out; pictures in both themes', async () => {
  mkdirSync(out, { recursive: true });
  for (const [size, viewport] of [['wide', WIDE], ['narrow', NARROW]]) {
    await page.setViewportSize(viewport);
    await page.waitForTimeout(200);
    const count = (await shownCycles()).length;
    if (size === 'narrow') assert.ok(count >= 3 && count < 12, `${count} cycles at 420 px`);
    const card = page.getByTestId('trends-card');
    assert.ok(await card.evaluate((e) => e.scrollWidth <= e.clientWidth), 'the card does not overflow');
    assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= innerWidth), 'the page does not scroll sideways');
    for (const theme of ['dark', 'light']) {
      await page.getByRole('button', { name: theme === 'dark' ? 'Thème sombre' : 'Thème clair' }).filter({ visible: true }).first().click();
      for (const mode of ['flux', 'paniers', 'tableau']) {
        const toggle = mode === 'paniers' ? page.getByRole('switch', { name: 'Paniers' }) : page.getByRole('button', { name: 'Voir le tableau' });
        if (mode !== 'flux') await toggle.click();
        await card.scrollIntoViewIfNeeded();
        await page.waitForTimeout(150);
        await card.screenshot({ path: join(out, `trends-${mode}-${size}-${theme}.png`) });
        if (mode === 'paniers') await toggle.click();
        if (mode === 'tableau') await page.getByRole('button', { name: 'Voir le graphique' }).click();
      }
    }
  }
  await page.close();
});
