// A player's evening with the whole program: the built launcher started as
// scripts/run starts it, on a desktop of its own (openbox, a tray host, the
// keyring as the Secret Service, a temporary home), against every outside
// service on loopback (world.mjs), driven through the real page with the
// pointer and the keyboard. The steps share one home and run in order; each
// leaves a screenshot in the artefact folder.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { execFileSync } from 'node:child_process';
import { cpSync, existsSync, mkdirSync, readdirSync, readFileSync, readlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { waitFor, within } from './harness.mjs';
import { startWorld } from './world.mjs';
import {
  playerHome, startDesktop, startLauncher, attach, newLauncherProcess, mapState, keyringHoldsVaultKey,
  filesUnder, filesHolding,
} from './desktop.mjs';
import { makeReleaseCopies, builtVersion } from './release.mjs';

const artifacts = process.env.ZELVIK_EVENING_ARTIFACTS ?? join(tmpdir(), 'zelvik-evening-artifacts');

// What lives for the whole evening; ended in reverse order after it.
const endings = [];
const evening = { after: (end) => endings.push(end) };
let world;
let home;
let release;
let w;  // the launcher now running, attached

// The fixture game behaves as the real one: "quiet" keeps it from printing
// its own command line (the session token among it) to its output.

// The files of the launcher under the home: all but the release copy the
// site served. The game runtime's fatal error file is among them: the JVM
// writes the game's command line into it, and the launcher hides the token there.
const launcherFiles = () => filesUnder(home.root).filter((f) => !f.name.startsWith('dist/'));
const sha = (kind, bytes) => createHash(kind).update(bytes).digest('hex');
const shot = (name) => w.screenshot(join(artifacts, `${name}.png`));
const profile = () => join(home.data, 'minecraft', 'profiles', 'zelvik-rp');
const mods = () => join(profile(), 'mods');
const since = async (service, count) => (await world.requestLog(service)).slice(count);
const counts = async () => Object.fromEntries(await Promise.all(
  ['account', 'site', 'vendor', 'loaders', 'agent', 'java'].map(async (s) => [s, (await world.requestLog(s)).length])));

// The game process of the profile (in this home: other tests may run games
// at the same time): its id and its program.
function gameProcess() {
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      const command = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0');
      const exe = readlinkSync(`/proc/${pid}/exe`);
      if (exe.endsWith('/bin/java') && command.some((a) => a.includes(profile()))) {
        return { pid: Number(pid), exe, command };
      }
    } catch {}
  }
  return null;
}

// Clicks the element `find` (a function's source run in the page) returns.
async function clickFound(find) {
  await w.until(`() => { const e = (${find})(); if (!e || e.disabled) return false;
    document.querySelectorAll('[data-evening]').forEach((x) => x.removeAttribute('data-evening'));
    e.setAttribute('data-evening', ''); return true; }`);
  await w.click('[data-evening]');
}
const byText = (selector, text) => `() => [...document.querySelectorAll(${JSON.stringify(selector)})]
  .find((e) => e.textContent.trim() === ${JSON.stringify(text)})`;
const rowButton = (title) => `() => [...document.querySelectorAll('.settings-window h3')]
  .find((h) => h.textContent.trim() === ${JSON.stringify(title)})?.closest('.set-row')?.querySelector('button.set-button')`;

async function openSettings() {
  await w.click('.profile-button');
  await clickFound(byText('.menu [role=menuitem]', 'Настройки'));
  await w.until(`() => !!document.querySelector('.settings-window')`);
}
async function closeSettings() {
  w.key('Escape');
  await w.until(`() => !document.querySelector('.settings-window')`);
}

// Ends the running launcher from its page; it exits with 0.
async function closeLauncher() {
  await w.driver.run('window.__ZELVIK__.close(); return null;').catch(() => {});
  assert.deepEqual(await within(w.exited, 'the launcher to end after its close'), { code: 0, signal: null });
  await w.detach();
}

