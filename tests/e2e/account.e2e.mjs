// The whole program against the fake account server: typing in the real
// window signs in, creates an account and recovers a password, through the
// real bridge and the real account client. The launcher reaches the account
// host by its own name: inside private namespaces (in_private_network.sh) the
// host table maps it to 127.0.0.1, port 443 leads to the fake server and the
// fake server's authority is in the system bundle.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readlinkSync, rmSync, writeFileSync } from 'node:fs';
import { createServer, connect } from 'node:net';
import { createInterface } from 'node:readline';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { once } from 'node:events';
import { sandbox, xdotool, launcherWindow, driveLauncher, startOpenbox, pointOf, SCREEN_SHOWN } from './harness.mjs';

const accountHost = 'id.zelvikrp.ru';
const bundle = '/etc/ssl/certs/ca-certificates.crt';

let host;  // the fake account server's process, its answers read line by line
let lines;
let forwarder;
let root;

// Only in namespaces of its own may the test mount over the machine's files.
function assertPrivateNamespaces() {
  for (const kind of ['mnt', 'net']) {
    const outer = process.env[`ZELVIK_E2E_OUTER_${kind.toUpperCase()}`];
    assert.ok(outer, 'run through in_private_network.sh');
    assert.notEqual(readlinkSync(`/proc/self/ns/${kind}`), outer, `a ${kind} namespace of its own`);
  }
}

const nextLine = () => lines.next().then(({ value, done }) => {
  assert.ok(!done, 'the fake account server ended');
  return JSON.parse(value);
});

// Every request the fake account server has seen so far, but the public
// server status, which presence and the main screen ask at their own pace.
async function requestLog() {
  host.stdin.write('log\n');
  return (await nextLine()).filter((r) => r.path !== '/zelvik/status');
}

