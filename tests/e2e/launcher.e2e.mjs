// The real zelvik-launcher in a real X server: the frameless window with the
// embedded page, a command through the real bridge, an event, the navigation
// guard, the single-instance hand-over and the exit codes; a page following a
// game's log.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { once } from 'node:events';
import { launcher, sandbox, start, xdotool, launcherWindow, launcherWindowsShown, driveLauncher, startOpenbox, waitFor, within, wholeText, CALL, SCREEN_SHOWN } from './harness.mjs';

test('the launcher window serves the page, answers commands, delivers events and exits with 0', async (t) => {
  const box = sandbox();
  t.after(box.cleanup);
  // The WebDriver starts the program itself; a wrapper keeps its exit code.
  const { driver, exitCode } = await driveLauncher(t, box);

  // The frameless main window at its start size, showing the embedded page.
  const id = launcherWindow(box.env);
  const geometry = xdotool(box.env, 'getwindowgeometry', id);
  assert.match(geometry, /Geometry: 1000x600/);
  const hints = execFileSync('xprop', ['-id', id, '_MOTIF_WM_HINTS'], { env: box.env, encoding: 'utf8' });
  assert.match(hints, /=\s*0x2, 0x\d+, 0x0\b/, 'no native decorations');
  assert.equal(await driver.url(), 'zelvik://localhost/index.html');
  assert.equal(await driver.run('return document.title'), 'Зельвик РП');
  await driver.runAsync(SCREEN_SHOWN);

  // Commands through the real bridge: an answer, refused names, and an async body's own refusal.
  assert.deepEqual(await driver.runAsync(CALL, ['app_version', {}]), { ok: '1.0.6' });
  assert.deepEqual(await driver.runAsync(CALL, ['Play', {}]), { err: 'Command Play not allowed by ACL' });
  assert.deepEqual(await driver.runAsync(CALL, ['plugin:opener|open_url', {}]), { err: 'Command plugin:opener|open_url not allowed by ACL' });
  assert.deepEqual(await driver.runAsync(CALL, ['play', {}]), { err: 'Войдите в ZELVIK ID заново — сессия истекла.' });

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
  assert.deepEqual(await within(second.exited, 'the second start to hand over and end'), { code: 0, signal: null });
  assert.equal(await heard, true);

  // A web link leaves through the desktop's handler; the page stays.
  await driver.run(`location.href = 'https://example.invalid/path?q=1'`);
  await driver.runAsync(`const done = arguments[0]; setTimeout(() => done(true), 0);`);
  assert.equal(await driver.url(), 'zelvik://localhost/index.html');
  assert.equal(await waitFor(() => wholeText(box.browserLog), 'the link to reach the browser', 20000),
    'https://example.invalid/path?q=1\n');

  // The page's close button ends the process with 0.
  await driver.run(`window.__ZELVIK__.close(); return null;`).catch(() => {});
  assert.equal(await exitCode(), 0);
});

test('a page following the game log hears its lines in order, each once, while commands keep answering', async (t) => {
  const box = sandbox();
  t.after(box.cleanup);
  const { driver, exitCode } = await driveLauncher(t, box);
  await driver.runAsync(SCREEN_SHOWN);
  await driver.runAsync(`const done = arguments[0]; window.__log = [];
    window.__ZELVIK__.listen('game-log', (record) => window.__log.push(...record.payload)).then(() => done(true));`);

  // 3000 generated lines at 1000 a second: a few dozen batches on the events
  // channel, with command answers going out between them.
  const total = 3000;
  assert.deepEqual(await driver.runAsync(CALL, [`automation:game_output:${total}:1000`, {}]), { ok: null });
  for (let i = 0; i < 20; i++) assert.deepEqual(await driver.runAsync(CALL, ['app_version', {}]), { ok: '1.0.6' });
  const lines = await waitFor(async () => {
    const heard = await driver.run('return window.__log');
    return heard.length > 0 && heard.at(-1).includes(`строка ${String(total - 1).padStart(7, '0')} `) && heard;
  }, 'the last line to reach the page');

  const numbers = lines.map((line) => Number(line.match(/строка (\d{7}) /)[1]));
  // The output path keeps the newest 800 lines when the page falls behind;
  // at this pace, whatever arrives arrives once and in order.
  assert.ok(numbers.every((n, i) => i === 0 || n > numbers[i - 1]), 'in order, none twice');
  assert.equal(lines[numbers.indexOf(61)],
    '[00:01:01] [Render thread/INFO]: [System] [CHAT] <Игрок_0061> строка 0000061 вечернего лога, рынок у ратуши открыт');

  await driver.run('window.__ZELVIK__.close(); return null;').catch(() => {});
  assert.equal(await exitCode(), 0);
});

test('an answer reaches the page after the events sent ahead of it, however long their batch', async (t) => {
  const box = sandbox();
  t.after(box.cleanup);
  const { driver, exitCode } = await driveLauncher(t, box);
  await driver.runAsync(SCREEN_SHOWN);
  await driver.runAsync(`const done = arguments[0]; window.__heard = [];
    window.__ZELVIK__.listen('game-log', (record) => window.__heard.push(record.payload.length)).then(() => done(true));`);
  // One batch of events goes out just ahead of the call's answer: a few lines,
  // then some 300 KB of them, which WebKit hands over in many pieces.
  for (const lines of [3, 2000]) {
    const heard = await driver.runAsync(`const done = arguments[0]; window.__heard = [];
      window.__ZELVIK__.invoke('automation:game_log_batch:${lines}', {}).then(() => done([...window.__heard]), (e) => done(String(e)));`);
    assert.deepEqual(heard, [lines]);
  }

  await driver.run('window.__ZELVIK__.close(); return null;').catch(() => {});
  assert.equal(await exitCode(), 0);
});

