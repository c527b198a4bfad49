// The launcher's edges against real processes: closing its window while a
// launch or a file check downloads, and two launchers (each with a data and a
// runtime folder of its own, so both run) working on one game folder. Every outside
// service is on loopback (world.mjs); a mod download held by the world keeps
// a launch or a check busy for as long as the test needs.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, readFileSync, readlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { launcher, startOpenbox, waitFor, windowNamed, within, xdotool } from './harness.mjs';
import { startWorld, signIn } from './world.mjs';
import { playerHome, startLauncher } from './desktop.mjs';

let world;

before(async () => {
  world = await startWorld();
});

after(async () => {
  await world?.stop();
});

const HELD = 'zelvik-core.jar';
const busyText = 'Лаунчер уже готовит игру (запуск или проверка файлов) — дождитесь окончания и попробуйте снова.';

// A home of its own with openbox; no session bus, so each launcher keeps its
// sign-in under a key of its own and signs in itself.
async function desktop(t) {
  const home = playerHome();
  t.after(home.cleanup);
  home.env.DBUS_SESSION_BUS_ADDRESS = 'unix:path=/nonexistent/zelvik-test-no-bus';
  await startOpenbox(t, home.env);
  return home;
}

// The same game folder as a second launcher sees it: a data folder and a
// runtime folder of its own (so it is an instance of its own), its
// game-root.txt naming the first one's game folder.
function besideIt(home, name) {
  const run = join(home.root, name);
  mkdirSync(run, { mode: 0o700 });
  const dataHome = join(home.root, `${name}-data`);
  const data = join(dataHome, 'ru.zelvikrp.launcher');
  mkdirSync(data, { recursive: true, mode: 0o700 });
  writeFileSync(join(data, 'game-root.txt'), join(home.data, 'minecraft'));
  return { ...home, env: { ...home.env, XDG_RUNTIME_DIR: run, XDG_DATA_HOME: dataHome } };
}

const profileOf = (home) => join(home.data, 'minecraft', 'profiles', 'zelvik-rp');
const launchLog = (home) => join(profileOf(home), 'logs', 'launcher-latest.log');

// A launcher of `home`, signed in and on the main screen.
async function signedIn(t, home) {
  const w = await startLauncher(t, home, launcher);
  await signIn(w, world.member);
  return w;
}

// Starts a command from the page without waiting for it; its answer lands in
// window.__answers[key] ({ok} or {err}).
const begin = (w, key, command, args = {}) => w.driver.run(`window.__answers = window.__answers || {};
  window.__ZELVIK__.invoke(arguments[0], arguments[1]).then((ok) => { window.__answers[arguments[2]] = { ok }; },
    (err) => { window.__answers[arguments[2]] = { err: String(err) }; }); return null;`, [command, args, key]);
const answerOf = (w, key, limitMs) => w.until(`() => window.__answers?.[${JSON.stringify(key)}]`, limitMs);

const heldModRequests = async () => (await world.requestLog('account')).filter((r) => r.path.endsWith(`/${HELD}`)).length;

// Holds the mod's download, starts `command` in the launcher `w` (or in the
// one the function `w` opens once the hold is in place) and settles once that
// launcher waits for the held mod; the launcher.
async function beginHeldAtTheMod(t, w, key, command, args = {}) {
  await world.holdMod(HELD);
  t.after(() => world.freeMod(HELD));
  const asked = await heldModRequests();
  const launcher = typeof w === 'function' ? await w() : w;
  await begin(launcher, key, command, args);
  await waitFor(async () => (await heldModRequests()) > asked, 'the held mod to be asked for', 120000);
  return launcher;
}

// Closes the launcher's window from its page; its exit and how long it took.
async function closeWindow(w) {
  const closed = Date.now();
  await w.driver.run('window.__ZELVIK__.close(); return null;').catch(() => {});
  const ended = await within(w.exited, 'the launcher to end after its close');
  await w.detach();
  return { ...ended, ms: Date.now() - closed };
}

// The game processes started for this home's profile (other tests of the
// machine may run games of their own meanwhile).
function gamesOf(home) {
  const games = [];
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      const command = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0');
      if (readlinkSync(`/proc/${pid}/exe`).endsWith('/bin/java') && command.some((a) => a.includes(profileOf(home)))) {
        games.push(Number(pid));
      }
    } catch {}
  }
  return games;
}

