// The Linux side of the Chromium-backed web view of the Windows tests: starts
// a headless Chromium with a private profile, reaches its one page over the
// DevTools protocol (playwright-core's CDP session, the page tests' own
// package) and relays that session as JSON lines over loopback TCP, which the
// program under Wine reaches with Winsock.
//
// usage: node chromium_relay.mjs OWNER_PORT PROFILE_DIR
//
// The relay connects to the owner (the test that started it) at OWNER_PORT
// and tells it {"ready": {"port": P, "chromium_pid": N}} (or {"failed": TEXT}
// and ends); further clients (the program under test) connect to P. Each line
// a client sends is {"id": N, "method": M, "params": {...}}, answered with
// {"id": N, "result": {...}} or {"id": N, "error": TEXT}; the method
// "relay.closePopups" closes the windows the page opened. The page's events
// go to every client as {"event": NAME, "params": {...}}. A Chromium that ends
// or a session that drops sends {"gone": TEXT} to every client; the owner's
// end of the connection ends Chromium (by its process id) and the relay.
import { spawn } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { createServer, connect } from 'node:net';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createInterface } from 'node:readline';

const here = dirname(fileURLToPath(import.meta.url));
const { chromium } = await import(join(here, '../../../ui/node_modules/playwright-core/index.mjs'));

const [ownerPort, profile] = process.argv.slice(2);
const kStartLimitMs = 30000;

// The events the web view maps; the rest of the protocol stays unseen.
const kEvents = ['Fetch.requestPaused', 'Page.frameNavigated', 'Page.frameStartedLoading', 'Page.windowOpen',
  'Page.loadEventFired', 'Page.domContentEventFired', 'Runtime.consoleAPICalled', 'Runtime.exceptionThrown',
  'Log.entryAdded', 'Runtime.executionContextCreated', 'Network.loadingFailed', 'Page.javascriptDialogOpening', 'Inspector.targetCrashed', 'Inspector.detached'];

const clients = new Set();
const write = (socket, message) => { if (!socket.destroyed) socket.write(JSON.stringify(message) + '\n'); };
const broadcast = (message) => { for (const socket of clients) write(socket, message); };

let browserProcess = null;
let ending = false;
function end(code) {
  if (ending) return;
  ending = true;
  if (browserProcess && browserProcess.exitCode === null) {
    try { process.kill(browserProcess.pid, 'SIGKILL'); } catch { /* gone already */ }
  }
  // The last lines reach the clients before the relay goes.
  let open = clients.size;
  if (open === 0) process.exit(code);
  for (const socket of clients) socket.end(() => { if (--open === 0) process.exit(code); });
  setTimeout(() => process.exit(code), 2000).unref();
}

process.on('SIGTERM', () => end(1));
const owner = connect({ host: '127.0.0.1', port: Number(ownerPort) });
owner.setNoDelay(true);
owner.on('error', () => end(1));
owner.on('close', () => end(0));
await new Promise((resolve) => owner.once('connect', resolve));
clients.add(owner);

function failed(text) {
  write(owner, { failed: text });
  end(1);
}
setTimeout(() => { if (!started) failed(`Chromium did not come up within ${kStartLimitMs / 1000} s`); }, kStartLimitMs).unref();
let started = false;

const args = ['--headless', '--disable-gpu', '--no-first-run', '--no-default-browser-check', '--disable-quic',
  '--disable-background-networking', '--disable-component-update', '--disable-sync', '--hide-scrollbars',
  '--mute-audio', `--user-data-dir=${profile}`, '--remote-debugging-port=0', '--window-size=1000,600',
  'about:blank'];
// Chromium's sandbox refuses to start as root; only then is it left out.
if (process.getuid && process.getuid() === 0) args.unshift('--no-sandbox');
browserProcess = spawn('/usr/bin/chromium', args, { stdio: ['ignore', 'ignore', 'pipe'] });
let browserErrors = '';
browserProcess.stderr.on('data', (chunk) => { browserErrors = (browserErrors + chunk).slice(-2000); });
browserProcess.on('error', (error) => failed(`Chromium did not start: ${error.message}`));
browserProcess.on('exit', (code, signal) => {
  if (ending) return;
  const text = `Chromium ended (${signal ?? `exit ${code}`}): ${browserErrors.trim().split('\n').slice(-3).join(' | ')}`;
  if (!started) failed(text);
  else { broadcast({ gone: text }); end(1); }
});

// Chromium writes the port it chose, then its socket's path, once it listens.
const portFile = join(profile, 'DevToolsActivePort');
const devtoolsPort = await new Promise((resolve) => {
  const look = setInterval(() => {
    if (!existsSync(portFile)) return;
    const [port] = readFileSync(portFile, 'utf8').split('\n');
    if (/^\d+$/.test(port)) { clearInterval(look); resolve(Number(port)); }
  }, 20);
});

let browser, context, page, session;
try {
  browser = await chromium.connectOverCDP(`http://127.0.0.1:${devtoolsPort}`, { timeout: kStartLimitMs });
  context = browser.contexts()[0];
  page = context.pages()[0] ?? await context.newPage();
  session = await context.newCDPSession(page);
} catch (error) {
  failed(`the DevTools session did not open: ${error.message}`);
}
browser.on('disconnected', () => { if (!ending) { broadcast({ gone: 'the DevTools connection to Chromium dropped' }); end(1); } });
for (const name of kEvents) session.on(name, (params) => broadcast({ event: name, params }));
const popups = [];
context.on('page', (opened) => { if (opened !== page) popups.push(opened); });

async function handle(socket, line) {
  let message;
  try { message = JSON.parse(line); } catch { write(socket, { error: `not a relay line: ${line.slice(0, 200)}` }); return; }
  const { id, method, params } = message;
  try {
    if (method === 'relay.closePopups') {
      const closing = popups.splice(0).map((opened) => opened.close().catch(() => {}));
      await Promise.all(closing);
      write(socket, { id, result: { closed: closing.length } });
      return;
    }
    write(socket, { id, result: await session.send(method, params ?? {}) });
  } catch (error) {
    write(socket, { id, error: String(error.message ?? error).split('\n')[0] });
  }
}

function serve(socket) {
  clients.add(socket);
  socket.setNoDelay(true);
  socket.on('error', () => {});
  socket.on('close', () => clients.delete(socket));
  createInterface({ input: socket, crlfDelay: Infinity }).on('line', (line) => { if (line) handle(socket, line); })
    .on('error', () => {});
}

const server = createServer(serve);
server.listen(0, '127.0.0.1', () => {
  started = true;
  serve(owner);
  write(owner, { ready: { port: server.address().port, chromium_pid: browserProcess.pid } });
});
