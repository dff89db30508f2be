// The app with the keyboard alone, in chromium on `fendix-cli serve`: a vault opened, a
// movement added, corrected, deleted and brought back without a pointer; every focus stop
// shows its ring; dialogs keep the focus and give it back.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { WIDE, NARROW, api, tempFolder } from './app.mjs';
import { useServerAndBrowser } from './serve.mjs';

const app = useServerAndBrowser();
let page;

// What the focused element is called, as a screen reader would name it (near enough):
// its label, its aria-label, or its text.
const focused = () =>
  page.evaluate(() => {
    const e = document.activeElement;
    if (!e || e === document.body) return '';
    const label = e.labels?.[0]?.textContent ?? e.getAttribute('aria-label') ?? e.textContent ?? '';
    return label.replace(/\s+/g, ' ').trim();
  });

// Tab (or Shift+Tab) until the focused element's name matches; fails after `limit` keys.
async function tabTo(name, { back = false, limit = 40 } = {}) {
  for (let i = 0; i < limit; i++) {
    await page.keyboard.press(back ? 'Shift+Tab' : 'Tab');
    const now = await focused();
    if (now) assert.equal(await ringShown(), '', `no ring on the stop ${now}`);
    if (typeof name === 'string' ? now === name : name.test(now)) return;
  }
  assert.fail(`no focus stop named ${name} within ${limit} keys (last: ${await focused()})`);
}

const rowOf = (description) => page.getByTestId('history-row').filter({ hasText: description });

test('a movement is added, corrected, deleted and brought back with the keyboard alone', async () => {
  page = await app.browser.newPage({ viewport: WIDE });
  page.on('pageerror', (e) => console.error('page error:', e.message));
  await page.goto(app.server.url);
  await page.getByRole('heading', { name: 'Ouvrez votre coffre' }).waitFor();

  // The vault: "Choisir un dossier", then the folder prompt.
  await tabTo('Choisir un dossier');
  await page.keyboard.press('Enter');
  await page.getByRole('dialog').waitFor();
  assert.equal(await focused(), 'Chemin du dossier');
  await page.keyboard.type(tempFolder('Clavier'));
  await page.keyboard.press('Enter');
  await page.getByRole('button', { name: 'Nouvelle dépense' }).waitFor();

  // Quick entry: the amount, the basket by the arrows, the description, Enter.
  await tabTo('Nouvelle dépense');
  await page.keyboard.press('Enter');
  await page.getByRole('heading', { name: 'Nouvelle dépense' }).waitFor();
  // The cursor waits in the amount field.
  assert.equal(await focused(), 'Montant');
  await page.keyboard.type('12');
  await page.keyboard.press('Tab');
  const checked = () => page.getByRole('radio', { checked: true }).innerText();
  assert.equal(await checked(), await focused());
  const first = await checked();
  await page.keyboard.press('ArrowRight');
  assert.notEqual(await checked(), first);
  assert.equal(await checked(), await focused());
  await page.keyboard.press('ArrowLeft');
  assert.equal(await checked(), first);
  await page.keyboard.press('Home');
  assert.equal(await checked(), 'Revenus');  // the first basket: an income
  await page.keyboard.press('End');
  const last = await checked();
  await page.keyboard.press('Home');
  await page.keyboard.press('ArrowLeft');  // round from the first to the last
  assert.equal(await checked(), last);
  await page.keyboard.press('Home');
  await page.keyboard.press('ArrowRight');  // "Besoin", an expense
  assert.equal(await checked(), 'Besoin');
  await tabTo('Description');
  await page.keyboard.type('Boulangerie');
  await page.keyboard.press('Enter');
  await page.getByRole('status').filter({ hasText: 'Mouvement ajouté' }).waitFor();
  const { rows } = await api(app.server, 'historyWindow', { offset: 0, limit: 5 });
  assert.deepEqual(rows.map((r) => [r.description, r.amount]), [['Boulangerie', '-12,00 €']]);
  const date = rows[0].date;

  // The history: its row's "Modifier" names the movement; the dialog gives the focus back.
  await tabTo('Historique', { back: true });
  await page.keyboard.press('Enter');
  await rowOf('Boulangerie').waitFor();
  await tabTo(`Modifier Boulangerie du ${date}`);
  await page.keyboard.press('Enter');
  const dialog = page.getByRole('dialog', { name: 'Modifier le mouvement' });
  await dialog.getByLabel('Description').waitFor();
  await tabTo('Montant');
  await page.keyboard.press('Control+a');
  await page.keyboard.type('13');
  await page.keyboard.press('Enter');
  await dialog.waitFor({ state: 'hidden' });
  await rowOf('Boulangerie').filter({ hasText: '-13,00 €' }).waitFor();
  assert.equal(await focused(), `Modifier Boulangerie du ${date}`);

  // Deleted with Enter twice on its "Supprimer", brought back with Ctrl+Z.
  await page.keyboard.press('Tab');
  assert.equal(await focused(), `Supprimer Boulangerie du ${date}`);
  await page.keyboard.press('Enter');
  assert.equal(await focused(), `Confirmer : supprimer Boulangerie du ${date}`);
  await page.keyboard.press('Enter');
  await page.getByRole('status').filter({ hasText: 'Mouvement supprimé' }).waitFor();
  await rowOf('Boulangerie').waitFor({ state: 'detached' });
  await page.keyboard.press('Control+z');
  await page.getByRole('status').filter({ hasText: 'Suppression annulée' }).waitFor();
  await rowOf('Boulangerie').filter({ hasText: '-13,00 €' }).waitFor();
  await page.close();
});

