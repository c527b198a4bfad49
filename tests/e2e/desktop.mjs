// A player's desktop for the whole program: a home of its own (data in
// ~/.local/share as on a real desktop), a session bus of its own with a tray
// host and an unlocked keyring answering as the Secret Service, openbox, and
// the launcher started the way scripts/run starts it, driven through the
// remote inspector by a WebDriver that attaches to it (so a launcher that
// restarts itself can be driven again).
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { chmodSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, lstatSync, rmSync } from 'node:fs';
import { once } from 'node:events';
import { createInterface } from 'node:readline';
import { tmpdir } from 'node:os';
import { join, relative } from 'node:path';
import { freePort, WebDriver, xdotool, startOpenbox, position, waitFor, within, untilInPage, SCREEN_SHOWN } from './harness.mjs';

const fakeTrayHost = process.env.ZELVIK_FAKE_TRAY_HOST;

// A temporary home: HOME, the runtime folder and the temporary folder; the
// data folder is the desktop's default under HOME.
export function playerHome() {
  const root = mkdtempSync(join(tmpdir(), 'zelvik-evening-'));
  const dirs = { home: join(root, 'home'), run: join(root, 'run'), tmp: join(root, 'tmp') };
  for (const dir of Object.values(dirs)) mkdirSync(dir, { recursive: true, mode: 0o700 });
  chmodSync(dirs.run, 0o700);
  const env = { ...process.env, HOME: dirs.home, XDG_RUNTIME_DIR: dirs.run, TMPDIR: dirs.tmp,
    NO_AT_BRIDGE: '1', GIO_USE_VFS: 'local' };
  for (const name of ['XDG_DATA_HOME', 'XDG_CONFIG_HOME', 'XDG_CACHE_HOME', 'DBUS_SESSION_BUS_ADDRESS',
    'WEBKIT_INSPECTOR_SERVER']) delete env[name];
  const data = join(dirs.home, '.local', 'share', 'ru.zelvikrp.launcher');
  return { root, ...dirs, env, data, cleanup: () => rmSync(root, { recursive: true, force: true }) };
}

// Starts a process for the rest of the test, ended (by its own id) after it.
function keep(t, child) {
  t.after(() => child.exitCode === null && child.signalCode === null && child.kill());
  return child;
}

// The session bus, the tray host on it, gnome-keyring unlocked as the Secret
// Service and openbox; each ready before this returns.
export async function startDesktop(t, home) {
  const bus = keep(t, spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'],
    { env: home.env, stdio: ['ignore', 'pipe', 'ignore'] }));
  const [address] = await within(once(createInterface({ input: bus.stdout }), 'line'), 'the session bus address');
  home.env.DBUS_SESSION_BUS_ADDRESS = address.trim();

  assert.ok(fakeTrayHost, 'ZELVIK_FAKE_TRAY_HOST names the stand-in tray host');
  const tray = keep(t, spawn(fakeTrayHost, [], { env: home.env, stdio: ['ignore', 'pipe', 'inherit'] }));
  const trayLines = createInterface({ input: tray.stdout })[Symbol.asyncIterator]();
  assert.equal((await trayLines.next()).value, 'ready');

  // The keyring's password comes on standard input; it owns its bus name once ready.
  const keyring = keep(t, spawn('gnome-keyring-daemon', ['--foreground', '--unlock', '--components=secrets'],
    { env: home.env, stdio: ['pipe', 'ignore', 'ignore'] }));
  await new Promise((resolve) => keyring.stdin.end('zelvik-evening', resolve));
  execFileSync('gdbus', ['wait', '--session', '--timeout', '30', 'org.freedesktop.secrets'], { env: home.env });

  await startOpenbox(t, home.env);
  return { trayLines };
}

