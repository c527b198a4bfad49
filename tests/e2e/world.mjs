// Every outside service of the launcher on loopback under its real host names,
// so that the real program works against them unchanged: the account server,
// the site, the game vendor, the loader vendors, the agent's publisher, the
// Java catalogues (fake_world_host.cc) and a stand-in for the role-play
// server. Inside private namespaces (in_private_network.sh) each service gets
// a loopback address of its own (127.0.0.2, .3, …) in a host table mounted
// over /etc/hosts, port 443 of that address leads to the service (through
// forward_ports.mjs, a process of its own), and the test authority joins the
// system bundle.
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createInterface } from 'node:readline';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { once } from 'node:events';
import { assertPrivateNamespaces } from './harness.mjs';

const bundle = '/etc/ssl/certs/ca-certificates.crt';
const hostTable = '/etc/hosts';

// Starts the services and points the host names at them (keepConnections:
// the account server keeps connections open between requests, as a real one
// does, but its stop then waits for idle ones to end); the world:
//   member      {login, password, nick, token}: an account that signs in
//   twoFactorMember  {login, password, nick, token, otp}: one whose sign-in
//       asks for the one-time code otp
//   gameServer  "127.0.0.1:<port>", the address the server build names
//   mods        [{file, sha512, size}]: the server build's mods
//   hosts       {service: [host names]}, addresses {service: "127.0.0.N"}
//   requestLog(service)  the requests the service has seen, in order:
//       [{method, host, path, target, body}] (a JSON body parsed); services:
//       account, site, vendor, loaders, agent, java; "game" gives the greetings
//       of the game server's clients
//   script(service, path, body, status = 200)  the path answers so from now on
//   serveFile(service, path, file, {held})  the path answers with the file's bytes
//       from now on; held: each answer's body waits for letFiles()
//   letFiles()  the held answers go on; how many files were held
//   releaseGame()  the game server answers its held clients (a fixture game
//       told "connect-wait" goes on); how many
//   holdMod(file), freeMod(file)  downloads of the mod file stop after their
//       first byte until freed (see fake_world_host.cc)
//   hold(service, pattern)  the service's requests whose path the pattern
//       (a RegExp's source) finds itself in are taken and not answered until
//       free(service); holding(service) counts those waiting now
//   stop()
export async function startWorld({ keepConnections = false } = {}) {
  assertPrivateNamespaces();
  const root = mkdtempSync(join(tmpdir(), 'zelvik-e2e-world-'));
  const host = spawn(process.env.ZELVIK_FAKE_WORLD_HOST, keepConnections ? ['--keep-connections'] : [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const exited = once(host, 'exit');
  const lines = createInterface({ input: host.stdout })[Symbol.asyncIterator]();
  const nextLine = () => lines.next().then(({ value, done }) => {
    assert.ok(!done, 'the world host ended');
    return JSON.parse(value);
  });
  // One command at a time: answers come back in the order asked.
  let queue = Promise.resolve();
  const ask = (command) => {
    const answer = queue.then(() => {
      host.stdin.write(JSON.stringify(command) + '\n');
      return nextLine();
    });
    queue = answer.catch(() => {});
    return answer;
  };

  const started = await nextLine();
  const hosts = {};
  const addresses = {};
  const table = ['127.0.0.1 localhost', '::1 localhost'];
  const pairs = [];
  for (const [i, service] of started.services.entries()) {
    const address = `127.0.0.${i + 2}`;
    pairs.push(`${address}=${service.port}`);
    hosts[service.name] = service.hosts;
    addresses[service.name] = address;
    for (const name of service.hosts) table.push(`${address} ${name}`);
  }
  const forwarder = spawn(process.execPath, [join(import.meta.dirname, 'forward_ports.mjs'), ...pairs],
    { stdio: ['pipe', 'pipe', 'inherit'] });
  const forwarderExited = once(forwarder, 'exit');
  const [ready] = await Promise.race([once(createInterface({ input: forwarder.stdout }), 'line'),
    forwarderExited.then(() => ['ended'])]);
  assert.equal(ready, 'ready', 'the port forwarder listens');
  writeFileSync(join(root, 'hosts'), table.join('\n') + '\n');
  writeFileSync(join(root, 'bundle.crt'), readFileSync(bundle, 'utf8') + '\n' + started.ca);
  execFileSync('mount', ['--bind', join(root, 'hosts'), hostTable]);
  execFileSync('mount', ['--bind', join(root, 'bundle.crt'), bundle]);

  const stop = async () => {
    forwarder.stdin.end();
    host.stdin.end();
    await Promise.all([exited, forwarderExited]);
    // Lazily: a process of the test that still has a file open keeps it.
    execFileSync('umount', ['--lazy', hostTable]);
    execFileSync('umount', ['--lazy', bundle]);
    rmSync(root, { recursive: true, force: true });
  };
  return {
    member: started.member,
    twoFactorMember: started.twoFactorMember,
    gameServer: started.gameServer,
    mods: started.mods,
    hosts,
    addresses,
    requestLog: (service) => ask({ op: 'log', service }),
    script: (service, path, body, status = 200) => ask({ op: 'script', service, path, body, status }),
    serveFile: async (service, path, file, { held = false } = {}) =>
      assert.ok((await ask({ op: 'file', service, path, file, held })).ok, file),
    letFiles: async () => (await ask({ op: 'let' })).let,
    releaseGame: async () => (await ask({ op: 'release' })).released,
    holdMod: async (file) => assert.ok((await ask({ op: 'hold-mod', file })).ok, file),
    freeMod: async (file) => assert.ok((await ask({ op: 'free-mod', file })).ok, file),
    hold: async (service, pattern) => assert.ok((await ask({ op: 'hold', service, path: pattern })).ok, service),
    holding: async (service) => (await ask({ op: 'holding', service })).holding,
    free: async (service) => assert.ok((await ask({ op: 'free', service })).ok, service),
    stop,
  };
}

// The page's selectors and checks the whole-program tests share.
export const page = {
  nameField: '.auth-card input[autocomplete="username"]',
  passwordField: '.auth-card input[autocomplete="current-password"]',
  mainScreen: `() => !!document.querySelector('.main-screen')`,
};

// Types the member's login and password into the sign-in card of a window
// from launchInWindow, sends them and waits for the main screen.
export async function signIn(w, member) {
  await w.type(page.nameField, member.login);
  w.key('Tab');
  await w.type(page.passwordField, member.password);
  w.key('Return');
  await w.until(page.mainScreen);
}