test('a call posted to the launcher while its view shows anything but the embedded page runs nothing', async (t) => {
  const box = sandbox();
  t.after(box.cleanup);
  const { driver, exitCode } = await driveLauncher(t, box);
  await driver.runAsync(SCREEN_SHOWN);
  const go = (url) => driver.request('POST', `/session/${driver.id}/url`, { url });

  // A blank document posts the page's own call to destroy the window, and asks
  // for events: answered at once, not held. (Its origin may not read the answers.)
  await go('about:blank');
  const post = (name, body) => `const done = arguments[0];
    fetch('zelvik://localhost/__zelvik/${name}', { method: 'POST', body: ${JSON.stringify(body)} }).then(done, done);`;
  await driver.runAsync(post('invoke', JSON.stringify({ cmd: 'window:destroy', args: {} })));
  await driver.runAsync(post('events', ''));

  // The window is still there, and the page, shown again, calls as before.
  await go('zelvik://localhost/index.html');
  await driver.runAsync(SCREEN_SHOWN);
  assert.deepEqual(await driver.runAsync(CALL, ['app_version', {}]), { ok: '1.0.6' });
  launcherWindow(box.env);

  await driver.run('window.__ZELVIK__.close(); return null;').catch(() => {});
  assert.equal(await exitCode(), 0);
});

test('a second start restores the minimised window; five simultaneous starts leave one process', async (t) => {
  const box = sandbox();
  t.after(box.cleanup);
  await startOpenbox(t, box.env);

  // A cold race: exactly one of five becomes the launcher, the others hand over.
  const starts = Array.from({ length: 5 }, () => start(box.env));
  const id = launcherWindow(box.env);
  const outcomes = await within(new Promise((resolve) => {
    const ended = [];
    for (const s of starts) s.exited.then((r) => { ended.push({ ...r, s }); if (ended.length === 4) resolve(ended); });
  }), 'four of the five starts to hand over and end');
  t.after(() => starts.forEach((s) => s.child.kill()));
  assert.equal(outcomes.length, 4);
  for (const outcome of outcomes) assert.deepEqual({ code: outcome.code, signal: outcome.signal }, { code: 0, signal: null });
  const primary = starts.find((s) => !outcomes.some((o) => o.s === s));
  assert.equal(primary.child.exitCode, null, 'the first instance still runs');

  // Minimised by the window manager, brought back by a second start.
  const state = () => execFileSync('xprop', ['-id', id, '_NET_WM_STATE'], { env: box.env, encoding: 'utf8' });
  // --sync waits for the window to be unmapped; the window manager marks
  // it hidden in a property change of its own after that.
  xdotool(box.env, 'windowminimize', '--sync', id);
  await waitFor(() => state().includes('_NET_WM_STATE_HIDDEN'), 'the window to be marked minimised');
  const second = start(box.env);
  assert.deepEqual(await within(second.exited, 'the second start to hand over and end'), { code: 0, signal: null });
  xdotool(box.env, 'search', '--sync', '--onlyvisible', '--class', 'zelvik-launcher');
  await waitFor(() => !state().includes('_NET_WM_STATE_HIDDEN'), 'the window to be restored');

  // Closing the window through the window manager ends the launcher with 0.
  xdotool(box.env, 'windowactivate', '--sync', id);
  xdotool(box.env, 'key', 'alt+F4');
  assert.deepEqual(await within(primary.exited, 'the launcher to end by alt+F4'), { code: 0, signal: null });
});

test('a start that cannot reach a stalled launcher says so and ends; the first runs on alone', async (t) => {
  const box = sandbox();
  t.after(box.cleanup);
  await startOpenbox(t, box.env);
  const first = start(box.env);
  t.after(() => first.child.exitCode === null && first.child.kill('SIGKILL'));
  const id = launcherWindow(box.env);

  // The first stalls for longer than a start waits to hand over (stopped
  // here, its main thread with the rest).
  process.kill(first.child.pid, 'SIGSTOP');
  const second = spawn(launcher, [], { env: box.env, stdio: ['ignore', 'ignore', 'pipe'] });
  let said = '';
  second.stderr.on('data', (text) => { said += text; });
  const [code, signal] = await within(once(second, 'exit'), 'the start beside a stalled launcher to give up');
  process.kill(first.child.pid, 'SIGCONT');
  assert.deepEqual({ code, signal }, { code: 1, signal: null });
  assert.match(said, /Лаунчер уже запущен, но не отвечает — второй не запускается\./);

  // Only the first ever showed a window, and it still runs.
  assert.equal(first.child.exitCode, null);
  const shown = launcherWindowsShown(box.env);
  for (const window of shown) assert.equal(Number(xdotool(box.env, 'getwindowpid', window)), first.child.pid);
  xdotool(box.env, 'windowactivate', '--sync', id);
  xdotool(box.env, 'key', 'alt+F4');
  assert.deepEqual(await within(first.exited, 'the launcher to end by alt+F4'), { code: 0, signal: null });
});
