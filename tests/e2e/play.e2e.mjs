// Pressing play in the real window against every outside service (world.mjs):
// the launcher signs in, fetches the server build, installs the game, Fabric
// and the mods from the vendors' stand-ins, starts the fixture game on the
// machine's real JVM and follows it until it crashes.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createHash } from 'node:crypto';
import { join } from 'node:path';
import { launchInWindow, launcherWindow, waitFor } from './harness.mjs';
import { startWorld, signIn } from './world.mjs';

let world;

before(async () => {
  world = await startWorld();
});

after(async () => {
  await world?.stop();
});

const text = (selector) => `() => document.querySelector('${selector}')?.textContent`;

test('signed in, the main screen shows the server status from the account server', async (t) => {
  const w = await launchInWindow(t);
  await signIn(w, world.member);
  assert.equal(await w.until(`() => document.querySelector('.hero .online-count')?.textContent === '12' && '12'`), '12');
  assert.match(await w.until(text('.hero .server-state')), /из 100 мест · сервер работает/);
  const logins = (await world.requestLog('account')).filter((r) => r.path === '/zelvik/login');
  assert.deepEqual(logins.map((r) => r.body.login), [world.member.login]);
  await w.close();
});

// The launcher takes the machine's Java here; the catalogue a machine without
// one would ask answers as the vendor does, through the host table and the
// system's authorities, with a runtime that matches its digest.
test('the Java catalogue names a runtime its archive host serves', () => {
  const curl = (url) => execFileSync('curl', ['--silent', '--show-error', '--fail', url], { maxBuffer: 128 << 20 });
  const [release] = JSON.parse(curl('https://api.adoptium.net/v3/assets/latest/17/hotspot?architecture=x64&image_type=jre&os=linux&vendor=eclipse'));
  const { link, checksum, size, name } = release.binary.package;
  for (const url of [link, `https://mirrors.tuna.tsinghua.edu.cn/Adoptium/17/jre/x64/linux/${name}`]) {
    const archive = curl(url);
    assert.equal(archive.length, size, url);
    assert.equal(createHash('sha256').update(archive).digest('hex'), checksum, url);
  }
});

// Every text the play bar's status line and button show, in order, kept by
// the page itself from the moment it is called.
const RECORD_PLAY_BAR = `
  window.__playBar = [];
  const note = () => {
    const seen = [document.querySelector('.playbar .play-button')?.textContent,
                  document.querySelector('.playbar .status-text')?.textContent].join(' | ');
    if (window.__playBar.at(-1) !== seen) window.__playBar.push(seen);
  };
  new MutationObserver(note).observe(document.querySelector('.playbar'),
    { subtree: true, childList: true, characterData: true, attributes: true });
  note();
  // Events arriving together are drawn once, so the stages are read from the
  // launch's own progress events, as the page received them.
  window.__progress = [];
  window.__ZELVIK__.listen('launch-progress', (record) => window.__progress.push(record.payload?.msg ?? ''));
  return null;`;