const greetings = async () => (await world.requestLog('game')).length;

// Files below `root` a download was writing when it stopped.
function partFiles(root) {
  return readdirSync(root, { recursive: true }).map(String).filter((name) => name.endsWith('.part'));
}

// Watches the X window `id` from now on: `goneAt()` is when the display first
// told of its unmapping or destruction (null until then); `stop()` ends it.
async function watchWindow(env, id) {
  const xev = spawn('xev', ['-id', id, '-event', 'structure', '-event', 'property'], { env, stdio: ['ignore', 'pipe', 'ignore'] });
  let listening = false;
  let goneAt = null;
  createInterface({ input: xev.stdout }).on('line', (line) => {
    if (line.includes('_ZELVIK_WATCH')) listening = true;
    if (goneAt === null && /^(UnmapNotify|DestroyNotify) event/.test(line)) goneAt = Date.now();
  });
  // A property of the test's own set on the window: its notice tells that
  // the watch listens.
  await waitFor(() => {
    execFileSync('xprop', ['-id', id, '-f', '_ZELVIK_WATCH', '8s', '-set', '_ZELVIK_WATCH', 'on'], { env });
    return listening;
  }, 'the window watch to listen');
  return { goneAt: () => goneAt, stop: () => xev.kill() };
}

// One request of each stage of a first play as the launcher makes it, held by
// its server before any answer: the service and its path. The Java runtime is
// asked for only where the machine's own is out of sight.
const heldStages = [
  { stage: 'auth', service: 'account', path: '^/zelvik/validate$' },
  { stage: 'manifest', service: 'account', path: '^/zelvik/modpack$' },
  { stage: 'mods', service: 'account', path: '/zelvik-core\\.jar$' },
  { stage: 'files', service: 'vendor', path: '/client\\.jar$' },
  { stage: 'assets', service: 'vendor', path: '^/[0-9a-f]{2}/[0-9a-f]{40}$' },
  { stage: 'java', service: 'agent', path: '\\.tar\\.gz$', ownJava: true },
  { stage: 'launch', service: 'account', path: '^/$' },
];

for (const { stage, service, path, ownJava } of heldStages) {
  test(`closing the window while the first play waits at its ${stage} stage takes the window off at once and ends the launcher within 1 s, without a game`, async (t) => {
    if (ownJava) {
      // In this mount namespace only, until the test ends.
      execFileSync('mount', ['-t', 'tmpfs', 'tmpfs', '/usr/lib/jvm']);
      t.after(() => execFileSync('umount', ['--lazy', '/usr/lib/jvm']));
    }
    const home = await desktop(t);
    const w = await signedIn(t, home);
    await world.hold(service, path);
    t.after(() => world.free(service));
    await begin(w, 'play', 'play');
    await waitFor(async () => (await world.holding(service)) > 0, `a request of the ${stage} stage to be held`, 180000);

    const watch = await watchWindow(home.env, w.window.id);
    t.after(watch.stop);
    let endedAt = null;
    w.child.once('exit', () => { endedAt = Date.now(); });
    const closedAt = Date.now();
    await w.driver.run('window.__ZELVIK__.close(); return null;').catch(() => {});
    const ended = await within(w.exited, 'the launcher to end after its close');
    await w.detach();
    assert.deepEqual(ended, { code: 0, signal: null });
    assert.ok(endedAt - closedAt <= 1000, `ended ${endedAt - closedAt} ms after the close`);
    const goneAt = watch.goneAt();
    assert.ok(goneAt !== null && goneAt < endedAt, `the window left the screen (${goneAt && goneAt - closedAt} ms) before the end (${endedAt - closedAt} ms)`);
    assert.equal(existsSync(launchLog(home)), false, 'no game was started');
    assert.deepEqual(gamesOf(home), []);
    assert.deepEqual(partFiles(home.data), [], 'nothing is left half-written');
  });
}

