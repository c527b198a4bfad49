// Shared pieces of the whole-program tests: a private home for each run, the
// launcher started directly or by a WebDriver session, and X window tools.
import assert from 'node:assert/strict';
import { spawn, execFile, execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync, existsSync, readFileSync, readdirSync, readlinkSync, chmodSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { once } from 'node:events';
import { promisify } from 'node:util';

const execFileAsync = promisify(execFile);

export const launcher = process.env.ZELVIK_LAUNCHER;

// The process id of the launcher started with `home` as its HOME (a run's own).
export function launcherProcess(home) {
  const found = readdirSync('/proc').filter((name) => /^\d+$/.test(name)).find((pid) => {
    try {
      return readlinkSync(`/proc/${pid}/exe`).replace(/ \(deleted\)$/, '') === launcher &&
        readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').includes(`HOME=${home}`);
    } catch {
      return false;
    }
  });
  if (!found) throw new Error('the launcher process was not found');
  return found;
}
assert.ok(launcher, 'ZELVIK_LAUNCHER names the program under test');

// A private home, data, config and runtime folder, and a fake browser that
// records the links handed to it.
export function sandbox() {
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

export function start(env, args = []) {
  const child = spawn(launcher, args, { env, stdio: ['ignore', 'inherit', 'inherit'] });
  const exited = once(child, 'exit').then(([code, signal]) => ({ code, signal }));
  return { child, exited };
}

export function xdotool(env, ...args) {
  return execFileSync('xdotool', args, { env, encoding: 'utf8' }).trim();
}

// A window that goes away while xdotool's search looks at it (the previous
// test's, or a short-lived one of a dialog) fails that search with BadWindow;
// the search is then made again.
const searchAgain = (error, attempt) => attempt < 10 && String(error.message).includes('BadWindow');

// Blocks until a window of the launcher's class is mapped; its id.
export function launcherWindow(env) {
  for (let attempt = 1; ; attempt++) {
    try {
      return xdotool(env, 'search', '--sync', '--onlyvisible', '--class', 'zelvik-launcher').split('\n')[0];
    } catch (error) {
      if (!searchAgain(error, attempt)) throw error;
    }
  }
}

// Every mapped window of the launcher's class now (no wait); made again when
// a window going away meanwhile fails the search.
export function launcherWindowsShown(env) {
  for (let attempt = 1; ; attempt++) {
    try {
      return xdotool(env, 'search', '--onlyvisible', '--class', 'zelvik-launcher').split('\n');
    } catch (error) {
      if (!searchAgain(error, attempt)) throw error;
    }
  }
}

// Settles once a window whose title matches `name` is mapped; its id. Does not
// block, so calls to the page can go out meanwhile.
export async function windowNamed(env, name) {
  for (let attempt = 1; ; attempt++) {
    try {
      const { stdout } = await execFileAsync('xdotool', ['search', '--sync', '--onlyvisible', '--name', name], { env });
      return stdout.trim().split('\n')[0];
    } catch (error) {
      if (!searchAgain(error, attempt)) throw error;
    }
  }
}

export async function freePort() {
  const server = createServer().listen(0, '127.0.0.1');
  await once(server, 'listening');
  const { port } = server.address();
  server.close();
  await once(server, 'close');
  return port;
}

export class WebDriver {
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
  // How long an asynchronous script may run before the WebDriver gives up on it.
  scriptTimeout(ms) { return this.request('POST', `/session/${this.id}/timeouts`, { script: ms }); }
}

// Calls the bridge from inside the page; the answer or the rejection's text.
export const CALL = `const done = arguments[arguments.length - 1];
window.__ZELVIK__.invoke(arguments[0], arguments[1]).then((ok) => done({ ok }), (err) => done({ err: String(err) }));`;

// Settles once the page's root shows a screen past the boot screen (every such
// screen has the window buttons).
export const SCREEN_SHOWN = `const done = arguments[0];
const check = () => document.querySelector('.app .win-buttons') ? done(true) : requestAnimationFrame(check);
check();`;

// Settles as `promise` does (a process's end, a line it prints); fails once
// `limitMs` pass first, naming `what`.
export async function within(promise, what, limitMs = 60000) {
  let timer;
  const expired = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out after ${limitMs} ms waiting for ${what}`)), limitMs);
  });
  try {
    return await Promise.race([promise, expired]);
  } finally {
    clearTimeout(timer);
  }
}

// Waits until `check` answers something truthy (polling an outside state the
// program changes); that answer.
export async function waitFor(check, what, limitMs = 30000) {
  const until = Date.now() + limitMs;
  for (;;) {
    const answer = await check();
    if (answer) return answer;
    if (Date.now() > until) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// Settles with the first truthy answer of `check` (a function's source run in
// the page); fails once `limitMs` pass without one, saying what the window shows.
// A wait that a page load cuts short (a reload the test asked for just before)
// starts again in the new page.
export async function untilInPage(driver, check, limitMs = 30000) {
  const end = Date.now() + limitMs;
  let answer;
  for (;;) {
    try {
      answer = await driver.runAsync(`const done = arguments[0];
        const end = Date.now() + ${Math.max(0, end - Date.now())};
        const poll = () => {
          const answer = (${check})();
          if (answer) done({ answer });
          else if (Date.now() > end) done(null);
          else setTimeout(poll, 20);
        };
        poll();`);
      break;
    } catch (error) {
      const unloaded = /before the unload event|no such frame/.test(String(error));
      if (!unloaded || Date.now() > end) throw error;
      await new Promise((r) => setTimeout(r, 20));
    }
  }
  if (answer) return answer.answer;
  const shown = await driver.run('return document.body.innerText').catch(() => '');
  throw new Error(`timed out after ${limitMs} ms waiting for ${check}; the window shows: ${shown}`);
}

// A file another process writes, once its last line is whole; until then
// (absent, or made but not yet filled) nothing.
export function wholeText(file) {
  if (!existsSync(file)) return undefined;
  const text = readFileSync(file, 'utf8');
  return text.endsWith('\n') ? text : undefined;
}

// A WebDriver session driving the launcher with `args`; the launcher's exit
// code lands in a file (`exitCode()` waits for it). The shell's `>` makes the
// file empty before `echo` fills it, so the code is written beside it and
// renamed into place: the file appears whole or not at all.
export async function driveLauncher(t, box, args = ['--automation']) {
  const codeFile = join(box.root, 'exit-code');
  const wrapper = join(box.root, 'launcher-wrapper');
  writeFileSync(wrapper,
    `#!/bin/sh\n'${launcher}' "$@"\necho $? > '${codeFile}.part'\nmv '${codeFile}.part' '${codeFile}'\n`,
    { mode: 0o755 });
  const port = await freePort();
  const driverProcess = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], { env: box.env, stdio: 'ignore' });
  t.after(() => driverProcess.kill());
  const driver = new WebDriver(port);
  await driver.ready();
  await driver.session(wrapper, args);
  const exitCode = async () => {
    await waitFor(() => existsSync(codeFile), 'the launcher to exit');
    const text = readFileSync(codeFile, 'utf8');
    assert.match(text, /^\d+\n$/, 'the exit code file holds a whole number');
    return Number(text);
  };
  return { driver, exitCode };
}

