// The built page in the real window: its text is drawn in the Geist font the
// program carries, its window buttons minimise and close the real window, and
// a drag on the top strip moves it (openbox as the window manager). A field
// whose caret stops blinking keeps the focus.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  sandbox, start, xdotool, launcherWindow, driveLauncher, startOpenbox, waitFor, within, position, pointOf, untilInPage,
  SCREEN_SHOWN,
} from './harness.mjs';

test('the page draws in Geist; its window buttons minimise and close the window; the top strip drags it', async (t) => {
  const box = sandbox();
  t.after(box.cleanup);
  await startOpenbox(t, box.env);
  const { driver, exitCode } = await driveLauncher(t, box);
  const id = launcherWindow(box.env);
  await driver.runAsync(SCREEN_SHOWN);

  // The page's face is loaded and its glyphs are not the fallback's: a text
  // set in "Geist, monospace" measures differently from plain monospace.
  const font = await driver.runAsync(`const done = arguments[0];
    document.fonts.ready.then(() => {
      const width = (family) => {
        const probe = document.createElement('span');
        probe.style.font = '14px ' + family;
        probe.style.position = 'absolute';
        probe.textContent = 'Проверяем обновления… ЗЕЛЬВИК РП 1.0.6';
        document.body.append(probe);
        const w = probe.getBoundingClientRect().width;
        probe.remove();
        return w;
      };
      done({
        faces: [...document.fonts].filter((f) => f.family.replace(/"/g, '') === 'Geist').map((f) => f.status),
        body: getComputedStyle(document.body).fontFamily.split(',')[0].replace(/"/g, '').trim(),
        geist: width('Geist, monospace'),
        fallback: width('monospace'),
      });
    });`);
  assert.deepEqual(font.faces, ['loaded']);
  assert.equal(font.body, 'Geist');
  assert.ok(Math.abs(font.geist - font.fallback) > 5, `Geist ${font.geist} px vs monospace ${font.fallback} px`);

  // "Свернуть" clicked with the pointer minimises the window; a second start brings it back.
  const state = () => execFileSync('xprop', ['-id', id, '_NET_WM_STATE'], { env: box.env, encoding: 'utf8' });
  const minimise = await pointOf(driver, box.env, id, 'button[aria-label="Свернуть"]');
  xdotool(box.env, 'mousemove', '--sync', String(minimise.x), String(minimise.y), 'click', '1');
  await waitFor(() => state().includes('_NET_WM_STATE_HIDDEN'), 'the window to be minimised');
  assert.deepEqual(await within(start(box.env).exited, 'the second start to hand over and end'), { code: 0, signal: null });
  await waitFor(() => !state().includes('_NET_WM_STATE_HIDDEN'), 'the window to be restored');

  // A press on the drag strip itself, then the pointer moving with the button
  // held: once the window follows, it follows the pointer exactly.
  const strip = await pointOf(driver, box.env, id, '[data-zelvik-drag-region]', [60, 12]);
  assert.ok(strip.itself, 'the press lands on the drag strip itself');
  const before = position(box.env, id);
  xdotool(box.env, 'mousemove', '--sync', String(strip.x), String(strip.y), 'mousedown', '1');
  const grabbed = await waitFor(() => {
    xdotool(box.env, 'mousemove_relative', '--sync', '--', '3', '2');
    const now = position(box.env, id);
    return (now.x !== before.x || now.y !== before.y) && now;
  }, 'the window to follow the pointer');
  for (let step = 0; step < 10; step++) xdotool(box.env, 'mousemove_relative', '--sync', '--', '10', '6');
  const moved = await waitFor(() => {
    const now = position(box.env, id);
    return now.x === grabbed.x + 100 && now.y === grabbed.y + 60 && now;
  }, 'the window to follow the drag');
  xdotool(box.env, 'mouseup', '1');
  assert.ok(moved.x > before.x + 100 && moved.y > before.y + 60);

  // "Закрыть" clicked with the pointer closes the window and ends the launcher with 0.
  const close = await pointOf(driver, box.env, id, 'button[aria-label="Закрыть"]');
  xdotool(box.env, 'mousemove', '--sync', String(close.x), String(close.y), 'click', '1');
  assert.equal(await exitCode(), 0);
});

test('a field whose caret stops blinking keeps the focus and its caret', async (t) => {
  const box = sandbox();
  t.after(box.cleanup);
  // The desktop's carets stop blinking 1 s after the last input.
  mkdirSync(join(box.env.XDG_CONFIG_HOME, 'gtk-3.0'), { recursive: true });
  writeFileSync(join(box.env.XDG_CONFIG_HOME, 'gtk-3.0', 'settings.ini'), '[Settings]\ngtk-cursor-blink-timeout=1\n');
  await startOpenbox(t, box.env);
  const { driver, exitCode } = await driveLauncher(t, box);
  launcherWindow(box.env);
  await driver.runAsync(SCREEN_SHOWN);
  // The waits below keep their own limits.
  await driver.scriptTimeout(600000);
  await untilInPage(driver, `() => document.activeElement?.matches('input')`);

  // The caret's rest shows it again by taking the focus from the page for a
  // moment: the page sees its window lose the focus and get it back. A key
  // that types nothing starts the blinking anew, so that the rest comes after
  // the watch is set.
  await driver.run(`window.focusSeen = [];
    addEventListener('blur', () => focusSeen.push('blur'));
    addEventListener('focus', () => focusSeen.push('focus'));
    return null;`);
  xdotool(box.env, 'key', 'shift');
  await untilInPage(driver, `() => focusSeen.includes('blur')`);
  const field = await untilInPage(driver, `() => focusSeen.at(-1) === 'focus' && document.hasFocus() &&
    document.activeElement.matches('input:focus') && document.activeElement.outerHTML`);
  assert.match(field, /^<input/);
  await driver.run('window.__ZELVIK__.close(); return null;').catch(() => {});
  assert.equal(await exitCode(), 0);
});