test('closing the window during the first play ends the launcher at once without a game; the next start plays, and its game outlives it', async (t) => {
  const home = await desktop(t);
  const first = await signedIn(t, home);
  await beginHeldAtTheMod(t, first, 'play', 'play');

  const closed = await closeWindow(first);
  assert.deepEqual({ code: closed.code, signal: closed.signal }, { code: 0, signal: null });
  assert.ok(closed.ms <= 1000, `ended ${closed.ms} ms after the window closed`);
  assert.equal(existsSync(launchLog(home)), false, 'no game was started');
  assert.deepEqual(gamesOf(home), []);

  // The next start's play completes from what the first one left.
  await world.freeMod(HELD);
  writeFileSync(join(profileOf(home), 'fixture-game.txt'), 'connect-wait\nconnect\n');
  const greeted = await greetings();
  const second = await signedIn(t, home);
  await begin(second, 'play', 'play');
  assert.deepEqual(await answerOf(second, 'play', 180000), { ok: 'started' });
  await waitFor(async () => (await greetings()) > greeted, 'the game to join the server');
  const [game] = gamesOf(home);
  assert.ok(game, 'the game runs');

  // Closing the launcher leaves the running game alone: it goes on, joins
  // the server once more and ends by itself.
  const closedAgain = await closeWindow(second);
  assert.deepEqual({ code: closedAgain.code, signal: closedAgain.signal }, { code: 0, signal: null });
  assert.ok(closedAgain.ms < 10000, `ended ${closedAgain.ms} ms after the window closed`);
  assert.deepEqual(gamesOf(home), [game]);
  assert.equal(await world.releaseGame(), 1);
  await waitFor(async () => (await greetings()) > greeted + 1, 'the game to join again after the launcher ended');
  await waitFor(() => gamesOf(home).length === 0, 'the game to end by itself');
});

// The game holds its folder itself: the launcher that started it is killed
// outright, and the next one knows the game, keeps its files and lets the
// folder go once it has ended.
test('a game outlives its launcher killed outright and keeps its folder from the next one until it ends', async (t) => {
  const home = await desktop(t);
  const first = await signedIn(t, home);
  mkdirSync(profileOf(home), { recursive: true });
  writeFileSync(join(profileOf(home), 'fixture-game.txt'), 'connect-wait\n');
  const greeted = await greetings();
  await begin(first, 'play', 'play');
  assert.deepEqual(await answerOf(first, 'play', 180000), { ok: 'started' });
  await waitFor(async () => (await greetings()) > greeted, 'the game to join the server');
  const [game] = gamesOf(home);
  assert.ok(game, 'the game runs');
  first.child.kill('SIGKILL');
  assert.deepEqual(await within(first.exited, 'the killed launcher to end'), { code: null, signal: 'SIGKILL' });
  await first.detach();

  const next = await signedIn(t, home);
  assert.deepEqual(await next.call('running_games'), { ok: ['zelvik-rp'] });
  assert.deepEqual(await next.call('verify_files', { modsOnly: true }), { err: 'Закройте игру перед проверкой файлов.' });
  assert.deepEqual(await next.call('delete_server_files'), { err: 'Закройте игру перед удалением файлов.' });
  assert.ok(existsSync(join(profileOf(home), 'mods', HELD)), 'the running game keeps its mods');
  assert.deepEqual(gamesOf(home), [game]);

  await next.driver.runAsync(`const done = arguments[arguments.length - 1]; window.__exits = [];
    window.__ZELVIK__.listen('game-exit', (record) => window.__exits.push(record.payload)).then(() => done(true));`);
  assert.ok((await world.releaseGame()) >= 1, 'the game was held at the server');
  await waitFor(() => gamesOf(home).length === 0, 'the game to end by itself');
  assert.deepEqual(await next.until('() => window.__exits.length > 0 && window.__exits'), [{ game: 0, profile: 'zelvik-rp' }]);
  assert.deepEqual(await next.call('running_games'), { ok: [] });
  assert.deepEqual(await next.call('verify_files', { modsOnly: true }), { ok: 'Моды сборки проверены — всё в порядке.' });
  assert.equal((await closeWindow(next)).code, 0);
});

