// WCAG 2.1 A and AA on every screen and dialog, as axe-core finds them in chromium: each
// one in both themes, at 1080 and 420 px. Any serious or critical finding fails the test,
// listed with the screen, the theme and the width it was seen at.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { NARROW, WIDE, api, movement, tab, tempFolder } from './app.mjs';
import { useServerAndBrowser } from './serve.mjs';

const app = useServerAndBrowser();
const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
const TAGS = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa'];
const findings = [];
let page;

// Runs axe over the page as it is now, in each theme and width, and keeps what it finds.
async function check(screen) {
  for (const [width, viewport] of [['1080', WIDE], ['420', NARROW]]) {
    await page.setViewportSize(viewport);
    for (const theme of ['dark', 'light']) {
      await page.evaluate((t) => {
        if (t === 'light') document.documentElement.setAttribute('data-theme', 'light');
        else document.documentElement.removeAttribute('data-theme');
      }, theme);
      // The page's own CSP keeps injected <script> tags out; evaluation is not a tag.
      if (!(await page.evaluate(() => 'axe' in window))) await page.evaluate(axeSource);
      const violations = await page.evaluate(
        (tags) =>
          window.axe
            .run(document, { runOnly: { type: 'tag', values: tags }, resultTypes: ['violations'] })
            .then((r) => r.violations.map((v) => ({ id: v.id, impact: v.impact, nodes: v.nodes.map((n) => `${n.target.join(' ')}: ${n.failureSummary}`) }))),
        TAGS,
      );
      for (const v of violations.filter((v) => v.impact === 'serious' || v.impact === 'critical'))
        findings.push(`${screen} (${theme}, ${width} px) ${v.id} [${v.impact}]\n    ${v.nodes.join('\n    ')}`);
    }
  }
  await page.setViewportSize(WIDE);
}

// Five cycles of movements up to today's, so the trends card has bars, a line and a table.
function ledger(today) {
  const list = [];
  for (let k = 0; k < 5; k++) {
    const d = new Date(`${today}T12:00:00Z`);
    d.setUTCDate(10);
    d.setUTCMonth(d.getUTCMonth() - k);
    const date = k === 0 ? today : d.toISOString().slice(0, 10);
    const add = (montant, panier, description) => list.push(movement({ id: `m${k}-${list.length}`, date, montant, panier, description }));
    add(2100 + 50 * k, 'Revenus', 'Salaire');
    add(-(760 + 20 * k), 'Besoin', 'Loyer');
    add(-(280 + 60 * k), 'Envie', 'Restaurant');
    add(-60, 'Développement', 'Livres');
    add(-150 * (k % 3), 'Épargne', 'Livret');
  }
  return list;
}

const statement = (today) => ['Date;Libellé;Montant', `${today};LOYER;-860,00`, `${today};RESTO;-280,00`, `${today};PHARMACIE;-30,00`].join('\n');

