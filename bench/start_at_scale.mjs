#!/usr/bin/env node
// A restart with a large ledger, as a user meets it in browser mode: `fendix-cli serve`
// starts on a data folder that opened a vault before (so it holds the device copy and the
// binding), the page loads in Debian's chromium, and the clock stops when the dashboard's
// figures are on screen. Prints each step from process start, and its share of the time
// from page load to the figures.
//
//   node bench/start_at_scale.mjs [--runs N] [--vault DIR] CLI [CLI...]
//   node bench/start_at_scale.mjs --prepare OUT [--vault DIR] CLI
//
// --prepare only makes the data folder (OUT/data, over a copy of the vault in OUT/vault)
// and leaves it, for bench/startup.py --data OUT, which times the same restart in the window.
//
// DIR defaults to $FENDIX_PERF_DATA/ledger-100000/vault (FENDIX_PERF_DATA: /work/perfdata).
// The vault is copied to a temp folder and opened once by each CLI to make its data
// folder; the CLIs are then started in turns, so they share whatever else the machine does.
// The engine's own steps come from FENDIX_STARTUP_TRACE (shell/startup_trace.h).
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { performance } from 'node:perf_hooks';

const require = createRequire(new URL('../tests/e2e/package.json', import.meta.url));
const { chromium } = require('playwright-core');

const args = process.argv.slice(2);
let runs = 5;
let prepareOnly = null;
let vault = join(process.env.FENDIX_PERF_DATA || '/work/perfdata', 'ledger-100000', 'vault');
const clis = [];
for (let i = 0; i < args.length; i++) {
  if (args[i] === '--runs') runs = Number(args[++i]);
  else if (args[i] === '--vault') vault = args[++i];
  else if (args[i] === '--prepare') prepareOnly = args[++i];
  else clis.push(args[i]);
}
if (!clis.length) {
  console.error('usage: start_at_scale.mjs [--runs N] [--vault DIR] CLI [CLI...]');
  process.exit(2);
}