test('play installs from the vendors, runs the fixture game, and its crash shows the dialog without the token', async (t) => {
  const w = await launchInWindow(t);
  await signIn(w, world.member);
  const data = join(w.box.env.XDG_DATA_HOME, 'ru.zelvikrp.launcher');
  const profile = join(data, 'minecraft', 'profiles', 'zelvik-rp');
  // The game joins the server and waits for its answer, then dies of a fatal JVM error.
  mkdirSync(profile, { recursive: true });
  writeFileSync(join(profile, 'fixture-game.txt'), 'connect-wait\ncrash\n');
  const greetedBefore = (await world.requestLog('game')).length;

  await w.driver.run(RECORD_PLAY_BAR);
  await w.click('.playbar .play-button');
  // Running, or the launch's refusal (shown in the failure); the whole
  // installation happens inside this wait.
  const ended = await w.until(`() => (document.querySelector('.playbar .play-button.in-game')
    || document.querySelector('.playbar .status.error')) && window.__playBar`, 180000);
  assert.match(ended.at(-1), /^В игре \| Игра запущена · /, JSON.stringify(ended));
  // The bar showed the progress with its percentage on the button; the
  // stages came in order.
  assert.ok(ended.some((shown) => /^\d+% \| /.test(shown)), JSON.stringify(ended));
  const progress = await w.driver.run('return window.__progress;');
  const stages = [/^Проверяем вход в ZELVIK ID…$/, /^Моды: /, /^Библиотеки…$/, /^Ассеты \d+\/\d+$/, /^Игра запущена$/];
  const at = stages.map((stage) => progress.findIndex((shown) => stage.test(shown)));
  assert.ok(at.every((index, i) => index >= 0 && (i === 0 || index > at[i - 1])), JSON.stringify(progress));

  // The game reached the server named by the build.
  await waitFor(async () => (await world.requestLog('game')).length > greetedBefore, 'the game to join the server');
  assert.deepEqual((await world.requestLog('game')).slice(greetedBefore), ['hello']);

  // Everything came from the stand-ins: the game, its assets and libraries,
  // Fabric, the agent and the server's mods, each with its digest.
  const vendor = await world.requestLog('vendor');
  assert.ok(vendor.some((r) => r.host.startsWith('piston-meta.mojang.com') && r.path.endsWith('version_manifest_v2.json')));
  assert.ok(vendor.some((r) => r.host.startsWith('resources.download.minecraft.net')));
  assert.ok(vendor.some((r) => r.path.endsWith('/client.jar')));
  const loaders = await world.requestLog('loaders');
  assert.ok(loaders.some((r) => r.path === '/v2/versions/loader/1.20.1/0.14.21/profile/json'), JSON.stringify(loaders.map((r) => r.path)));
  assert.ok(loaders.some((r) => r.host.startsWith('maven.fabricmc.net')));
  assert.ok((await world.requestLog('agent')).some((r) => r.path === '/artifact/latest.json'));
  for (const mod of world.mods) {
    const bytes = readFileSync(join(profile, 'mods', mod.file));
    assert.equal(createHash('sha512').update(bytes).digest('hex'), mod.sha512, mod.file);
  }

  // Let the game go on to its crash.
  assert.equal(await world.releaseGame(), 1);
  const status = await w.until(`() => {
    const status = document.querySelector('.playbar .status-text')?.textContent;
    return status?.startsWith('Игра закрылась с ошибкой: ') && status;
  }`);
  // The window comes back once the game is gone; the details open the dialog.
  launcherWindow(w.box.env);
  await w.click('.playbar .status-line button.link');
  const dialog = await w.until(`() => {
    const log = document.querySelector('.crash-log');
    return log && { title: log.closest('[role="dialog"]')?.getAttribute('aria-label'),
      reason: log.parentElement.querySelector('p.error')?.textContent, tail: log.textContent };
  }`);
  assert.equal(dialog.title, 'Игра закрылась с ошибкой');
  // The JVM's own fatal error, explained in Russian, as the status line says.
  assert.match(dialog.reason, /^Java аварийно завершилась/);
  assert.equal(status, `Игра закрылась с ошибкой: ${dialog.reason}`);
  assert.ok(dialog.tail.length > 0);
  assert.ok(!dialog.tail.includes(world.member.token), 'no token in the tail');
  // The crash report sent to the site carries the launch log, where the
  // fixture game printed its arguments one a line: the token is hidden there too.
  const crashReports = await waitFor(async () => {
    const posts = (await world.requestLog('site')).filter((r) => r.body?.type === 'crash_report');
    return posts.length > 0 && posts;
  }, 'the crash report');
  const sent = JSON.stringify(crashReports);
  assert.ok(!sent.includes(world.member.token), 'no token in the crash report');
  assert.ok(sent.includes('arg=--accessToken\\narg=<hidden>'), sent.slice(0, 2000));
  // The dialog says what became of the report once the site has answered: it took it.
  const report = await w.until(`() => {
    const hint = document.querySelector('[role="dialog"] p.hint')?.textContent;
    return hint && hint !== 'Отправляем отчёт разработчикам…' && hint;
  }`);
  assert.equal(report, 'Отчёт уже отправлен разработчикам.');
  await w.close();
});