before(async () => {
  mkdirSync(artifacts, { recursive: true });
  world = await startWorld();
  // The machine's own Java out of sight (in this mount namespace only): the
  // launcher downloads the runtime from the Java catalogue.
  execFileSync('mount', ['-t', 'tmpfs', 'tmpfs', '/usr/lib/jvm']);
  endings.push(() => execFileSync('umount', ['--lazy', '/usr/lib/jvm']));
  home = playerHome();
  endings.push(async () => world.stop(), async () => home.cleanup());
  await startDesktop(evening, home);
  release = makeReleaseCopies(process.env.ZELVIK_LAUNCHER, home.root);
  await world.script('site', '/api/launcher/check_version', { update_available: false, latest: null });
  await world.script('site', '/api/launcher/announcements', { announcements: [
    { id: 1, title: 'Сезон открыт', body: 'Заходите вечером — <b>ивент</b> в 20:00', level: 'info', created_at: '2026-12-17T10:00:00Z' },
  ] });
});

after(async () => {
  if (w) await w.detach().catch(() => {});
  // The launcher's logs join the screenshots.
  if (home && existsSync(join(home.data, 'logs'))) cpSync(join(home.data, 'logs'), join(artifacts, 'logs'), { recursive: true });
  // Each ending gets a little time of its own, so one that hangs keeps none of the others from running.
  for (const end of endings.reverse()) {
    await Promise.race([Promise.resolve().then(end).catch(() => {}), new Promise((r) => setTimeout(r, 10000).unref())]);
  }
});

test('1. first start with an empty home: no session, the sign-in screen', async () => {
  assert.equal(existsSync(home.data), false);
  w = await startLauncher(evening, home, release.program);
  await w.until(`() => document.activeElement === document.querySelector('.auth-card input[autocomplete="username"]')`);
  await shot('01-sign-in');
  assert.equal(await w.text('.auth-card h1'), 'Войдите в аккаунт');
  assert.deepEqual((await world.requestLog('account')).filter((r) => r.path === '/zelvik/validate'), [],
    'nobody to check');
});

test('2. sign-in with a one-time code; the main screen shows the nick, the news and the server status', async () => {
  const member = world.twoFactorMember;
  await w.type('.auth-card input[autocomplete="username"]', member.login);
  w.key('Tab');
  await w.type('.auth-card input[autocomplete="current-password"]', member.password);
  w.key('Return');
  await w.type('.auth-card input[autocomplete="one-time-code"]', member.otp);
  w.key('Return');
  await w.until(`() => !!document.querySelector('.main-screen')`);
  assert.equal(await w.until(`() => document.querySelector('.profile-text')?.textContent.includes(${JSON.stringify(member.nick)})`), true);
  const news = await w.until(`() => document.querySelector('.news-item .news-body')?.textContent`);
  assert.equal(news, 'Заходите вечером — <b>ивент</b> в 20:00', 'markup shown as text');
  assert.equal(await w.driver.run(`return document.querySelector('.news-item .news-body').children.length`), 0);
  await w.until(`() => document.querySelector('.hero .online-count')?.textContent === '12'`);
  await shot('02-main-screen');
  const logins = (await world.requestLog('account')).filter((r) => r.path === '/zelvik/login');
  assert.deepEqual(logins.map((r) => [r.body.login, r.body.otp ?? null]).map(([l, c]) => [l, c !== null]),
    [[member.login, false], [member.login, true]]);
});

// The page keeps every text the play bar shows.
const RECORD_PLAY_BAR = `window.__playBar = [];
  const note = () => {
    const seen = [document.querySelector('.playbar .play-button')?.textContent,
                  document.querySelector('.playbar .status-text')?.textContent].join(' | ');
    if (window.__playBar.at(-1)?.[0] !== seen) window.__playBar.push([seen, Date.now()]);
  };
  new MutationObserver(note).observe(document.querySelector('.playbar'),
    { subtree: true, childList: true, characterData: true, attributes: true });
  document.addEventListener('mousedown', () => window.__playBar.push(['mousedown', Date.now()]), true);
  note(); return null;`;

