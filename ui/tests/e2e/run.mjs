// The built page in Debian's Chromium, served under the launcher's policy,
// with a mock of the shell's bridge. ZELVIK_PAGE_DIST names the built page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { extname, join, normalize } from 'node:path';
import { once } from 'node:events';
import { chromium } from 'playwright-core';

const dist = process.env.ZELVIK_PAGE_DIST ?? new URL('../../dist', import.meta.url).pathname;
const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.woff2': 'font/woff2',
  '.png': 'image/png', '.svg': 'image/svg+xml', '.txt': 'text/plain' };
// The production policy as the shell sends it (without the script hash, which
// this server does not compute: 'self' already admits the bundle).
const policy = "base-uri 'self'; connect-src 'self' data: blob: ipc: http://ipc.localhost; default-src 'self'; " +
  "font-src 'self' data:; form-action 'none'; frame-ancestors 'none'; frame-src 'none'; img-src 'self' data: blob:; " +
  "media-src 'self'; object-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'";

async function serve() {
  const server = createServer(async (request, response) => {
    const path = normalize(new URL(request.url, 'http://x').pathname === '/' ? '/index.html' : new URL(request.url, 'http://x').pathname);
    try {
      const body = await readFile(join(dist, path));
      response.writeHead(200, { 'content-type': types[extname(path)] ?? 'application/octet-stream', 'content-security-policy': policy });
      response.end(body);
    } catch {
      response.writeHead(404).end();
    }
  }).listen(0, '127.0.0.1');
  await once(server, 'listening');
  return { server, origin: `http://127.0.0.1:${server.address().port}` };
}

// The shell's bridge, recording what the page asks of it.
const mockBridge = () => {
  window.__calls = [];
  window.__ZELVIK__ = {
    label: 'main',
    invoke: async (cmd, args) => { window.__calls.push([cmd, args]); return cmd === 'app_version' ? '1.0.6' : null; },
    listen: async () => 1,
    unlisten: async () => {},
    minimize: async () => {},
    close: async () => {},
  };
};

async function withPage(t, init) {
  const profile = mkdtempSync(join(tmpdir(), 'zelvik-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    viewport: { width: 1000, height: 600 },
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
  const { server, origin } = await serve();
  t.after(async () => { await context.close(); server.close(); rmSync(profile, { recursive: true, force: true }); });
  const page = await context.newPage();
  const problems = [];
  page.on('console', (m) => { if (m.type() === 'error') problems.push(m.text()); });
  page.on('pageerror', (e) => problems.push(String(e)));
  if (init) await page.addInitScript(init);
  await page.goto(origin + '/');
  return { page, problems };
}

test('the page renders its root under the launcher policy with the bridge present', async (t) => {
  const { page, problems } = await withPage(t, mockBridge);
  await page.waitForSelector('h1');
  assert.equal(await page.textContent('h1'), 'Зельвик РП');
  assert.equal(await page.title(), 'Зельвик РП');
  assert.equal(await page.getAttribute('main', 'data-zelvik-drag-region'), 'true');
  assert.equal(await page.evaluate(() => document.fonts.check('16px Geist')), true);
  assert.equal(await page.evaluate(() => document.fonts.ready.then(() => [...document.fonts].some((f) => f.family === 'Geist' && f.status === 'loaded'))), true);
  assert.deepEqual(problems, []);
});

test('the page also renders outside the shell and calls nothing', async (t) => {
  const { page, problems } = await withPage(t);
  await page.waitForSelector('h1');
  assert.equal(await page.evaluate(() => window.__ZELVIK__ === undefined), true);
  assert.deepEqual(problems, []);
});