// Whether the launcher's vault key sits in the keyring: secret-tool finds an
// item of the launcher's application.
export function keyringHoldsVaultKey(home) {
  const found = execFileSync('secret-tool', ['search', '--all', 'application', 'ru.zelvikrp.launcher'],
    { env: home.env, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
  return /secret = ./.test(found) || /label = ./.test(found);
}

const visibleWindowOf = (env, pid) => {
  try {
    return xdotool(env, 'search', '--all', '--onlyvisible', '--pid', String(pid), '--class', 'zelvik-launcher').split('\n')[0];
  } catch {
    return '';
  }
};

// The mapped state of a window ("IsViewable", "IsUnMapped").
export const mapState = (env, id) =>
  execFileSync('xwininfo', ['-id', id], { env, encoding: 'utf8' }).match(/Map State: (\w+)/)[1];

// The launcher's window, once a process shows it: its process id and window id.
export async function awaitLauncherWindow(env, pid) {
  const id = await waitFor(() => visibleWindowOf(env, pid), `the window of launcher ${pid}`, 60000);
  return { pid, id };
}

// The process that shows the launcher's window now (after a self-update, the new one).
export async function newLauncherProcess(env, oldPid) {
  return waitFor(() => {
    let ids = [];
    try {
      ids = xdotool(env, 'search', '--onlyvisible', '--class', 'zelvik-launcher').split('\n');
    } catch {
      return null;
    }
    for (const id of ids) {
      try {
        const pid = Number(xdotool(env, 'getwindowpid', id));
        if (pid && pid !== oldPid) return { pid, id };
      } catch {}
    }
    return null;
  }, 'the launcher that replaced the old one', 90000);
}

// A WebDriver attached to the launcher listening for the inspector at
// `inspector`, with the pointer, keyboard and page helpers the steps use.
export async function attach(t, home, window, inspector) {
  const port = await freePort();
  const process_ = keep(t, spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1', `--target=${inspector}`],
    { env: home.env, stdio: 'ignore' }));
  const driver = new WebDriver(port);
  await driver.ready();
  const value = await driver.request('POST', '/session', { capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': {} } } });
  driver.id = value.sessionId;
  await driver.request('POST', `/session/${driver.id}/timeouts`, { script: 600000 });
  await driver.runAsync(SCREEN_SHOWN);
  const env = home.env;
  // Presses the primary button over the element, which must be what lies
  // at its centre (or inside it). The pointer moves only when it is not
  // there already: xdotool's --sync waits for a move that never comes.
  const click = async (selector) => {
    await until(`() => { const e = document.querySelector(${JSON.stringify(selector)});
      return e && !e.disabled && e.getBoundingClientRect().width > 0; }`);
    const inPage = await driver.run(`const e = document.querySelector(arguments[0]);
      const r = e.getBoundingClientRect();
      const x = r.left + r.width / 2, y = r.top + r.height / 2;
      return { x: Math.round(x), y: Math.round(y), itself: e.contains(document.elementFromPoint(x, y)) };`, [selector]);
    assert.ok(inPage.itself, `${selector} is covered`);
    const origin = position(env, window.id);
    const x = String(origin.x + inPage.x);
    const y = String(origin.y + inPage.y);
    const here = xdotool(env, 'getmouselocation', '--shell');
    if (here.includes(`X=${x}\n`) && here.includes(`Y=${y}\n`)) xdotool(env, 'click', '1');
    else xdotool(env, 'mousemove', '--sync', x, y, 'click', '1');
  };
  // Keys go to the focused window: after the window came back from hiding
  // (the game ran) the window manager has not given it the focus yet.
  const key = (name) => {
    let active = '';
    try { active = xdotool(env, 'getactivewindow'); } catch {}
    if (active !== window.id) xdotool(env, 'windowactivate', '--sync', window.id);
    xdotool(env, 'key', name);
  };
  const until = (check, limitMs) => untilInPage(driver, check, limitMs);
  const type = async (selector, text) => {
    await until(`() => document.activeElement === document.querySelector(${JSON.stringify(selector)})`);
    xdotool(env, 'type', '--delay', '15', text);
    await until(`() => document.querySelector(${JSON.stringify(selector)}).value === ${JSON.stringify(text)}`);
  };
  const fill = async (selector, text) => {
    await click(selector);
    await until(`() => document.activeElement === document.querySelector(${JSON.stringify(selector)})`);
    key('ctrl+a');
    await type(selector, text);
  };
  const text = (selector) => driver.run(`return document.querySelector(${JSON.stringify(selector)})?.textContent ?? null`);
  const call = (command, args = {}) => driver.runAsync(`const done = arguments[arguments.length - 1];
    window.__ZELVIK__.invoke(arguments[0], arguments[1]).then((ok) => done({ ok }), (err) => done({ err: String(err) }));`,
    [command, args]);
  // The whole screen, as the player sees it (the window hidden or not).
  const screenshot = (file) => execFileSync('scrot', ['--overwrite', file], { env });
  // Ends the WebDriver; the session goes with it (asking it to end a session
  // whose launcher is gone may never be answered).
  const detach = async () => {
    if (process_.exitCode !== null || process_.signalCode !== null) return;
    const exited = once(process_, 'exit');
    process_.kill();
    await exited;
  };
  return { driver, window, click, key, until, type, fill, text, call, screenshot, detach };
}

// Starts `program` directly, as scripts/run does, with the test build's
// WebDriver switch and the remote inspector at a port of its own (a launcher
// that restarts itself hands both on); attached once its window shows.
export async function startLauncher(t, home, program) {
  const inspector = `127.0.0.1:${await freePort()}`;
  const child = spawn(program, ['--automation'], {
    env: { ...home.env, WEBKIT_INSPECTOR_SERVER: inspector }, stdio: ['ignore', 'inherit', 'inherit'],
  });
  t.after(() => child.exitCode === null && child.signalCode === null && child.kill());
  const exited = once(child, 'exit').then(([code, signal]) => ({ code, signal }));
  const window = await awaitLauncherWindow(home.env, child.pid);
  const page = await attach(t, home, window, inspector);
  return { ...page, child, exited, inspector };
}

// Every file under `root` (sockets and pipes are no files to read), with its
// mode and its path relative to root.
export function filesUnder(root) {
  const found = [];
  const walk = (dir) => {
    for (const name of readdirSync(dir)) {
      const path = join(dir, name);
      const info = lstatSync(path);
      if (info.isDirectory()) {
        walk(path);
      } else if (info.isFile() || info.isSymbolicLink()) {
        found.push({ path, name: relative(root, path), mode: (info.mode & 0o7777).toString(8).padStart(4, '0'),
          link: info.isSymbolicLink() });
      }
    }
  };
  walk(root);
  return found.sort((a, b) => (a.name < b.name ? -1 : 1));
}

// The files among `files` whose bytes hold `secret`.
export function filesHolding(files, secret) {
  const needle = Buffer.from(secret, 'utf8');
  return files.filter((file) => !file.link && readFileSync(file.path).includes(needle)).map((file) => file.name);
}