test('3. play: mods, files, assets and Java installed, the game joins the server; the window hides and comes back', async (t) => {
  mkdirSync(mods(), { recursive: true });
  writeFileSync(join(mods(), 'old-extra.jar'), 'a mod the server dropped');
  writeFileSync(join(profile(), 'fixture-game.txt'), 'quiet\nconnect-wait\nexit:0\n');
  const greeted = (await world.requestLog('game')).length;
  await w.driver.run(RECORD_PLAY_BAR);
  await w.click('.playbar .play-button');

  const game = await waitFor(gameProcess, 'the game to start', 240000);
  assert.ok(game.exe.startsWith(home.data), `the game runs on the downloaded runtime: ${game.exe}`);
  // Every user of the machine can read a process's command line: the game's
  // names only the private argument file, which held the agent, the token and
  // the rest, and is gone once the runtime read it.
  const argsFile = join(profile(), 'zelvik-args.txt');
  assert.deepEqual(game.command.slice(1, -1), ['@' + argsFile], `the command line: ${game.command}`);
  assert.ok(!game.command.join(' ').includes(world.twoFactorMember.token), 'no token on the command line');
  await waitFor(() => readdirSync(`/proc/${game.pid}/fd`).some((fd) => {
    try { return readlinkSync(`/proc/${game.pid}/fd/${fd}`).endsWith('authlib-injector.jar'); } catch { return false; }
  }), 'the runtime to hold the agent open', 60000);
  await waitFor(async () => (await world.requestLog('game')).length > greeted, 'the game to join the server');
  await waitFor(() => mapState(home.env, w.window.id) === 'IsUnMapped', 'the window to hide');
  assert.ok((await world.requestLog('java')).length > 0, 'the runtime came from the Java catalogue');

  const installed = readdirSync(mods()).sort();
  assert.deepEqual(installed, world.mods.map((m) => m.file).sort(), 'three mods, the stale one removed');
  for (const mod of world.mods) assert.equal(sha('sha512', readFileSync(join(mods(), mod.file))), mod.sha512);
  const servers = readFileSync(join(profile(), 'servers.dat'));
  assert.ok(servers.includes(Buffer.from(world.gameServer)), 'servers.dat holds the server');

  assert.equal(await world.releaseGame(), 1);
  await waitFor(() => mapState(home.env, w.window.id) === 'IsViewable', 'the window to come back');
  await w.until(`() => document.querySelector('.playbar .play-button')?.textContent === 'Играть'`);
  await shot('03-after-the-game');
  const timed = await w.driver.run('return window.__playBar');
  t.diagnostic(`the play bar on the way: ${timed.map(([seen, at]) => `${at - timed[0][1]} ms ${seen}`).join('; ')}`);
  const bar = timed.map(([seen]) => seen);
  for (const stage of ['Проверяем вход', 'мод', 'Java', 'Игра запущена']) {
    assert.ok(bar.some((s) => s.toLowerCase().includes(stage.toLowerCase())), `${stage} in ${JSON.stringify(bar)}`);
  }
});

test('4. a second play downloads nothing; the time to the game start is logged', async (t) => {
  writeFileSync(join(profile(), 'fixture-game.txt'), 'quiet\nexit:0\n');
  const before = await counts();
  await w.driver.run(RECORD_PLAY_BAR);
  await w.click('.playbar .play-button');
  await waitFor(gameProcess, 'the game to start', 60000);
  const started = Date.now();
  const bar = await w.driver.run('return window.__playBar');
  const pressed = bar.find(([seen]) => seen === 'mousedown')[1];
  t.diagnostic(`press to game process start: ${started - pressed} ms (the game seen within 50 ms)`);
  t.diagnostic(`the play bar on the way: ${bar.map(([seen, at]) => `${at - bar[0][1]} ms ${seen}`).join('; ')}`);
  await w.until(`() => document.querySelector('.playbar .play-button')?.textContent === 'Играть' && !document.querySelector('.playbar .status.error')`, 60000);
  await waitFor(() => mapState(home.env, w.window.id) === 'IsViewable', 'the window to come back');
  for (const service of ['vendor', 'loaders', 'java']) assert.deepEqual(await since(service, before[service]), [], service);
  assert.deepEqual((await since('agent', before.agent)).map((r) => r.path), ['/artifact/latest.json']);
  const account = new Set((await since('account', before.account)).map((r) => r.path));
  for (const path of account) {
    assert.ok(['/zelvik/validate', '/zelvik/modpack', '/zelvik/status', '/zelvik/presence', '/'].includes(path), path);
  }
  await shot('04-second-play');
});