function startServe(cli, dataHome) {
  const t0 = performance.now();
  const child = spawn(cli, ['serve'], {
    env: { ...process.env, XDG_DATA_HOME: dataHome, FENDIX_STARTUP_TRACE: '1' },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const trace = {};
  createInterface({ input: child.stderr }).on('line', (line) => {
    const m = /^fendix-startup (\S+) (.*)$/.exec(line);
    if (m && !(m[2] in trace)) trace[m[2]] = Number(m[1]);
  });
  const url = new Promise((resolve, reject) => {
    createInterface({ input: child.stdout }).once('line', (line) => resolve({ line, at: performance.now() - t0 }));
    child.once('exit', (code) => reject(new Error(`fendix-cli serve exited (${code})`)));
  });
  return {
    t0,
    url,
    trace,
    async stop() {
      child.kill('SIGTERM');
      await new Promise((resolve) => (child.exitCode !== null ? resolve() : child.once('exit', resolve)));
    },
  };
}

// A data folder that opened a copy of the vault: the next start reopens it from the device copy.
async function prepare(cli, root, browser) {
  const copy = join(root, 'vault');
  execFileSync('cp', ['-r', vault, copy]);
  const data = join(root, 'data');
  const serve = startServe(cli, data);
  const { line } = await serve.url;
  // Through the chooser, as a user opens it: the vault is then the one reopened at start.
  const page = await browser.newPage();
  await page.goto(line);
  await page.getByRole('button', { name: 'Choisir un dossier' }).click();
  const dialog = page.getByRole('dialog');
  await dialog.getByLabel('Chemin du dossier').fill(copy);
  await dialog.getByRole('button', { name: 'Ouvrir' }).click();
  await page.getByTestId('net-savings').waitFor({ state: 'visible', timeout: 120_000 });
  // The first synchronisation rewrites the vault's files and then saves the device copy:
  // stopped before, the next start would read an empty copy.
  const idle = page.locator('button.refresh:not([disabled])');
  await idle.waitFor({ timeout: 300_000 });
  await page.waitForTimeout(1000);
  await idle.waitFor({ timeout: 300_000 });
  await page.close();
  await serve.stop();
  return data;
}

async function oneRun(cli, data, browser) {
  const page = await browser.newPage({ viewport: { width: 1080, height: 720 } });
  const serve = startServe(cli, data);
  const calls = {};
  page.on('request', (req) => {
    if (!req.url().endsWith('/api') || req.method() !== 'POST') return;
    const method = JSON.parse(req.postData() || '{}').method;
    const sent = performance.now() - serve.t0;
    req.response().then(() => {
      if (!(method in calls)) calls[method] = { sent, answered: performance.now() - serve.t0 };
    });
  });
  const { line, at: listening } = await serve.url;
  const steps = { 'serve listening': listening };
  const navigation = performance.now() - serve.t0;
  await page.goto(line, { waitUntil: 'domcontentloaded' });
  steps['page loaded (DOMContentLoaded)'] = performance.now() - serve.t0;
  await page.getByTestId('net-savings').waitFor({ state: 'visible', timeout: 60_000 }).catch(async (e) => {
    await page.screenshot({ path: join(tmpdir(), 'start-at-scale-failed.png') });
    throw e;
  });
  const figures = performance.now() - serve.t0;
  // The view answered after the reopen of the vault is the one a user sees last.
  await page.waitForTimeout(300);
  await serve.stop();
  await page.close();
  for (const [step, ms] of Object.entries(serve.trace)) steps[`engine: ${step}`] = ms;
  for (const [method, c] of Object.entries(calls)) {
    steps[`page asks ${method}`] = c.sent;
    steps[`answer to ${method}`] = c.answered;
  }
  steps['figures on screen'] = figures;
  return { steps, navigation, figures };
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
};

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM || '/usr/lib/chromium/chromium',
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
});
if (prepareOnly) {
  execFileSync('mkdir', ['-p', prepareOnly]);
  await prepare(clis[0], prepareOnly, browser);
  await browser.close();
  process.exit(0);
}
const roots = clis.map(() => mkdtempSync(join(tmpdir(), 'fendix-start-at-scale-')));
try {
  const datas = [];
  for (let i = 0; i < clis.length; i++) datas.push(await prepare(clis[i], roots[i], browser));
  const results = clis.map(() => []);
  for (let r = 0; r < runs; r++)
    for (let i = 0; i < clis.length; i++) results[i].push(await oneRun(clis[i], datas[i], browser));
  console.log(`load average: ${execFileSync('cat', ['/proc/loadavg']).toString().trim()}`);
  for (let i = 0; i < clis.length; i++) {
    const rs = results[i];
    const names = [...new Set(rs.flatMap((r) => Object.keys(r.steps)))];
    const at = (name) => median(rs.filter((r) => name in r.steps).map((r) => r.steps[name]));
    names.sort((a, b) => at(a) - at(b));
    const nav = median(rs.map((r) => r.navigation));
    const span = median(rs.map((r) => r.figures - r.navigation));
    console.log(`\n${clis[i]}  (${runs} runs, medians; ms from process start)`);
    console.log(`  page load → figures on screen: ${span.toFixed(0)} ms` +
                ` (runs: ${rs.map((r) => (r.figures - r.navigation).toFixed(0)).join(', ')})`);
    console.log(`  process start → figures on screen: ${median(rs.map((r) => r.figures)).toFixed(0)} ms`);
    let previous = nav;
    for (const name of names) {
      const ms = at(name);
      const share = ms > nav ? `${(((ms - Math.max(previous, nav)) / span) * 100).toFixed(0).padStart(3)} %` : '     ';
      console.log(`  ${ms.toFixed(0).padStart(7)}  ${share}  ${name}`);
      if (ms > nav) previous = Math.max(previous, ms);
    }
  }
} finally {
  await browser.close();
  for (const root of roots) rmSync(root, { recursive: true, force: true });
}
