// The real zelvik-launcher in a real X server: the frameless window with the
// embedded page, a command through the real bridge, an event, the navigation
// guard, the single-instance hand-over and the exit codes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync, readFileSync, existsSync, chmodSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { once } from 'node:events';

const launcher = process.env.ZELVIK_LAUNCHER;
assert.ok(launcher, 'ZELVIK_LAUNCHER names the program under test');

// A private home, data, config and runtime folder, and a fake browser that
// records the links handed to it.
function sandbox() {
  const root = mkdtempSync(join(tmpdir(), 'zelvik-e2e-'));
  const dirs = { run: join(root, 'run'), home: join(root, 'home'), data: join(root, 'data'), config: join(root, 'config') };
  for (const dir of Object.values(dirs)) mkdirSync(dir, { recursive: true, mode: 0o700 });
  chmodSync(dirs.run, 0o700);
  const browserLog = join(root, 'browser.log');
  const browser = join(root, 'fake-browser');
  writeFileSync(browser, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${browserLog}'\n`, { mode: 0o755 });
  mkdirSync(join(dirs.data, 'applications'), { recursive: true });
  writeFileSync(join(dirs.data, 'applications', 'fake-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=Fake browser\nExec=${browser} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n`);
  writeFileSync(join(dirs.config, 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/https=fake-browser.desktop\nx-scheme-handler/http=fake-browser.desktop\n');
  const env = {
    ...process.env,
    XDG_RUNTIME_DIR: dirs.run, HOME: dirs.home, XDG_DATA_HOME: dirs.data, XDG_CONFIG_HOME: dirs.config,
    NO_AT_BRIDGE: '1', WEBKIT_DISABLE_DMABUF_RENDERER: '1', GIO_USE_VFS: 'local',
  };
  delete env.DBUS_SESSION_BUS_ADDRESS;
  return { root, env, browserLog, cleanup: () => rmSync(root, { recursive: true, force: true }) };
}

function start(env, args = []) {
  const child = spawn(launcher, args, { env, stdio: ['ignore', 'inherit', 'inherit'] });
  const exited = once(child, 'exit').then(([code, signal]) => ({ code, signal }));
  return { child, exited };
}

function xdotool(env, ...args) {
  return execFileSync('xdotool', args, { env, encoding: 'utf8' }).trim();
}

// Blocks until a window of the launcher's class is mapped; its id.
const launcherWindow = (env) => xdotool(env, 'search', '--sync', '--onlyvisible', '--class', 'zelvik-launcher').split('\n')[0];

async function freePort() {
  const server = createServer().listen(0, '127.0.0.1');
  await once(server, 'listening');
  const { port } = server.address();
  server.close();
  await once(server, 'close');
  return port;
}

class WebDriver {
  constructor(port) { this.base = `http://127.0.0.1:${port}`; }
  async request(method, path, body) {
    const response = await fetch(this.base + path, {
      method, headers: { 'content-type': 'application/json' }, body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await response.json();
    if (!response.ok) throw new Error(`${method} ${path}: ${JSON.stringify(json.value)}`);
    return json.value;
  }
  async ready(limitMs = 30000) {
    const until = Date.now() + limitMs;
    for (;;) {
      try { if ((await this.request('GET', '/status')).ready) return; } catch {}
      if (Date.now() > until) throw new Error('the WebDriver did not come up');
      await new Promise((r) => setTimeout(r, 50));
    }
  }
  async session(binary, args) {
    const value = await this.request('POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args } } },
    });
    this.id = value.sessionId;
  }
  run(script, args = []) { return this.request('POST', `/session/${this.id}/execute/sync`, { script, args }); }
  runAsync(script, args = []) { return this.request('POST', `/session/${this.id}/execute/async`, { script, args }); }
  url() { return this.request('GET', `/session/${this.id}/url`); }
}

// Calls the bridge from inside the page; the answer or the rejection's text.
const CALL = `const done = arguments[arguments.length - 1];
window.__ZELVIK__.invoke(arguments[0], arguments[1]).then((ok) => done({ ok }), (err) => done({ err: String(err) }));`;

test('the launcher window serves the page, answers commands, delivers events and exits with 0', async (t) => {
  const box = sandbox();
  t.after(box.cleanup);
  // The WebDriver starts the program itself; a wrapper keeps its exit code.
  const codeFile = join(box.root, 'exit-code');
  const wrapper = join(box.root, 'launcher-wrapper');
  writeFileSync(wrapper, `#!/bin/sh\n'${launcher}' "$@"\necho $? > '${codeFile}'\n`, { mode: 0o755 });
  const port = await freePort();
  const driverProcess = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], { env: box.env, stdio: 'ignore' });
  t.after(() => driverProcess.kill());
  const driver = new WebDriver(port);
  await driver.ready();
  await driver.session(wrapper, ['--automation']);

  // The frameless main window at its start size, showing the embedded page.
  const id = launcherWindow(box.env);
  const geometry = xdotool(box.env, 'getwindowgeometry', id);
  assert.match(geometry, /Geometry: 1000x600/);
  const hints = execFileSync('xprop', ['-id', id, '_MOTIF_WM_HINTS'], { env: box.env, encoding: 'utf8' });
  assert.match(hints, /=\s*0x2, 0x\d+, 0x0\b/, 'no native decorations');
  assert.equal(await driver.url(), 'zelvik://localhost/index.html');
  assert.equal(await driver.run('return document.title'), 'Зельвик РП');
  assert.equal(await driver.runAsync(`const done = arguments[0];
    const check = () => { const h = document.querySelector('h1'); h ? done(h.textContent) : requestAnimationFrame(check); };
    check();`), 'Зельвик РП');

  // Commands through the real bridge: an answer, a refused name, a name without a body yet.
  assert.deepEqual(await driver.runAsync(CALL, ['app_version', {}]), { ok: '1.0.6' });
  assert.deepEqual(await driver.runAsync(CALL, ['Play', {}]), { err: 'Command Play not allowed by ACL' });
  assert.deepEqual(await driver.runAsync(CALL, ['plugin:opener|open_url', {}]), { err: 'Command plugin:opener|open_url not allowed by ACL' });
  assert.deepEqual(await driver.runAsync(CALL, ['play', {}]), { err: 'Command play not found' });

  // Every asset carries the policy; the document's names the script bundle by its hash.
  const headers = await driver.runAsync(`const done = arguments[0];
    Promise.all(['/index.html', '/logo.png', '/no-such-file'].map((p) => fetch(p).then((r) => [r.status, r.headers.get('content-security-policy')])))
      .then(done, (e) => done(String(e)));`);
  assert.equal(headers[0][0], 200);
  assert.match(headers[0][1], /script-src 'self' 'sha256-[A-Za-z0-9+/]{43}='/);
  assert.match(headers[0][1], /frame-src 'none'/);
  assert.equal(headers[1][0], 200);
  assert.match(headers[1][1], /form-action 'none'/);
  assert.equal(headers[2][0], 404);

  // An event from the native side: a second start hands over and the page hears it.
  const heard = driver.runAsync(`const done = arguments[0];
    window.__ZELVIK__.listen('window-visibility', (record) => done(record.payload)).then(() => { window.__listening = true; });`);
  await driver.runAsync(`const done = arguments[0]; const wait = () => window.__listening ? done(true) : setTimeout(wait, 10); wait();`);
  const second = start(box.env);
  assert.deepEqual(await second.exited, { code: 0, signal: null });
  assert.equal(await heard, true);

  // A web link leaves through the desktop's handler; the page stays.
  await driver.run(`location.href = 'https://example.invalid/path?q=1'`);
  await driver.runAsync(`const done = arguments[0]; setTimeout(() => done(true), 0);`);
  assert.equal(await driver.url(), 'zelvik://localhost/index.html');
  const until = Date.now() + 20000;
  while (!existsSync(box.browserLog) && Date.now() < until) await new Promise((r) => setTimeout(r, 50));
  assert.equal(readFileSync(box.browserLog, 'utf8'), 'https://example.invalid/path?q=1\n');

  // The page's close button ends the process with 0.
  await driver.run(`window.__ZELVIK__.close(); return null;`).catch(() => {});
  const closed = Date.now() + 30000;
  while (!existsSync(codeFile) && Date.now() < closed) await new Promise((r) => setTimeout(r, 50));
  assert.equal(readFileSync(codeFile, 'utf8').trim(), '0');
});

test('a second start restores the minimised window; five simultaneous starts leave one process', async (t) => {
  const box = sandbox();
  t.after(box.cleanup);
  const wm = spawn('openbox', ['--sm-disable'], { env: box.env, stdio: 'ignore' });
  t.after(() => wm.kill());
  execFileSync('sh', ['-c', 'until xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"; do sleep 0.05; done'], { env: box.env });

  // A cold race: exactly one of five becomes the launcher, the others hand over.
  const starts = Array.from({ length: 5 }, () => start(box.env));
  const id = launcherWindow(box.env);
  const outcomes = await new Promise((resolve) => {
    const ended = [];
    for (const s of starts) s.exited.then((r) => { ended.push({ ...r, s }); if (ended.length === 4) resolve(ended); });
  });
  t.after(() => starts.forEach((s) => s.child.kill()));
  assert.equal(outcomes.length, 4);
  for (const outcome of outcomes) assert.deepEqual({ code: outcome.code, signal: outcome.signal }, { code: 0, signal: null });
  const primary = starts.find((s) => !outcomes.some((o) => o.s === s));
  assert.equal(primary.child.exitCode, null, 'the first instance still runs');

  // Minimised by the window manager, brought back by a second start.
  const state = () => execFileSync('xprop', ['-id', id, '_NET_WM_STATE'], { env: box.env, encoding: 'utf8' });
  xdotool(box.env, 'windowminimize', '--sync', id);
  assert.match(state(), /_NET_WM_STATE_HIDDEN/);
  const second = start(box.env);
  assert.deepEqual(await second.exited, { code: 0, signal: null });
  xdotool(box.env, 'search', '--sync', '--onlyvisible', '--class', 'zelvik-launcher');
  execFileSync('sh', ['-c', `while xprop -id ${id} _NET_WM_STATE | grep -q _NET_WM_STATE_HIDDEN; do sleep 0.05; done`], { env: box.env });
  assert.doesNotMatch(state(), /_NET_WM_STATE_HIDDEN/);

  // Closing the window through the window manager ends the launcher with 0.
  xdotool(box.env, 'windowactivate', '--sync', id);
  xdotool(box.env, 'key', 'alt+F4');
  assert.deepEqual(await primary.exited, { code: 0, signal: null });
});