test('5. the game crashes the JVM: a Russian cause, and no token, home or nick in the dialog, the report or the logs', async () => {
  // The game joins the server, waits for its word, then dies of a fatal JVM error.
  writeFileSync(join(profile(), 'fixture-game.txt'), 'quiet\nconnect-wait\ncrash\n');
  const site = (await world.requestLog('site')).length;
  const greeted = (await world.requestLog('game')).length;
  await w.click('.playbar .play-button');
  await waitFor(async () => (await world.requestLog('game')).length > greeted, 'the game to join the server', 60000);
  await w.until(`() => document.querySelector('.playbar .play-button.in-game')`, 30000);
  assert.equal(await world.releaseGame(), 1);
  await w.until(`() => document.querySelector('.playbar .status-text')?.textContent.startsWith('Игра закрылась с ошибкой')`, 60000);
  await waitFor(() => mapState(home.env, w.window.id) === 'IsViewable', 'the window to come back');
  await w.click('.playbar .status-line button.link');
  const dialog = await w.until(`() => document.querySelector('.crash-log')?.closest('[role="dialog"]')?.textContent`);
  assert.match(await w.text('[role="dialog"] p.error'), /[а-яё]/i);
  await shot('05-crash-dialog');

  const reports = await waitFor(async () => {
    const posts = (await since('site', site)).filter((r) => r.method === 'POST');
    return posts.length > 0 && posts;
  }, 'the crash report');
  const logs = join(home.data, 'logs');
  const logTexts = existsSync(logs) ? filesUnder(logs) : [];
  const member = world.twoFactorMember;
  for (const secret of [member.token, home.home, member.nick]) {
    assert.ok(!dialog.includes(secret), `the dialog holds ${secret}`);
    for (const report of reports) assert.ok(!JSON.stringify(report.body).includes(secret), `the report holds ${secret}`);
    assert.deepEqual(filesHolding(logTexts, secret), [], `the launcher's logs hold ${secret}`);
  }
  await w.click('[role="dialog"] button[aria-label="Закрыть"]');
  await w.until(`() => !document.querySelector('[role="dialog"]')`);
});

test('6. "Проверить файлы" repairs a mod and an asset object damaged at the same size', async () => {
  const mod = join(mods(), world.mods[0].file);
  const objects = join(home.data, 'minecraft', 'assets', 'objects');
  const [bucket] = readdirSync(objects);
  const [object] = readdirSync(join(objects, bucket));
  const asset = join(objects, bucket, object);
  for (const file of [mod, asset]) {
    const bytes = readFileSync(file);
    writeFileSync(file, Buffer.alloc(bytes.length, 0x21));
  }
  await openSettings();
  await clickFound(rowButton('Проверка файлов игры'));
  const result = await w.until(`() => (${rowButton('Проверка файлов игры')})()?.closest('.set-row')?.querySelector('.set-result')?.textContent`, 120000);
  await shot('06-files-checked');
  assert.equal(await w.driver.run(`return !!document.querySelector('.set-result.error')`), false, result);
  assert.equal(sha('sha512', readFileSync(mod)), world.mods[0].sha512, 'the mod repaired');
  assert.equal(sha('sha1', readFileSync(asset)), object, 'the asset object repaired');
  await closeSettings();
});

