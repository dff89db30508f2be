// Starts `fendix-cli serve` on a fresh data folder and opens Debian's chromium on it.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { after, before } from 'node:test';
import { chromium } from 'playwright-core';

const cli = process.env.FENDIX_CLI;
if (!cli) throw new Error('FENDIX_CLI must name the fendix-cli binary');

// `prepare` gets the fresh data folder before the server starts on it.
export async function startServer(prepare = () => {}) {
  const dataHome = mkdtempSync(join(tmpdir(), 'fendix-e2e-'));
  prepare(dataHome);
  const child = spawn(cli, ['serve'], {
    env: { ...process.env, XDG_DATA_HOME: dataHome },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const firstLine = await new Promise((resolve, reject) => {
    const lines = createInterface({ input: child.stdout });
    lines.once('line', resolve);
    child.once('exit', (code) => reject(new Error(`fendix-cli serve exited (${code})`)));
  });
  const url = new URL(firstLine);
  return {
    url: firstLine,
    origin: url.origin,
    async stop() {
      child.kill('SIGTERM');
      await new Promise((resolve) => (child.exitCode !== null ? resolve() : child.once('exit', resolve)));
      rmSync(dataHome, { recursive: true, force: true });
    },
  };
}

export async function launchBrowser() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/lib/chromium/chromium',
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
}

// Registers the test file's hooks: one server and one browser for all its tests.
// Returns a holder whose `server` and `browser` are set once the tests run; `prepare` as
// for startServer.
export function useServerAndBrowser(prepare) {
  const app = { server: null, browser: null };
  before(async () => {
    app.server = await startServer(prepare);
    app.browser = await launchBrowser();
  });
  after(async () => {
    await app.browser?.close();
    await app.server?.stop();
  });
  return app;
}