// Openbox as the window manager (minimising and the work area need one),
// optionally with its own configuration file; ready once this openbox manages
// the screen (it puts its process id on the root window). A screen takes one
// window manager at a time, so the test's end waits for it to be gone: the
// next test's openbox would otherwise find it still there and quit.
export async function startOpenbox(t, env, configFile) {
  const args = ['--sm-disable', ...(configFile ? ['--config-file', configFile] : [])];
  const wm = spawn('openbox', args, { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let said = '';
  wm.stderr.on('data', (text) => { said += text; });
  let ended;
  const exited = once(wm, 'exit').then(([code, signal]) => { ended = signal ?? `code ${code}`; });
  t.after(async () => {
    wm.kill();
    await exited;
  });
  await waitFor(() => {
    if (ended) throw new Error(`openbox ended (${ended}) before it managed the screen: ${said}`);
    const named = execFileSync('xprop', ['-root', '_OPENBOX_PID'], { env, encoding: 'utf8' }).match(/= (\d+)/);
    return named && Number(named[1]) === wm.pid;
  }, 'openbox to manage the screen');
}

// The window's position on the screen.
export function position(env, id) {
  const [, x, y] = xdotool(env, 'getwindowgeometry', id).match(/Position: (-?\d+),(-?\d+)/);
  return { x: Number(x), y: Number(y) };
}

// The screen point at the centre of the first element matching `selector`, or
// at `offset` inside it; and whether the element itself is what lies there.
export async function pointOf(driver, env, id, selector, offset) {
  const inPage = await driver.run(`const e = document.querySelector(arguments[0]);
    const r = e.getBoundingClientRect();
    const x = arguments[1] ? r.left + arguments[1][0] : r.left + r.width / 2;
    const y = arguments[1] ? r.top + arguments[1][1] : r.top + r.height / 2;
    return { x: Math.round(x), y: Math.round(y), itself: document.elementFromPoint(x, y) === e };`, [selector, offset ?? null]);
  const origin = position(env, id);
  return { x: origin.x + inPage.x, y: origin.y + inPage.y, itself: inPage.itself };
}

// The launcher in a private home, driven by a WebDriver session, its window
// shown and past the boot screen, with pointer and keyboard helpers that wait
// on the page. No keyring of the machine is ever reached: the vault uses its
// per-process key.
export async function launchInWindow(t) {
  const box = sandbox();
  t.after(box.cleanup);
  box.env.DBUS_SESSION_BUS_ADDRESS = 'unix:path=/nonexistent/zelvik-test-no-bus';
  await startOpenbox(t, box.env);
  const { driver, exitCode } = await driveLauncher(t, box);
  const id = launcherWindow(box.env);
  await driver.runAsync(SCREEN_SHOWN);
  // Each wait below keeps its own limit; the session's only stops a script that never answers.
  await driver.scriptTimeout(600000);
  const click = async (selector) => {
    const point = await pointOf(driver, box.env, id, selector);
    assert.ok(point.itself, `${selector} is not covered`);
    xdotool(box.env, 'mousemove', '--sync', String(point.x), String(point.y), 'click', '1');
  };
  const key = (name) => xdotool(box.env, 'key', name);
  const until = (check, limitMs) => untilInPage(driver, check, limitMs);
  // Types into the field that has the focus, which must be `selector`, and
  // waits until the page has every character.
  const type = async (selector, text) => {
    await until(`() => document.activeElement === document.querySelector('${selector}')`);
    xdotool(box.env, 'type', '--delay', '15', text);
    await until(`() => document.querySelector('${selector}').value === ${JSON.stringify(text)}`);
  };
  // Clicks into a field with the pointer and replaces what it holds.
  const fill = async (selector, text) => {
    await click(selector);
    await until(`() => document.activeElement === document.querySelector('${selector}')`);
    key('ctrl+a');
    await type(selector, text);
  };
  const close = async () => {
    await driver.run('window.__ZELVIK__.close(); return null;').catch(() => {});
    assert.equal(await exitCode(), 0);
  };
  const sessionSaved = () => existsSync(join(box.env.XDG_DATA_HOME, 'ru.zelvikrp.launcher', 'secrets.bin'));
  return { box, driver, window: id, click, type, fill, key, until, close, exitCode, sessionSaved };
}

// Only in namespaces of its own (in_private_network.sh) may a test mount over
// the machine's files or listen on its ports.
export function assertPrivateNamespaces() {
  for (const kind of ['mnt', 'net']) {
    const outer = process.env[`ZELVIK_E2E_OUTER_${kind.toUpperCase()}`];
    assert.ok(outer, 'run through in_private_network.sh');
    assert.notEqual(readlinkSync(`/proc/self/ns/${kind}`), outer, `a ${kind} namespace of its own`);
  }
}