test('axe-core finds nothing serious on any screen, in either theme, at 1080 or 420 px', async () => {
  page = await app.browser.newPage({ viewport: WIDE });
  page.on('pageerror', (e) => console.error('page error:', e.message));
  await page.emulateMedia({ reducedMotion: 'reduce' });  // colours are measured after, not during, a change
  await page.goto(app.server.url);
  await page.getByRole('heading', { name: 'Ouvrez votre coffre' }).waitFor();
  await check('chooser');

  // The Drive folder browser, its listing played by the test.
  await page.route('**/api', async (route) => {
    const { method } = route.request().postDataJSON();
    if (method === 'connectDrive') return route.fulfill({ json: { value: null } });
    if (method === 'driveListFolders') return route.fulfill({ json: { value: [{ id: 'a', name: 'Finances' }, { id: 'b', name: 'Documents' }] } });
    return route.continue();
  });
  await page.getByRole('button', { name: 'Connecter Drive' }).click();
  await page.getByRole('button', { name: 'Finances' }).waitFor();
  await check('Drive folder browser');
  await page.getByRole('button', { name: 'Retour' }).click();
  await page.unroute('**/api');

  await page.getByRole('button', { name: 'Choisir un dossier' }).click();
  const folderDialog = page.getByRole('dialog');
  await folderDialog.getByLabel('Chemin du dossier').fill('budget');
  await check('folder prompt');
  await folderDialog.getByLabel('Chemin du dossier').fill(tempFolder('Budget'));
  await folderDialog.getByRole('button', { name: 'Ouvrir' }).click();
  const today = (await api(app.server, 'quickEntryChoices')).date;
  const transactions = await Promise.all(ledger(today).map(async (m) => ({ ...m, cycle: await api(app.server, 'cycleLabel', { date: m.date }) })));
  await api(app.server, 'importJSON', { text: JSON.stringify({ transactions }) });
  await page.getByTestId('net-savings').waitFor();
  await page.getByTestId('trend-cycle').first().waitFor();
  await check('dashboard with its trends chart');
  await page.getByRole('button', { name: 'Voir le tableau' }).click();
  await page.getByTestId('trends-table').waitFor();
  await page.getByRole('switch', { name: 'Paniers' }).click();
  await check('dashboard with the trends table');
  await page.getByRole('button', { name: 'Voir le graphique' }).click();
  await page.getByTestId('basket-trend').first().waitFor();
  await check('dashboard with the baskets charts');

  await page.getByRole('button', { name: 'Modifier les objectifs' }).click();
  const targets = page.getByRole('dialog', { name: 'Objectifs du budget' });
  await targets.getByLabel('Besoin').fill('55');
  await check('targets dialog');
  await targets.getByRole('button', { name: 'Annuler' }).click();

  await page.getByTestId('recent-row').first().click();
  const correction = page.getByRole('dialog', { name: 'Modifier le mouvement' });
  await correction.getByLabel('Description').waitFor();
  await check('correction dialog');
  await correction.getByRole('button', { name: 'Annuler' }).click();

  await page.getByRole('button', { name: 'Raccourcis clavier' }).filter({ visible: true }).click();
  await page.getByRole('dialog', { name: 'Raccourcis clavier' }).waitFor();
  await check('keyboard shortcuts');
  await page.keyboard.press('Escape');

  await tab(page, 'Saisie rapide').click();
  await page.getByLabel('Description').fill('Boulangerie');
  await check('quick entry');

  await tab(page, 'Historique').click();
  await page.getByRole('searchbox', { name: 'Rechercher' }).fill('Loyer');
  await page.getByTestId('history-summary').filter({ hasText: /5/ }).waitFor();
  await page.getByTestId('history-row').first().getByRole('button', { name: /^Supprimer/ }).click();
  await check('history with a filter');

  await tab(page, 'Contrôle').click();
  await check('statement control: the file');
  const path = join(tempFolder('releve'), '..', 'releve.csv');
  writeFileSync(path, statement(today));
  await page.getByTestId('statement-input').setInputFiles(path);
  const next = page.getByRole('button', { name: /^Suivant/ });
  await next.filter({ hasText: '3 opérations' }).waitFor();
  await check('statement control: the columns');
  await next.click();
  await check('statement control: the dates');
  await page.getByRole('button', { name: 'Lancer le contrôle' }).click();
  // Each finding in turn, the link list unfolded where there is one, until none is left.
  for (let seen = new Set(); ; ) {
    const finding = page.getByTestId('finding');
    const done = page.getByText('Mois contrôlé ✓');
    await finding.or(done).first().waitFor();
    if (await done.count()) break;
    const type = await finding.getAttribute('data-type');
    const before = await page.getByTestId('findings-count').innerText();
    if (!seen.has(type)) {
      seen.add(type);
      if (type === 'missing-app') await finding.getByRole('button', { name: /C'est la même que/ }).click();
      await check(`statement control: a ${type} finding`);
    }
    await finding.getByRole('button', { name: /^(Ignorer|Garder le mien)$/ }).click();
    await page.waitForFunction((n) => document.querySelector('[data-testid=findings-count]')?.textContent !== n, before);
  }
  await check('statement control: all done');

  await page.getByRole('button', { name: /Changer de coffre/ }).filter({ visible: true }).click();
  await page.getByRole('heading', { name: 'Stores récents' }).waitFor();
  await check('chooser with its recent vaults');
  await page.close();

  assert.deepEqual(findings, [], `\n${findings.join('\n')}`);
});
