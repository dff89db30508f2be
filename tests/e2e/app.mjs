// The app's screens in browser mode: a page on a running `fendix-cli serve`, the
// engine's bridge called straight from the test, and a local vault opened through the
// chooser.
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export const WIDE = { width: 1080, height: 720 };
export const NARROW = { width: 420, height: 720 };

// Calls a bridge method as the page would.
export async function api(server, method, params = null) {
  const token = new URL(server.url).hash.replace('#token=', '');
  const res = await fetch(`${server.origin}/api`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Fendix-Token': token },
    body: JSON.stringify({ method, params }),
  });
  const body = await res.json();
  if (!res.ok) throw new Error(body.message);
  return body.value;
}

export async function openPage(browser, server, viewport = WIDE) {
  const page = await browser.newPage({ viewport, acceptDownloads: true });
  page.on('pageerror', (e) => console.error('page error:', e.message));
  await page.goto(server.url);
  return page;
}

// Vault folders made for a test file; removed when its process ends.
const madeFolders = [];
process.on('exit', () => madeFolders.forEach((f) => rmSync(f, { recursive: true, force: true })));

export function tempFolder(name) {
  const parent = mkdtempSync(join(tmpdir(), 'fendix-vault-'));
  madeFolders.push(parent);
  return join(parent, name);
}

// Opens (creating) a local vault through "Choisir un dossier" and the folder prompt.
export async function openLocalVault(page, folder) {
  await page.getByRole('button', { name: 'Choisir un dossier' }).click();
  const dialog = page.getByRole('dialog');
  await dialog.getByLabel('Chemin du dossier').fill(folder);
  await dialog.getByRole('button', { name: 'Ouvrir' }).click();
  await page.getByRole('button', { name: /Changer de coffre/ }).first().waitFor();
}

// The sidebar's navigation (wide) or the tab bar (narrow).
export function tab(page, label) {
  return page.getByRole('navigation').getByRole('button', { name: label, exact: false }).filter({ visible: true }).first();
}

export function movement({ id, date, montant, panier = 'Besoin', description = 'Mouvement', sousCategorie = '' }) {
  return {
    id,
    date,
    cycle: '',
    description,
    montant,
    panier,
    sousCategorie,
    updatedAt: '2024-01-01T00:00:00.000Z',
  };
}

// Pictures of the page in both widths and both themes, for a person to look at: in
// $FENDIX_SCREENSHOTS when set, else in the system's temporary folder.
export async function shootBoth(page, name) {
  const out = process.env.FENDIX_SCREENSHOTS || join(tmpdir(), 'fendix-screenshots');
  mkdirSync(out, { recursive: true });
  const size = page.viewportSize();
  // Without the colours' transitions, each picture shows its theme whole.
  await page.emulateMedia({ reducedMotion: 'reduce' });
  for (const [width, viewport] of [['wide', WIDE], ['narrow', NARROW]]) {
    await page.setViewportSize(viewport);
    for (const theme of ['dark', 'light']) {
      await page.evaluate((t) => (t === 'light' ? document.documentElement.setAttribute('data-theme', 'light') : document.documentElement.removeAttribute('data-theme')), theme);
      await page.screenshot({ path: join(out, `${name}-${width}-${theme}.png`) });
    }
  }
  await page.evaluate(() => document.documentElement.removeAttribute('data-theme'));
  await page.setViewportSize(size);
  await page.emulateMedia({ reducedMotion: null });
}
