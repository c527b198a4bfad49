// The built page in Debian's Chromium, served under the launcher's policy,
// with a mock of the shell's bridge and the page's clock under the test's
// control. ZELVIK_PAGE_DIST names the built page; screenshots go to
// ZELVIK_PAGE_ARTIFACTS.
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { extname, join, normalize } from 'node:path';
import { once } from 'node:events';
import { chromium } from 'playwright-core';

const dist = process.env.ZELVIK_PAGE_DIST ?? new URL('../../dist', import.meta.url).pathname;
export const artifacts = process.env.ZELVIK_PAGE_ARTIFACTS ?? join(tmpdir(), 'zelvik-page-artifacts');
mkdirSync(artifacts, { recursive: true });
export const markup = JSON.parse(readFileSync(new URL('../fixtures/markup-text.json', import.meta.url), 'utf8'));

const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.woff2': 'font/woff2',
  '.png': 'image/png', '.svg': 'image/svg+xml', '.txt': 'text/plain' };
// The production policy as the shell sends it (without the script hash, which
// this server does not compute: 'self' already admits the bundle).
const policy = "base-uri 'self'; connect-src 'self' data: blob: ipc: http://ipc.localhost; default-src 'self'; " +
  "font-src 'self' data:; form-action 'none'; frame-ancestors 'none'; frame-src 'none'; img-src 'self' data: blob:; " +
  "media-src 'self'; object-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'";