// Whether the focused element shows a ring: a 2 px (or wider) outline on it or on the box
// around it (the targets' fields), or, in the trends chart, the outline of its cycle's band.
const ringShown = () =>
  page.evaluate(() => {
    const e = document.activeElement;
    if (!e || e === document.body) return 'nothing focused';
    const band = e.querySelector?.(':scope > .band');
    if (band) return parseFloat(getComputedStyle(band).strokeWidth) >= 2 && getComputedStyle(band).stroke !== 'none' ? '' : 'no band outline';
    for (let box = e; box && box !== document.body; box = box.parentElement) {
      const s = getComputedStyle(box);
      if (s.outlineStyle !== 'none' && parseFloat(s.outlineWidth) >= 2) return '';
      if (box !== e && !box.matches(':focus-within')) break;
    }
    return `no ring on ${e.outerHTML.slice(0, 120)}`;
  });

// Every stop Tab reaches, round the whole page once, must show a ring.
async function everyStopShowsARing(screen) {
  const seen = new Set();
  let last = null;
  for (let i = 0; i < 120; i++) {
    await page.keyboard.press('Tab');
    // Past the last control the focus leaves the page for a moment: not a stop.
    const id = await page.evaluate(() => {
      const e = document.activeElement;
      if (!e || e === document.body) return null;
      e.dataset.stop ??= String(Math.random());
      return e.dataset.stop;
    });
    // A date field takes a Tab for each of its day, month and year: one stop.
    if (id === null || id === last) continue;
    last = id;
    if (seen.has(id)) return seen.size;
    seen.add(id);
    assert.equal(await ringShown(), '', `${screen}, stop ${seen.size} (${await focused()})`);
  }
  return seen.size;
}

test('every focus stop shows its ring; dialogs keep the focus, close on Escape and give it back', async () => {
  page = await app.browser.newPage({ viewport: WIDE });
  page.on('pageerror', (e) => console.error('page error:', e.message));
  await page.emulateMedia({ reducedMotion: 'reduce' });
  await page.goto(app.server.url);
  await page.getByRole('button', { name: 'Nouvelle dépense' }).waitFor();  // the vault of the test above reopens
  await api(app.server, 'importJSON', {
    text: JSON.stringify({
      transactions: [1, 2, 3].map((m) => ({
        id: `k${m}`,
        date: `2024-0${m}-10`,
        cycle: `2024 ${['janvier', 'février', 'mars'][m - 1]}`,
        description: `Salaire ${m}`,
        montant: 2000,
        panier: 'Revenus',
        sousCategorie: '',
        updatedAt: '2024-01-01T00:00:00.000Z',
      })),
    }),
  });
  await page.getByTestId('trend-cycle').first().waitFor();
  for (const viewport of [WIDE, NARROW]) {
    await page.setViewportSize(viewport);
    assert.ok((await everyStopShowsARing(`dashboard at ${viewport.width} px`)) > 10);
  }
  await page.setViewportSize(WIDE);

  // The trends chart: the arrows go from cycle to cycle.
  await page.getByTestId('trend-cycle').first().focus();
  await page.keyboard.press('ArrowRight');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.cycle), await page.getByTestId('trend-cycle').nth(1).getAttribute('data-cycle'));

  // "?" opens the shortcuts; Tab stays inside; Escape closes and the focus comes back.
  const opener = page.getByRole('button', { name: 'Modifier les objectifs' });
  await opener.focus();
  await page.keyboard.press('?');
  const shortcuts = page.getByRole('dialog', { name: 'Raccourcis clavier' });
  await shortcuts.waitFor();
  for (let i = 0; i < 3; i++) {
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => !!document.activeElement.closest('dialog[open]')), true);
    assert.equal(await ringShown(), '');
  }
  await page.keyboard.press('Escape');
  await shortcuts.waitFor({ state: 'hidden' });
  assert.equal(await focused(), 'Modifier les objectifs');

  // The targets dialog: Shift+Tab from its first control goes round to its last.
  await page.keyboard.press('Enter');
  const targets = page.getByRole('dialog', { name: 'Objectifs du budget' });
  await targets.getByLabel('Besoin').waitFor();
  await targets.getByLabel('Besoin').focus();
  await page.keyboard.press('Shift+Tab');
  assert.equal(await focused(), 'Enregistrer');
  await page.keyboard.press('Tab');
  assert.match(await focused(), /^Besoin/);
  assert.equal(await ringShown(), '');
  await page.keyboard.press('Escape');
  await targets.waitFor({ state: 'hidden' });
  assert.equal(await focused(), 'Modifier les objectifs');

  for (const label of ['Saisie rapide', 'Historique', 'Contrôle']) {
    await page.getByRole('navigation').getByRole('button', { name: label }).first().focus();
    await page.keyboard.press('Enter');
    const stops = await everyStopShowsARing(label);
    assert.ok(stops > 5, `${label}: ${stops} stops`);
  }
  await page.close();
});
