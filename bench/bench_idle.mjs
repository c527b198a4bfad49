// The idle cost of the real launcher where a player leaves it: the main screen
// (signed in, nothing running, the server status poll live), and the window
// hidden while a game runs (the fixture game on the machine's JVM, waiting on
// the role-play server's stand-in; its own process is not counted). Beside
// them the bare WebKitGTK window (shell_reference) in the same X server. The
// figure is the user + system CPU time of the launcher and its web processes
// over 10 s, each measured several times after the window has settled.
//
//   cmake --build build-bench --target bench_shell fake_world_host
//   ZELVIK_LAUNCHER=build-bench/src/zelvik-launcher \
//   ZELVIK_FAKE_WORLD_HOST=build-bench/tests/fake_world_host \
//   ZELVIK_REFERENCE=build-bench/bench/shell_reference \
//     unshare --net --mount --propagation private tests/e2e/in_private_network.sh \
//     xvfb-run -a -s "-screen 0 1280x800x24 -noreset" node bench/bench_idle.mjs [RUNS]
//
// The launcher must be an automation build (the default): a WebDriver session
// signs in and presses play, as the whole-program tests do.
import { readFileSync, readdirSync, readlinkSync, mkdirSync, writeFileSync } from 'node:fs';
import { spawn, execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { launcher, launchInWindow } from '../tests/e2e/harness.mjs';
import { startWorld, signIn } from '../tests/e2e/world.mjs';

const runs = Number(process.argv[2] ?? 3);
const reference = process.env.ZELVIK_REFERENCE;
const pause = (ms) => new Promise((r) => setTimeout(r, ms));
const clockTicks = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }));

function processTable() {
  return readdirSync('/proc').filter((name) => /^\d+$/.test(name)).map((pid) => {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      return { pid, name: stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')')), parent: fields[1],
        cpu: (Number(fields[11]) + Number(fields[12])) * 1000 / clockTicks };
    } catch {
      return null;
    }
  }).filter(Boolean);
}

// The process and everything below it, the game's JVM left out.
function tree(root) {
  const all = processTable();
  const found = all.filter((p) => p.pid === String(root));
  for (let i = 0; i < found.length; i++) found.push(...all.filter((p) => p.parent === found[i].pid));
  return found.filter((p) => p.name !== 'java');
}

// CPU milliseconds of the tree over 10 s.
async function idleCpu(root) {
  const before = new Map(tree(root).map((p) => [p.pid, p.cpu]));
  await pause(10000);
  let sum = 0;
  for (const p of tree(root)) if (before.has(p.pid)) sum += p.cpu - before.get(p.pid);
  return Math.round(sum);
}

function launcherProcess(home) {
  const found = processTable().find(({ pid }) => {
    try {
      return readlinkSync(`/proc/${pid}/exe`).replace(/ \(deleted\)$/, '') === launcher &&
        readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').includes(`HOME=${home}`);
    } catch {
      return false;
    }
  });
  if (!found) throw new Error('the launcher process was not found');
  return found.pid;
}

const cleanups = [];
const t = { after: (fn) => cleanups.push(fn) };
const figures = { reference: [], main: [], hidden: [] };
const world = await startWorld();
try {
  for (let run = 1; run <= runs; run++) {
    if (reference) {
      const shown = spawn(reference, [], { env: { ...process.env }, stdio: 'ignore' });
      await pause(10000);
      figures.reference.push(await idleCpu(shown.pid));
      shown.kill();
    }
    const w = await launchInWindow(t);
    await signIn(w, world.member);
    await w.until(`() => document.querySelector('.hero .online-count')?.textContent`);
    const root = launcherProcess(w.box.env.HOME);
    // Past the caret's rest and the first status answers.
    await pause(12000);
    figures.main.push(await idleCpu(root));

    const profile = join(w.box.env.XDG_DATA_HOME, 'ru.zelvikrp.launcher', 'minecraft', 'profiles', 'zelvik-rp');
    mkdirSync(profile, { recursive: true });
    writeFileSync(join(profile, 'fixture-game.txt'), 'connect-wait\n');
    await w.click('.playbar .play-button');
    await w.until(`() => document.querySelector('.playbar .play-button.in-game')`, 180000);
    await pause(5000);
    const visible = (() => {
      try {
        return execFileSync('xdotool', ['search', '--onlyvisible', '--class', 'zelvik-launcher'],
          { env: w.box.env, encoding: 'utf8' }).trim() !== '';
      } catch {
        return false;
      }
    })();
    const hidden = await idleCpu(root);
    figures.hidden.push(visible ? `${hidden} (window shown)` : hidden);
    await world.releaseGame();
    await pause(2000);
    await w.close();
    while (cleanups.length) await cleanups.pop()();
    console.log(`run ${run}: reference ${figures.reference.at(-1) ?? '-'} ms, main screen ${figures.main.at(-1)} ms, ` +
      `hidden with a game ${figures.hidden.at(-1)} ms (per 10 s)`);
  }
} finally {
  while (cleanups.length) await cleanups.pop()().catch(() => {});
  await world.stop();
}
const list = (values) => values.length ? values.join(' / ') : '-';
console.log(`\nidle CPU per 10 s, launcher and its web processes (goal: main screen <= 20 ms, hidden <= 5 ms)`);
console.log(`  bare WebKitGTK window      ${list(figures.reference)} ms`);
console.log(`  main screen, signed in     ${list(figures.main)} ms`);
console.log(`  hidden while a game runs   ${list(figures.hidden)} ms`);
process.exit(0);