async function serve() {
  const server = createServer(async (request, response) => {
    const asked = new URL(request.url, 'http://x').pathname;
    const path = normalize(asked === '/' ? '/index.html' : asked);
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

// The shell's bridge, recording every call. `answers` maps a command to a list
// of answers used in turn (the last one repeats): {ok: value}, {err: text}, or
// "hold" for an answer the test gives later through window.__mock.settle.
const mockBridge = (answers) => {
  const calls = (window.__calls = []);
  const held = [];
  const handlers = new Map();
  let nextId = 1;
  // Security requests: answers of `security_call` may be given per path, under
  // "security_call /zelvik/…", and are then settled by that name too.
  const answerName = (command, args) =>
    (command === 'security_call' && answers[`${command} ${args?.path}`] ? `${command} ${args.path}` : command);
  const take = (command) => {
    const list = answers[command];
    if (!list) return { ok: null };
    return list.length > 1 ? list.shift() : list[0];
  };
  window.__mock = {
    emit(event, payload) {
      for (const [id, entry] of handlers) if (entry.event === event) entry.handler({ event, id, payload });
    },
    listening: (event) => [...handlers.values()].filter((entry) => entry.event === event).length,
    settle(command, answer) {
      const index = held.findIndex((h) => h.command === command);
      const [entry] = held.splice(index, 1);
      'err' in answer ? entry.reject(answer.err) : entry.resolve(answer.ok);
    },
  };
  window.__ZELVIK__ = {
    label: 'main',
    invoke: (command, args) => {
      calls.push([command, args]);
      const name = answerName(command, args);
      const answer = take(name);
      if (answer === 'hold') return new Promise((resolve, reject) => held.push({ command: name, resolve, reject }));
      return 'err' in answer ? Promise.reject(answer.err) : Promise.resolve(answer.ok);
    },
    listen: async (event, handler) => { const id = nextId++; handlers.set(id, { event, handler }); return id; },
    unlisten: async (_event, id) => { handlers.delete(id); },
    minimize: async () => { calls.push(['window:minimize']); },
    close: async () => { calls.push(['window:close']); },
  };
};

export async function withPage(t, { answers, size = { width: 1000, height: 600 }, reducedMotion = 'no-preference' } = {}) {
  const profile = mkdtempSync(join(tmpdir(), 'zelvik-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    viewport: size,
    reducedMotion,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
  const { server, origin } = await serve();
  t.after(async () => { await context.close(); server.close(); rmSync(profile, { recursive: true, force: true }); });
  const page = await context.newPage();
  const problems = [];
  page.on('console', (m) => { if (m.type() === 'error') problems.push(m.text()); });
  page.on('pageerror', (e) => problems.push(String(e)));
  await page.clock.install();
  if (answers) await page.addInitScript(mockBridge, answers);
  await page.goto(origin + '/');
  return { page, problems };
}

export const calls = (page) => page.evaluate(() => window.__calls);
export const commandNames = async (page) => (await calls(page)).map(([name]) => name);

/** What the main screen asks by itself when it appears. */
export const mainScreenStart = ['app_version', 'get_settings', 'total_ram_mb', 'running_games', 'zelvik_status', 'announcements'];
/** The calls made by anything but the main screen's start. */
export const callsBesideMain = async (page) => (await calls(page)).filter(([name]) => !mainScreenStart.includes(name));

export const account = { zelvikId: '100001', nick: 'Steve', uuid: '00000000-0000-3000-8000-000000000000' };
export const latest = { status: 'latest', downloadPage: 'https://zelvikrp.ru/launcher', current: '1.0.6', latest: '', mandatory: false, notes: null, error: '' };
export const release = (more = {}) => ({ ...latest, status: 'available', latest: '1.0.7', ...more });

// Which screen the root shows.
export const shownScreen = (page) => page.evaluate(() => {
  const screen = document.querySelector('.app > .screen');
  if (!screen) return 'none';
  if (screen.classList.contains('boot')) return 'boot';
  if (screen.classList.contains('auth-screen')) return 'auth';
  if (screen.classList.contains('main-screen')) return 'main';
  if (screen.querySelector('.auth-card.update')) return 'update';
  return 'other';
});
export const waitScreen = (page, name) => page.waitForFunction((n) => {
  const screen = document.querySelector('.app > .screen');
  const names = { boot: '.boot', auth: '.auth-screen', main: '.main-screen', update: '.screen:has(.auth-card.update)' };
  return screen?.matches(names[n]);
}, name);

// Everything on screen lies inside the viewport and nothing scrolls, but for
// the areas made to scroll (selectors), whose contents may lie beyond the edge.
export const overflow = (page, designedScrolls = []) => page.evaluate((scrollers) => {
  const found = [];
  const root = document.scrollingElement;
  if (root.scrollWidth > innerWidth || root.scrollHeight > innerHeight) found.push('the document scrolls');
  for (const element of document.body.querySelectorAll('*')) {
    const box = element.getBoundingClientRect();
    if (box.width === 0 && box.height === 0) continue;
    const name = element.tagName.toLowerCase() + (element.className && typeof element.className === 'string' ? '.' + element.className.replace(/ /g, '.') : '');
    const scroller = scrollers.some((selector) => element.matches(selector));
    const scrolled = scrollers.some((selector) => element.parentElement?.closest(selector));
    if (!scrolled && (box.left < -0.5 || box.top < -0.5 || box.right > innerWidth + 0.5 || box.bottom > innerHeight + 0.5)) found.push(`${name} outside`);
    const over = element.scrollWidth > element.clientWidth + 1 || (!scroller && element.scrollHeight > element.clientHeight + 1);
    if (over) {
      const style = getComputedStyle(element);
      if (/auto|scroll/.test(style.overflowY + style.overflowX)) found.push(`${name} scrolls`);
    }
  }
  return found;
}, designedScrolls);

// The main screen after a start with a saved session, listening to its events,
// with the page's time standing still from here on.
export async function mainScreen(t, answers = {}, options = {}) {
  const opened = await withPage(t, {
    answers: { update_check: [{ ok: latest }], zelvik_session: [{ ok: account }], ...answers }, ...options,
  });
  const { page } = opened;
  await waitScreen(page, 'main');
  await page.waitForFunction(() => ['launch-progress', 'launch-warning', 'game-exit', 'game-crash']
    .every((event) => window.__mock.listening(event) === 1));
  await freeze(page);
  return opened;
}

// Stops the page's time a moment ahead; again when a loaded machine let that moment pass.
export async function freeze(page) {
  for (;;) {
    try {
      return await page.clock.pauseAt(await page.evaluate(() => Date.now() + 50));
    } catch (e) {
      if (!/past/.test(String(e))) throw e;
    }
  }
}

// Lets the page draw and run its effects (they wait for a frame) without a timer coming due.
export const frame = (page) => page.clock.runFor(20);

export const emit = (page, event, payload) => page.evaluate(([e, p]) => window.__mock.emit(e, p), [event, payload]);
export const settle = (page, command, answer) => page.evaluate(([c, a]) => window.__mock.settle(c, a), [command, answer]);

// The settings window: opened from the profile menu with its first tab drawn;
// openSettings starts the main screen first, with the game folder known.
export const gameFolder = '/home/steve/.local/share/zelvik-launcher/game';
export async function showSettings(page) {
  await page.click('.profile-button');
  await page.click('.menu >> text=Настройки');
  await page.waitForSelector('.settings-window');
  await frame(page);
}
export async function openSettings(t, answers = {}, options = {}) {
  const opened = await mainScreen(t, { game_folder_path: [{ ok: gameFolder }], ...answers }, options);
  await showSettings(opened.page);
  return opened;
}
