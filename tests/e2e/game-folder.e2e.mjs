// The game-folder choice in the real program: choose_game_folder opens the
// system's folder picker, a folder typed into it and accepted becomes the game
// folder, and the game's files move there.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync, readFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { sandbox, xdotool, driveLauncher, startOpenbox, windowNamed, CALL, SCREEN_SHOWN } from './harness.mjs';

const launcherData = (box) => join(box.env.XDG_DATA_HOME, 'ru.zelvikrp.launcher');

// The picker's window, once it is on screen.
const pickerWindow = (env) => windowNamed(env, '^Папка для игры$');

test('choose_game_folder opens the folder picker and moves the game to the folder accepted there', async (t) => {
  const box = sandbox();
  t.after(box.cleanup);
  await startOpenbox(t, box.env);
  const options = join(launcherData(box), 'minecraft', 'profiles', 'zelvik-rp', 'options.txt');
  mkdirSync(join(options, '..'), { recursive: true });
  writeFileSync(options, 'fov:90');
  const target = join(box.env.HOME, 'games', 'zelvik');
  mkdirSync(target, { recursive: true });

  const { driver, exitCode } = await driveLauncher(t, box);
  await driver.runAsync(SCREEN_SHOWN);

  // Closing the picker changes nothing.
  let answer = driver.runAsync(CALL, ['choose_game_folder', {}]);
  let picker = await pickerWindow(box.env);
  xdotool(box.env, 'windowactivate', '--sync', picker);
  xdotool(box.env, 'key', 'Escape');
  assert.deepEqual(await answer, { ok: null });
  assert.equal(existsSync(join(launcherData(box), 'game-root.txt')), false);

  // A folder typed into the picker and accepted with Return.
  answer = driver.runAsync(CALL, ['choose_game_folder', {}]);
  picker = await pickerWindow(box.env);
  xdotool(box.env, 'windowactivate', '--sync', picker);
  // A "/" typed into the picker opens its location field with it.
  xdotool(box.env, 'type', '--delay', '50', target);
  xdotool(box.env, 'key', 'Return');
  assert.deepEqual(await answer, { ok: target });
  assert.equal(readFileSync(join(launcherData(box), 'game-root.txt'), 'utf8'), target);
  assert.equal(readFileSync(join(target, 'profiles', 'zelvik-rp', 'options.txt'), 'utf8'), 'fov:90');
  assert.equal(existsSync(options), false);
  assert.deepEqual(await driver.runAsync(CALL, ['game_folder_path', {}]), { ok: target });

  await driver.run(`window.__ZELVIK__.close(); return null;`).catch(() => {});
  assert.equal(await exitCode(), 0);
});