test('7. RAM and streamer mode set in the settings; after a restart the session and the settings are kept', async () => {
  await openSettings();
  const streamer = '.settings-scroll [role=switch]';
  await w.click(streamer);
  await w.until(`() => document.querySelector('${streamer}').getAttribute('aria-checked') === 'true'`);
  // The slider is moved with the keyboard: one step right of automatic saves
  // the least amount, 2 GB, and the slider stands there.
  await w.click('.settings-scroll input.set-range');
  w.key('Home');
  w.key('Right');
  await w.until(`() => document.querySelector('.settings-scroll input.set-range').value === '2048'`);
  const settingsFile = join(home.data, 'zelvik-settings.json');
  await waitFor(() => existsSync(settingsFile) && JSON.parse(readFileSync(settingsFile, 'utf8')).ramMb === 2048,
    'the settings to be saved');
  await shot('07-settings');
  await closeSettings();
  await closeLauncher();

  w = await startLauncher(evening, home, release.program);
  await w.until(`() => !!document.querySelector('.main-screen')`);
  const saved = JSON.parse(readFileSync(settingsFile, 'utf8'));
  assert.equal(saved.ramMb, 2048);
  assert.equal(saved.streamerMode, true);
  // Streamer mode hides the nick once the settings are read.
  await w.until(`() => document.querySelector('.profile .avatar')?.textContent === '•'`);
  await shot('07-after-restart');
  assert.ok(keyringHoldsVaultKey(home), 'the vault key is in the keyring');
  const files = launcherFiles();
  assert.deepEqual(filesHolding(files, world.twoFactorMember.token), [], 'no file holds the token');
});

test('8. the site offers an update: the signed build installs and the launcher restarts as it, with the notice once', async (t) => {
  // The release's download waits until the update screen has been seen: a
  // small release installs faster than the test can look.
  await world.serveFile('site', '/files/zelvik-launcher-next', release.file, { held: true });
  await world.script('site', '/api/launcher/check_version', {
    version: release.version, download_url: '/files/zelvik-launcher-next', sha256: release.sha256,
    size: release.size, signature: release.signature, notes: 'Вечернее обновление',
  });
  const oldPid = w.child.pid;
  await openSettings();
  await clickFound(byText('.settings-window button.set-button', 'Проверить обновления'));
  await w.until(`() => !!document.querySelector('.auth-card.update')`);
  await shot('08-update');
  assert.equal(await world.letFiles(), 1);
  assert.deepEqual(await within(w.exited, 'the launcher to end for the update'), { code: 0, signal: null });
  await w.detach();

  const window = await newLauncherProcess(home.env, oldPid);
  evening.after(() => { try { process.kill(window.pid); } catch {} });
  const page = await attach(evening, home, window, w.inspector);
  const exited = waitFor(() => !existsSync(`/proc/${window.pid}`) && { code: 0, signal: null }, 'the new launcher to end', 60000);
  w = { ...page, exited, inspector: w.inspector, child: { pid: window.pid } };
  const notice = `Лаунчер обновлён до версии ${release.version}`;
  assert.equal(await w.until(`() => document.querySelector('.toast')?.textContent`), notice);
  await shot('08-updated');
  assert.deepEqual(await w.call('app_version'), { ok: release.version });
  assert.ok(readFileSync(release.program).equals(readFileSync(release.file)), 'the installed file is the release');
  t.diagnostic(`updated from ${builtVersion} to ${release.version}`);
  // Once: a reload of the page asks again and hears nothing.
  await w.driver.run('location.reload(); return null;');
  await w.until(`() => !!document.querySelector('.main-screen')`);
  assert.deepEqual(await w.call('update_notice'), { ok: null });
  assert.equal(await w.driver.run(`return !!document.querySelector('.toast')`), false);
});

test('9. sign-out from the profile menu empties the vault and shows the sign-in screen', async () => {
  await w.click('.profile-button');
  await clickFound(byText('.menu [role=menuitem]', 'Выйти из аккаунта'));
  await w.until(`() => !!document.querySelector('.auth-card input[autocomplete="username"]')`);
  await shot('09-signed-out');
  assert.deepEqual(await w.call('zelvik_session'), { ok: null });
  assert.ok((await world.requestLog('account')).some((r) => r.path === '/zelvik/logout'));

  const files = launcherFiles();
  writeFileSync(join(artifacts, 'files.txt'), files.map((f) => `${f.mode} ${f.name}`).join('\n') + '\n');
  assert.deepEqual(filesHolding(files, world.twoFactorMember.token), [], 'no file holds the token');
  await closeLauncher();
});