before(async () => {
  assertPrivateNamespaces();
  root = mkdtempSync(join(tmpdir(), 'zelvik-e2e-account-'));
  host = spawn(process.env.ZELVIK_FAKE_ACCOUNT_HOST, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  lines = createInterface({ input: host.stdout })[Symbol.asyncIterator]();
  const { port, ca } = await nextLine();

  // Port 443 of loopback leads to the fake server.
  forwarder = createServer((socket) => {
    const upstream = connect(port, '127.0.0.1');
    socket.pipe(upstream).pipe(socket);
    socket.on('error', () => upstream.destroy());
    upstream.on('error', () => socket.destroy());
  }).listen(443, '127.0.0.1');
  await once(forwarder, 'listening');

  writeFileSync(join(root, 'hosts'), `127.0.0.1 localhost\n::1 localhost\n127.0.0.1 ${accountHost}\n`);
  writeFileSync(join(root, 'bundle.crt'), readFileSync(bundle, 'utf8') + '\n' + ca);
  execFileSync('mount', ['--bind', join(root, 'hosts'), '/etc/hosts']);
  execFileSync('mount', ['--bind', join(root, 'bundle.crt'), bundle]);
});

after(() => {
  forwarder?.close();
  host?.stdin.end();
  if (root) rmSync(root, { recursive: true, force: true });
});

const text = (selector) => `() => document.querySelector('${selector}')?.textContent`;
const focused = (selector) => `() => document.activeElement === document.querySelector('${selector}')`;
const mainScreen = `() => !!document.querySelector('.main-screen')`;

// The launcher in a private home, driven by a WebDriver session, its window
// shown and past the boot screen.
async function launch(t) {
  const box = sandbox();
  t.after(box.cleanup);
  // No keyring of the machine is ever reached: the vault uses its per-process key.
  box.env.DBUS_SESSION_BUS_ADDRESS = 'unix:path=/nonexistent/zelvik-test-no-bus';
  await startOpenbox(t, box.env);
  const { driver, exitCode } = await driveLauncher(t, box);
  const id = launcherWindow(box.env);
  await driver.runAsync(SCREEN_SHOWN);
  const click = async (selector) => {
    const point = await pointOf(driver, box.env, id, selector);
    assert.ok(point.itself, `${selector} is not covered`);
    xdotool(box.env, 'mousemove', '--sync', String(point.x), String(point.y), 'click', '1');
  };
  const key = (name) => xdotool(box.env, 'key', name);
  // Settles with the first truthy answer of `check` (a function's source run in the page).
  const until = (check) => driver.runAsync(`const done = arguments[0];
    const poll = () => { const answer = (${check})(); answer ? done(answer) : setTimeout(poll, 20); };
    poll();`);
  // Types into the field that has the focus, which must be `selector`, and
  // waits until the page has every character.
  const type = async (selector, text) => {
    await until(focused(selector));
    xdotool(box.env, 'type', '--delay', '15', text);
    await until(`() => document.querySelector('${selector}').value === ${JSON.stringify(text)}`);
  };
  // Clicks into a field with the pointer and replaces what it holds.
  const fill = async (selector, text) => {
    await click(selector);
    await until(focused(selector));
    key('ctrl+a');
    await type(selector, text);
  };
  const close = async () => {
    await driver.run('window.__ZELVIK__.close(); return null;').catch(() => {});
    assert.equal(await exitCode(), 0);
  };
  const sessionSaved = () => existsSync(join(box.env.XDG_DATA_HOME, 'ru.zelvikrp.launcher', 'secrets.bin'));
  return { driver, click, type, fill, key, until, close, sessionSaved };
}

const nameField = '.auth-card input[autocomplete="username"]';
const passwordField = '.auth-card input[autocomplete="current-password"]';

test('a wrong password is refused; the right one typed in the window signs in and reaches the main screen', async (t) => {
  const since = (await requestLog()).length;
  const w = await launch(t);
  // The sign-in card has the focus in its name field; Tab leads to the password, Enter sends.
  await w.type(nameField, 'Steve');
  w.key('Tab');
  await w.type(passwordField, 'wrong horse');
  w.key('Return');
  assert.equal(await w.until(text('[role="alert"]')), 'Неверный ZELVIK ID или пароль');
  assert.equal(w.sessionSaved(), false);

  await w.fill(passwordField, 'correct horse 7');
  w.key('Return');
  await w.until(mainScreen);
  assert.ok(w.sessionSaved(), 'the session is saved in the vault');

  const logins = (await requestLog()).slice(since).filter((r) => r.path === '/zelvik/login');
  assert.deepEqual(logins.map((r) => [r.method, r.body.login, r.body.password, r.body.launcher]), [
    ['POST', 'Steve', 'wrong horse', 'zelvik-rp-launcher/1.0.6'],
    ['POST', 'Steve', 'correct horse 7', 'zelvik-rp-launcher/1.0.6'],
  ]);
  assert.match(logins[1].body.hwid, /^[0-9a-f]{64}$/);
  await w.close();
});

test('a taken nick is refused without a sign-in; a new one creates the account and signs in', async (t) => {
  const since = (await requestLog()).length;
  const w = await launch(t);
  await w.until(focused(nameField));
  await w.click('.auth-card .switch button');
  await w.until(text('.auth-card h1') + " === 'Создайте аккаунт'");
  const register = async (nick) => {
    await w.fill(nameField, nick);
    await w.fill('.auth-card label.field:nth-of-type(2) input', 'new horse 42');
    await w.fill('.auth-card label.field:nth-of-type(3) input', 'new horse 42');
    w.key('Return');
  };
  await register('Steve');
  assert.equal(await w.until(text('[role="alert"]')), 'Этот ник уже занят');
  await register('Alex_2026');
  await w.until(mainScreen);
  assert.ok(w.sessionSaved());

  const log = (await requestLog()).slice(since).filter((r) => r.path !== '/zelvik/validate');
  assert.deepEqual(log.map((r) => [r.path, r.body.nick ?? r.body.login, r.body.claimCode]), [
    ['/zelvik/register', 'Steve', ''],
    ['/zelvik/register', 'Alex_2026', ''],
    ['/zelvik/login', 'Alex_2026', undefined],
  ]);
  await w.close();
});

test('a password recovered through Telegram signs in', async (t) => {
  const since = (await requestLog()).length;
  const w = await launch(t);
  await w.until(focused(nameField));
  await w.click('.auth-card button.link.small');
  await w.type(nameField, 'Steve');
  w.key('Return');
  // Only Telegram is bound: the one channel offered.
  await w.until(`() => document.querySelector('.auth-card button.primary')?.textContent === 'В Telegram'`);
  assert.equal(await w.driver.run(`return document.querySelectorAll('.auth-card button.primary').length`), 1);
  await w.click('.auth-card button.primary');
  await w.type('.auth-card input[autocomplete="one-time-code"]', '482913');
  await w.fill('.auth-card label.field:nth-of-type(2) input', 'fresh horse 9');
  await w.fill('.auth-card label.field:nth-of-type(3) input', 'fresh horse 9');
  w.key('Return');
  assert.equal(await w.until(text('.auth-card [role="status"]')), 'Пароль изменён. Войдите с новым паролем.');

  await w.fill(nameField, 'Steve');
  w.key('Tab');
  await w.type(passwordField, 'fresh horse 9');
  w.key('Return');
  await w.until(mainScreen);

  const log = (await requestLog()).slice(since).filter((r) => r.path !== '/zelvik/validate');
  assert.deepEqual(log.map((r) => [r.path, r.body]).slice(0, 3), [
    ['/zelvik/recover/options', { login: 'Steve' }],
    ['/zelvik/recover/start', { login: 'Steve', channel: 'telegram' }],
    ['/zelvik/recover/confirm', { login: 'Steve', code: '482913', newPassword: 'fresh horse 9' }],
  ]);
  assert.deepEqual([log[3].path, log[3].body.password], ['/zelvik/login', 'fresh horse 9']);
  await w.close();
});
