// The theme in browser mode: the toggle stores the choice through the bridge, and the
// stored choice is on the root before the first frame of the next page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useServerAndBrowser } from './serve.mjs';

const LIGHT_BG = 'oklch(0.984 0.005 75)';
const DARK_BG = 'oklch(0.176 0.008 55)';

const app = useServerAndBrowser();

// What the first animation frame sees, which runs before the first paint.
function recordFirstFrame() {
  requestAnimationFrame(() => {
    window.__firstFrame = {
      theme: document.documentElement.getAttribute('data-theme'),
      background: getComputedStyle(document.documentElement).getPropertyValue('--color-bg').trim(),
      bodyBackground: document.body ? getComputedStyle(document.body).backgroundColor : null,
    };
  });
}

test('the toggle stores the theme and the next page starts in it', async () => {
  const page = await app.browser.newPage();
  await page.addInitScript(recordFirstFrame);
  await page.goto(app.server.url);
  const light = page.getByRole('button', { name: 'Thème clair' });
  const dark = page.getByRole('button', { name: 'Thème sombre' });
  await light.waitFor();

  // Nothing stored: dark, with "Sombre" active.
  assert.equal(await page.evaluate(() => document.documentElement.getAttribute('data-theme')), null);
  assert.equal(await page.evaluate(() => getComputedStyle(document.body).backgroundColor), DARK_BG);
  assert.equal(await dark.getAttribute('aria-pressed'), 'true');
  assert.equal(await dark.getAttribute('title'), 'Sombre');
  assert.equal(await light.getAttribute('title'), 'Clair');
  // The token left the address bar once read.
  assert.equal(new URL(page.url()).hash, '');

  await light.click();
  assert.equal(await page.evaluate(() => document.documentElement.getAttribute('data-theme')), 'light');
  assert.equal(await light.getAttribute('aria-pressed'), 'true');
  assert.equal(await dark.getAttribute('aria-pressed'), 'false');
  await page.waitForFunction(() => getComputedStyle(document.body).backgroundColor === 'oklch(0.984 0.005 75)');

  // Stored on the device: a new tab (its own session, so given the token again) starts light.
  await page.reload();
  await light.waitFor();
  const first = await page.evaluate(() => window.__firstFrame);
  assert.equal(first.theme, 'light');
  assert.equal(first.bodyBackground, LIGHT_BG);
  assert.equal(await light.getAttribute('aria-pressed'), 'true');

  const other = await app.browser.newPage();
  await other.addInitScript(recordFirstFrame);
  await other.goto(app.server.url);
  await other.getByRole('button', { name: 'Thème clair' }).waitFor();
  assert.equal((await other.evaluate(() => window.__firstFrame)).theme, 'light');

  // Pressing the active button again stores the same value and changes nothing on screen.
  const calls = [];
  page.on('request', (r) => r.url().endsWith('/api') && calls.push(r.postDataJSON()));
  const stored = page.waitForResponse((r) => r.url().endsWith('/api') && r.request().postDataJSON().method === 'themeSet');
  await light.click();
  await stored;
  assert.deepEqual(calls.filter((c) => c.method === 'themeSet'), [{ method: 'themeSet', params: { theme: 'light' } }]);
  assert.equal(await page.evaluate(() => document.documentElement.getAttribute('data-theme')), 'light');

  // Back to dark, and the next first frame is dark again.
  const storedDark = page.waitForResponse((r) => r.url().endsWith('/api') && r.request().postDataJSON().params?.theme === 'dark');
  await dark.click();
  await storedDark;
  await page.reload();
  await dark.waitFor();
  const again = await page.evaluate(() => window.__firstFrame);
  assert.equal(again.theme, null);
  assert.equal(again.bodyBackground, DARK_BG);
  await other.close();
  await page.close();
});

test('reduced motion stills spinners and skeleton rows', async () => {
  const page = await app.browser.newPage();
  await page.emulateMedia({ reducedMotion: 'reduce' });
  await page.goto(app.server.url);
  await page.getByRole('button', { name: 'Thème clair' }).waitFor();
  const timing = await page.evaluate(() => {
    const probe = (cls) => {
      const el = document.createElement('span');
      el.className = cls;
      document.body.append(el);
      const s = getComputedStyle(el);
      const out = [s.animationName, s.animationDuration, s.animationIterationCount];
      el.remove();
      return out;
    };
    return { spinner: probe('spinner large'), skeleton: probe('skeleton') };
  });
  assert.deepEqual(timing.spinner, ['coffre-spin', '1e-06s', '1']);
  assert.deepEqual(timing.skeleton, ['coffre-shimmer', '1e-06s', '1']);
  await page.close();
});

test('the page refuses to run without the token', async () => {
  const page = await app.browser.newPage();
  const answers = [];
  page.on('response', (r) => r.url().endsWith('/api') && answers.push(r.status()));
  await page.goto(app.server.origin + '/');
  await page.waitForFunction(() => document.getElementById('app').children.length > 0);
  assert.deepEqual(answers, []);  // no call without a token
  const res = await page.evaluate(async () => (await fetch('/api', { method: 'POST', body: '{"method":"appInfo"}' })).status);
  assert.equal(res, 403);
  await page.close();
});
