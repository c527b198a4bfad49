// The launcher's window against a real window manager and a tray host on a
// private session bus: the start-up fit to the work area, hiding and showing
// as the page hears them, a display change while minimised, the tray menu and
// the tray host going away while the window is hidden, and the crash record
// of panics on the main thread and in a worker.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { writeFileSync, readdirSync, readFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { once } from 'node:events';
import { createInterface } from 'node:readline';
import { sandbox, start, launcherWindow, driveLauncher, startOpenbox, waitFor, within, wholeText, CALL } from './harness.mjs';

const fakeTrayHost = process.env.ZELVIK_FAKE_TRAY_HOST;
assert.ok(fakeTrayHost, 'ZELVIK_FAKE_TRAY_HOST names the stand-in tray host');

const run = (env, tool, ...args) => execFileSync(tool, args, { env, encoding: 'utf8' });

// A session bus of the test's own; the launcher and the tray host meet there.
async function sessionBus(t, box) {
  const daemon = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], {
    env: box.env, stdio: ['ignore', 'pipe', 'inherit'],
  });
  t.after(() => daemon.kill());
  const [address] = await within(once(createInterface({ input: daemon.stdout }), 'line'), 'the session bus address');
  box.env.DBUS_SESSION_BUS_ADDRESS = address.trim();
}

// Openbox keeping a 40 px strip at the top: on the 900 × 740 screen the work
// area is 900 × 700 at (0, 40).
function topMarginConfig(box) {
  const file = join(box.root, 'openbox-rc.xml');
  writeFileSync(file, `<?xml version="1.0"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <margins><top>40</top><bottom>0</bottom><left>0</left><right>0</right></margins>
</openbox_config>
`);
  return file;
}

function geometry(env, id) {
  const text = run(env, 'xdotool', 'getwindowgeometry', id);
  const [, x, y] = text.match(/Position: (-?\d+),(-?\d+)/);
  const [, width, height] = text.match(/Geometry: (\d+)x(\d+)/);
  return { x: Number(x), y: Number(y), width: Number(width), height: Number(height) };
}

// The stand-in tray host on a private bus, openbox, then the launcher; the
// host's output lines follow its "ready".
async function launcherWithTrayHost(t, box) {
  await sessionBus(t, box);
  const host = spawn(fakeTrayHost, [], { env: box.env, stdio: ['ignore', 'pipe', 'inherit'] });
  t.after(() => host.kill());
  const hostLines = createInterface({ input: host.stdout })[Symbol.asyncIterator]();
  assert.equal((await hostLines.next()).value, 'ready');
  await startOpenbox(t, box.env);
  const { driver, exitCode } = await driveLauncher(t, box);
  return { host, hostLines, driver, exitCode, id: launcherWindow(box.env) };
}

const wmState = (env, id) => run(env, 'xprop', '-id', id, '_NET_WM_STATE');
const mapState = (env, id) => run(env, 'xwininfo', '-id', id).match(/Map State: (\w+)/)[1];

// The page keeps every "window-visibility" and "tray-exit" it hears.
async function recordPageEvents(driver) {
  await driver.runAsync(`const done = arguments[0]; window.__heard = [];
    Promise.all(['window-visibility', 'tray-exit'].map((name) =>
      window.__ZELVIK__.listen(name, (record) => window.__heard.push([name, record.payload])))).then(() => done(true));`);
  return async (count) => waitFor(async () => {
    const heard = await driver.run('return window.__heard');
    return heard.length >= count && heard;
  }, `${count} page events`);
}

test('the window fits the work area; without a tray host hiding minimises; a display change while minimised refits after the restore', async (t) => {
  const box = sandbox();
  t.after(box.cleanup);
  await sessionBus(t, box);
  await startOpenbox(t, box.env, topMarginConfig(box));
  const { driver, exitCode } = await driveLauncher(t, box);
  const id = launcherWindow(box.env);

  // 1000 × 600 does not fit 900 × 700 less the margin: 884 × 600, centred.
  assert.deepEqual(geometry(box.env, id), { x: 8, y: 90, width: 884, height: 600 });

  const heard = await recordPageEvents(driver);
  assert.deepEqual(await driver.runAsync(CALL, ['automation:hide_main_window', {}]), { ok: null });
  assert.deepEqual(await heard(1), [['window-visibility', false]]);
  await waitFor(() => wmState(box.env, id).includes('_NET_WM_STATE_HIDDEN'), 'the window to be minimised');

  // The screen shrinks to 800 × 600 while the window is minimised.
  run(box.env, 'xrandr', '--newmode', 'zelvik-800x600', '0', '800', '0', '0', '0', '600', '0', '0', '0');
  run(box.env, 'xrandr', '--addmode', 'screen', 'zelvik-800x600');
  run(box.env, 'xrandr', '--output', 'screen', '--mode', 'zelvik-800x600');
  // The server has told its clients before xrandr returns; a command answered
  // on the launcher's main thread comes after the launcher has seen it.
  assert.match(run(box.env, 'xwininfo', '-root'), /Width: 800\n/);
  assert.deepEqual(await driver.runAsync(CALL, ['app_version', {}]), { ok: '1.0.6' });
  assert.equal(geometry(box.env, id).width, 884, 'no refit while minimised');

  // A second start restores it; the refit then shrinks it to the monitor.
  const second = start(box.env);
  assert.deepEqual(await within(second.exited, 'the second start to hand over and end'), { code: 0, signal: null });
  assert.deepEqual(await heard(2), [['window-visibility', false], ['window-visibility', true]]);
  await waitFor(() => !wmState(box.env, id).includes('_NET_WM_STATE_HIDDEN'), 'the window to be restored');
  const refitted = await waitFor(() => {
    const now = geometry(box.env, id);
    return now.width === 800 && now;
  }, 'the refit after the restore');
  assert.equal(refitted.height, 600);

  await driver.run('window.__ZELVIK__.close(); return null;').catch(() => {});
  assert.equal(await exitCode(), 0);
});