test('closing the window during a file check ends the launcher at once; the next check completes', async (t) => {
  const home = await desktop(t);
  const first = await signedIn(t, home);
  await beginHeldAtTheMod(t, first, 'verify', 'verify_files', { modsOnly: false });

  const closed = await closeWindow(first);
  assert.deepEqual({ code: closed.code, signal: closed.signal }, { code: 0, signal: null });
  assert.ok(closed.ms <= 1000, `ended ${closed.ms} ms after the window closed`);

  await world.freeMod(HELD);
  const second = await signedIn(t, home);
  await begin(second, 'verify', 'verify_files', { modsOnly: false });
  assert.deepEqual(await answerOf(second, 'verify', 180000), { ok: 'Файлы игры проверены — всё в порядке.' });
  const mod = readFileSync(join(profileOf(home), 'mods', HELD), 'utf8');
  assert.equal(mod, "the community's own mod");
  const again = await closeWindow(second);
  assert.equal(again.code, 0);
});

test('two launchers on one game folder: while one plays the other is turned away, and killing the first frees the folder', async (t) => {
  const home = await desktop(t);
  const first = await signedIn(t, home);
  await beginHeldAtTheMod(t, first, 'play', 'play');

  const other = await signedIn(t, besideIt(home, 'run-other'));
  assert.deepEqual(await other.call('verify_files', { modsOnly: true }), { err: busyText });
  assert.deepEqual(await other.call('choose_game_folder'), { err: 'Закройте игру перед сменой папки.' });
  assert.deepEqual(await other.call('delete_server_files'), { err: 'Закройте игру перед удалением файлов.' });
  assert.deepEqual(await other.call('play'), { err: busyText });

  // Killed outright while it holds the folder: nothing stale stays behind.
  first.child.kill('SIGKILL');
  assert.deepEqual(await within(first.exited, 'the killed launcher to end'), { code: null, signal: 'SIGKILL' });
  await first.detach();
  await world.freeMod(HELD);
  assert.deepEqual(await other.call('verify_files', { modsOnly: true }), { ok: 'Моды сборки проверены — всё в порядке.' });
  assert.equal((await closeWindow(other)).code, 0);
});

test('a launch begun while the folder picker is open keeps the game folder where it is', async (t) => {
  const home = await desktop(t);
  const mover = await signedIn(t, home);
  const target = join(home.home, 'games', 'zelvik');
  mkdirSync(target, { recursive: true });
  await begin(mover, 'move', 'choose_game_folder');
  const picker = await windowNamed(home.env, '^Папка для игры$');
  // The picker belongs to the launcher's window: modal to it.
  const owner = execFileSync('xprop', ['-id', picker, 'WM_TRANSIENT_FOR'], { env: home.env, encoding: 'utf8' });
  assert.equal(Number(owner.match(/# (0x[0-9a-f]+)/)[1]), Number(mover.window.id));

  // Another launcher starts a launch meanwhile; it holds the game folder.
  const player = await beginHeldAtTheMod(t, () => signedIn(t, besideIt(home, 'run-player')), 'play', 'play');

  xdotool(home.env, 'windowactivate', '--sync', picker);
  xdotool(home.env, 'type', '--delay', '50', target);
  xdotool(home.env, 'key', 'Return');
  assert.deepEqual(await answerOf(mover, 'move'), { err: 'Закройте игру перед сменой папки.' });
  assert.equal(existsSync(join(home.data, 'game-root.txt')), false);
  assert.ok(existsSync(join(home.data, 'minecraft', 'profiles', 'zelvik-rp', 'mods')), 'the launch keeps its folder');
  assert.deepEqual(readdirSync(target), []);

  assert.equal((await closeWindow(player)).code, 0);
  assert.equal((await closeWindow(mover)).code, 0);
});

test('a second launcher on the same data folder never runs beside the first, whatever its runtime folder', async (t) => {
  const home = await desktop(t);
  const first = await startLauncher(t, home, launcher);
  // Started as from another login of the user: another runtime folder, the
  // same data folder. It finds nobody to hand its start to, says that the
  // launcher runs in another login and ends without a window.
  const run = join(home.root, 'run-other-login');
  mkdirSync(run, { mode: 0o700 });
  const second = spawnSync(launcher, [], { env: { ...home.env, XDG_RUNTIME_DIR: run }, encoding: 'utf8', timeout: 60000 });
  assert.equal(second.status, 1, second.stderr);
  assert.match(second.stderr, /Лаунчер уже запущен в другом сеансе этого пользователя/);
  assert.equal(first.child.exitCode, null, 'the first goes on');
  assert.equal((await closeWindow(first)).code, 0);
});
