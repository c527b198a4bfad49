// The idle cost of the real launcher where a player leaves it: the main screen
// (signed in, nothing running, the server status poll live), and the window
// hidden while a game runs (the fixture game on the machine's JVM, waiting on
// the role-play server's stand-in; its own process is not counted). Beside
// them the bare WebKitGTK window (shell_reference) in the same X server. The
// figure is the CPU time of the launcher and its web processes (every thread,
// as the scheduler counts it) per 10 s, measured after the window has settled:
// each state is watched for WINDOWS windows of 10 s in a row (default 6: the
// launcher's slowest periodic work, the desktop proxy look, comes once a
// minute), and the mean and the largest window are printed.
//
//   cmake --build build-bench --target zelvik-launcher-automation shell_reference fake_world_host
//   ZELVIK_LAUNCHER=$PWD/build-bench/src/automation/zelvik-launcher \
//   ZELVIK_FAKE_WORLD_HOST=build-bench/tests/fake_world_host \
//   ZELVIK_REFERENCE=build-bench/bench/shell_reference \
//     unshare --net --mount --propagation private tests/e2e/in_private_network.sh \
//     xvfb-run -a -s "-screen 0 1280x800x24 -noreset" node bench/bench_idle.mjs [RUNS] [WINDOWS]
//
// ZELVIK_LAUNCHER is an absolute path: the launcher's process is found by it.
// The launcher is the tests' copy that takes --automation: a WebDriver session
// signs in and presses play, as the whole-program tests do.
import { readFileSync, readdirSync, readlinkSync, mkdirSync, writeFileSync } from 'node:fs';
import { spawn, execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { launcher, launcherProcess, launchInWindow } from '../tests/e2e/harness.mjs';
import { startWorld, signIn } from '../tests/e2e/world.mjs';

const runs = Number(process.argv[2] ?? 3);
const windows = Number(process.argv[3] ?? 6);
const reference = process.env.ZELVIK_REFERENCE;
const pause = (ms) => new Promise((r) => setTimeout(r, ms));

// The CPU time of each thread of a process in milliseconds, by thread, from
// the scheduler's nanosecond counts (the tick counts of stat are 10 ms coarse).
function threadsOf(pid) {
  const threads = new Map();
  for (const task of readdirSync(`/proc/${pid}/task`)) {
    try {
      threads.set(task, Number(readFileSync(`/proc/${pid}/task/${task}/schedstat`, 'utf8').split(' ')[0]) / 1e6);
    } catch {
      // the thread ended meanwhile
    }
  }
  return threads;
}

function processTable() {
  return readdirSync('/proc').filter((name) => /^\d+$/.test(name)).map((pid) => {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      return { pid, name: stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')')), parent: fields[1], threads: threadsOf(pid) };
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

function threadName(pid, tid) {
  try {
    return readFileSync(`/proc/${pid}/task/${tid}/comm`, 'utf8').trim();
  } catch {
    return '?';
  }
}

// CPU milliseconds of the tree over 10 s; each process's and each busy thread's share is
// noted in `parts`.
const parts = [];
// A thread that starts after the first look counts whole; one that starts
// and ends between the two looks is missed.
async function idleCpu(root) {
  const before = new Map(tree(root).map((p) => [p.pid, p.threads]));
  await pause(10000);
  let sum = 0;
  const each = {};
  for (const p of tree(root)) {
    if (!before.has(p.pid)) continue;
    let spent = 0;
    for (const [tid, ms] of p.threads) {
      const thread = ms - (before.get(p.pid).get(tid) ?? 0);
      spent += thread;
      // Threads that spent something are named beside their process.
      if (thread >= 0.3) {
        const name = `${p.name}/${threadName(p.pid, tid)}`;
        each[name] = Math.round(((each[name] ?? 0) + thread) * 10) / 10;
      }
    }
    sum += spent;
    each[p.name] = Math.round((each[p.name] ?? 0) + spent);
  }
  parts.push(JSON.stringify(each));
  return Math.round(sum);
}

// `windows` windows of 10 s in a row: each one's figure, their mean and the largest.
// Its threads' shares are noted once, summed over the windows.
async function idleSeries(root) {
  const each = [];
  const first = parts.length;
  for (let i = 0; i < windows; i++) each.push(await idleCpu(root));
  const summed = {};
  for (const window of parts.splice(first).map((text) => JSON.parse(text))) {
    for (const [name, ms] of Object.entries(window)) summed[name] = Math.round(((summed[name] ?? 0) + ms) * 10) / 10;
  }
  parts.push(`${windows} windows: ${JSON.stringify(summed)}`);
  const mean = each.reduce((a, b) => a + b, 0) / each.length;
  return `mean ${mean.toFixed(1)}, max ${Math.max(...each)} [${each.join(' ')}]`;
}

const cleanups = [];
const t = { after: (fn) => cleanups.push(fn) };
const figures = { reference: [], main: [], justHidden: [], hidden: [] };
// The account server keeps connections open as a real one does: the heartbeat
// the launcher sends it every 10 s while a game runs reuses its connection.
const world = await startWorld({ keepConnections: true });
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
    figures.main.push(await idleSeries(root));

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
    // WebKit's own work for a page that was just hidden comes in the first
    // 25 s: the window's backing store is dropped after 10 s (a garbage
    // collection follows), and the hidden web process is first asked whether
    // it still answers after 20 s (again after 60, 140, 300 s…, about 2 ms
    // each). The first 10 s measured hold part of it; the window at rest is
    // measured from 30 s after the hiding on.
    const justHidden = await idleCpu(root);
    await pause(15000);
    const hidden = await idleSeries(root);
    figures.justHidden.push(visible ? `${justHidden} (window shown)` : justHidden);
    figures.hidden.push(visible ? `${hidden} (window shown)` : hidden);
    await world.releaseGame();
    await pause(2000);
    await w.close();
    while (cleanups.length) await cleanups.pop()();
    console.log(`run ${run}: reference ${figures.reference.at(-1) ?? '-'} ms, main screen ${figures.main.at(-1)} ms, ` +
      `hidden with a game ${figures.justHidden.at(-1)} ms, then ${figures.hidden.at(-1)} ms (per 10 s); ` +
      `by process and thread: ${parts.splice(0).join(', ')}`);
  }
} finally {
  while (cleanups.length) {
    try {
      await cleanups.pop()();
    } catch {
      // the run's own failure is the one to see
    }
  }
  await world.stop();
}
const list = (values) => values.length ? values.join(' / ') : '-';
const lines = (values) => values.length ? values.join('\n' + ' '.repeat(29)) : '-';
console.log(`\nidle CPU per 10 s, launcher and its web processes (goal: main screen <= 20 ms, hidden <= 5 ms)`);
console.log(`  bare WebKitGTK window      ${list(figures.reference)} ms`);
console.log(`  main screen, signed in     ${lines(figures.main)} ms`);
console.log(`  hidden while a game runs   ${lines(figures.hidden)} ms`);
console.log(`    (from 30 s after hiding on; 5-15 s after: ${list(figures.justHidden)} ms)`);
process.exit(0);
