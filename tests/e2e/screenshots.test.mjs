// Pictures of every screen in both themes, wide (1080 × 720) and narrow (420 × 720),
// for a person to look at: kept as build artifacts in $FENDIX_SCREENSHOTS, never
// compared pixel by pixel.
import { test } from 'node:test';
import { mkdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { useServerAndBrowser } from './serve.mjs';
import { NARROW, WIDE, api, openLocalVault, openPage, tab, tempFolder } from './app.mjs';

const out = process.env.FENDIX_SCREENSHOTS || join(tmpdir(), 'fendix-screenshots');
const app = useServerAndBrowser();

async function sampleLedger() {
  const today = (await api(app.server, 'quickEntryChoices')).date;
  const cycle = await api(app.server, 'cycleLabel', { date: today });
  const rows = [
    ['Salaire', 2450, 'Revenus', 'Salaire'],
    ['Loyer', -820, 'Besoin', 'Logement'],
    ['Courses Biocoop', -64.3, 'Besoin', 'Alimentation'],
    ['Restaurant « Le Zinc »', -38.5, 'Envie', 'Restaurant divers'],
    ['Formation en ligne', -49, 'Développement', 'Formation'],
    ['Virement livret', -300, 'Épargne', 'Épargne de sécurité'],
    ['Cinéma', -11.9, 'Envie', 'Sortie'],
  ];
  return rows.map(([description, montant, panier, sousCategorie], i) => ({
    id: `s${i}`,
    date: today,
    cycle,
    description,
    montant,
    panier,
    sousCategorie,
    updatedAt: '2024-01-01T00:00:00.000Z',
  }));
}

const statement = 'Date;Libellé;Montant\n2024-03-05;CB RESTO;-45,00\n2024-03-18;PHARMACIE;-30,00\n';

test('every screen in both themes, wide and narrow', async () => {
  mkdirSync(out, { recursive: true });
  const page = await openPage(app.browser, app.server, WIDE);
  const shots = [];
  const shoot = async (name) => {
    await page.waitForTimeout(250);
    for (const [size, viewport] of [['wide', WIDE], ['narrow', NARROW]]) {
      await page.setViewportSize(viewport);
      await page.waitForTimeout(150);
      for (const theme of ['dark', 'light']) {
        const toggle = page.getByRole('button', { name: theme === 'dark' ? 'Thème sombre' : 'Thème clair' }).filter({ visible: true });
        if (await toggle.count()) await toggle.first().click();
        else await page.evaluate((t) => (t === 'light' ? document.documentElement.setAttribute('data-theme', 'light') : document.documentElement.removeAttribute('data-theme')), theme);
        await page.waitForTimeout(100);
        const file = `${name}-${size}-${theme}.png`;
        await page.screenshot({ path: join(out, file) });
        shots.push(file);
      }
    }
    await page.setViewportSize(WIDE);
  };

  await page.getByRole('heading', { name: 'Ouvrez votre coffre' }).waitFor();
  await shoot('chooser');

  await page.route('**/api', async (route) => {
    const { method, params } = route.request().postDataJSON();
    if (method === 'connectDrive') return route.fulfill({ json: { value: null } });
    if (method === 'driveListFolders')
      return route.fulfill({
        json: { value: params.folderId === 'root' ? [{ id: 'a', name: 'Finances' }, { id: 'b', name: 'Photos de vacances 2023 — sauvegarde' }, { id: 'c', name: 'Documents' }] : [] },
      });
    return route.continue();
  });
  await page.getByRole('button', { name: 'Connecter Drive' }).click();
  await page.getByRole('button', { name: 'Finances' }).waitFor();
  await shoot('drive-browser');
  await page.getByRole('button', { name: 'Retour' }).click();
  await page.unroute('**/api');

  await openLocalVault(page, tempFolder('Budget maison'));
  await api(app.server, 'importJSON', { text: JSON.stringify({ transactions: await sampleLedger() }) });
  await page.getByTestId('net-savings').waitFor();
  await shoot('dashboard');

  await tab(page, 'Saisie rapide').click();
  await page.getByLabel('Description').fill('Boulangerie');
  await shoot('quick-entry');

  await tab(page, 'Historique').click();
  await page.getByTestId('history-row').first().waitFor();
  await shoot('history');

  await tab(page, 'Contrôle').click();
  await shoot('control-drop-zone');
  const path = join(tempFolder('releve'), '..', 'releve.csv');
  writeFileSync(path, statement);
  await page.getByTestId('statement-input').setInputFiles(path);
  await page.getByText('Suivant · 2 opérations').waitFor();
  await shoot('control-columns');
  await page.getByRole('button', { name: 'Suivant · 2 opérations' }).click();
  await shoot('control-range');
  await page.getByRole('button', { name: 'Lancer le contrôle' }).click();
  await page.getByTestId('finding').waitFor();
  await shoot('control-finding');

  writeFileSync(join(out, 'index.txt'), shots.join('\n') + '\n');
  await page.close();
});