test('with a tray host, hiding takes the window off screen; the tray menu shows it and quits with 0 about 1.5 s later', async (t) => {
  const box = sandbox();
  t.after(box.cleanup);
  const { hostLines, driver, exitCode, id } = await launcherWithTrayHost(t, box);

  // The item registers with the host (which answers before it reports it).
  const [busName, itemPath] = (await hostLines.next()).value.split(' ');
  const gdbus = (path, method, ...args) =>
    run(box.env, 'gdbus', 'call', '--session', '--dest', busName, '--object-path', path, '--method', method, '--', ...args);
  assert.match(gdbus(itemPath, 'org.freedesktop.DBus.Properties.Get', 'org.kde.StatusNotifierItem', 'Title'), /Зельвик РП/);
  const menuPath = gdbus(itemPath, 'org.freedesktop.DBus.Properties.Get', 'org.kde.StatusNotifierItem', 'Menu')
    .match(/objectpath '([^']+)'/)[1];
  const layout = gdbus(menuPath, 'com.canonical.dbusmenu.GetLayout', '0', '-1', '[]');
  const itemId = (label) => layout.match(new RegExp(`\\((\\d+), \\{[^}]*'label': <'${label}'>`))[1];
  const click = (label) => gdbus(menuPath, 'com.canonical.dbusmenu.Event', itemId(label), 'clicked', '<0>', '0');

  const heard = await recordPageEvents(driver);
  await driver.runAsync(CALL, ['automation:hide_main_window', {}]);
  assert.deepEqual(await heard(1), [['window-visibility', false]]);
  await waitFor(() => mapState(box.env, id) === 'IsUnMapped', 'the window to leave the screen');
  assert.doesNotMatch(wmState(box.env, id), /_NET_WM_STATE_HIDDEN/, 'hidden, not minimised');

  click('Открыть лаунчер');
  assert.deepEqual(await heard(2), [['window-visibility', false], ['window-visibility', true]]);
  await waitFor(() => mapState(box.env, id) === 'IsViewable', 'the window to come back');

  const chosen = Date.now();
  click('Выход');
  assert.deepEqual((await heard(3))[2], ['tray-exit', null]);
  assert.equal(mapState(box.env, id), 'IsViewable', 'the window stays while the page gets its time');
  assert.equal(await exitCode(), 0);
  const elapsed = Date.now() - chosen;
  assert.ok(elapsed >= 1400 && elapsed < 10000, `exit ${elapsed} ms after "Выход"`);
});

test('when the tray host goes away while the window is hidden, the window comes back', async (t) => {
  const box = sandbox();
  t.after(box.cleanup);
  const { host, hostLines, driver, exitCode, id } = await launcherWithTrayHost(t, box);
  await hostLines.next(); // the item has registered: the launcher knows of the host

  const heard = await recordPageEvents(driver);
  await driver.runAsync(CALL, ['automation:hide_main_window', {}]);
  assert.deepEqual(await heard(1), [['window-visibility', false]]);
  await waitFor(() => mapState(box.env, id) === 'IsUnMapped', 'the window to leave the screen');

  host.kill();
  await within(once(host, 'exit'), 'the tray host to end');
  assert.deepEqual(await heard(2), [['window-visibility', false], ['window-visibility', true]]);
  await waitFor(() => mapState(box.env, id) === 'IsViewable', 'the window to come back');

  // No host now: hiding minimises, so the taskbar keeps the way back.
  await driver.runAsync(CALL, ['automation:hide_main_window', {}]);
  await waitFor(() => wmState(box.env, id).includes('_NET_WM_STATE_HIDDEN'), 'the window to be minimised');

  await driver.run('window.__ZELVIK__.close(); return null;').catch(() => {});
  assert.equal(await exitCode(), 0);
});

test('a panic in a worker leaves a record and the launcher running; one on the main thread a record and exit code 101', async (t) => {
  const box = sandbox();
  t.after(box.cleanup);
  const { driver, exitCode } = await driveLauncher(t, box);
  const crashes = join(box.root, 'data', 'ru.zelvikrp.launcher', 'crashes');
  const records = () => (existsSync(crashes) ? readdirSync(crashes).sort() : []);
  const recordText = (name) => readFileSync(join(crashes, name), 'utf8');

  assert.deepEqual(await driver.runAsync(CALL, ['automation:panic_worker', {}]), { ok: null });
  const [first] = await waitFor(() => records().length === 1 && records(), 'the worker panic record');
  assert.match(first, /^crash-\d+\.log$/);
  // The record is made, then filled: read it once it is whole.
  assert.match(await waitFor(() => wholeText(join(crashes, first)), 'the record to be written'),
    /^zelvik-launcher 1\.0\.6\nos: linux x86_64\nместо: \S*automation_calls\.cpp:\d+\nсообщение: проверочная паника в задаче\n\n./);
  assert.deepEqual(await driver.runAsync(CALL, ['app_version', {}]), { ok: '1.0.6' }, 'still running');

  await driver.runAsync(CALL, ['automation:panic_main', {}]).catch(() => {});
  assert.equal(await exitCode(), 101);
  const all = records();
  assert.equal(all.length, 2, 'the second record of the same second does not replace the first');
  const second = all.find((name) => name !== first);
  assert.match(recordText(second), /сообщение: проверочная паника в главном потоке\n/);
});
