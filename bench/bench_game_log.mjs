// Memory over a long evening of game output: one million generated game-log
// lines go through the real launcher's output path (reader, launch log,
// "game-log" batches) into its real page, while the page listens to them.
// Prints the total memory of the launcher and its web processes before,
// at the peak and after, and how responsive the page stayed.
//
//   xvfb-run -a -s "-screen 0 1280x800x24" env ZELVIK_LAUNCHER=build/src/automation/zelvik-launcher \
//     node bench/bench_game_log.mjs [LINES] [LINES_PER_SECOND] [listen|quiet]
//
// The launcher must be the tests' build (build/src/automation); the lines are fed
// at a pace the batcher keeps up with (at most 800 lines per 120 ms reach the
// page), so every line reaches the page. "listen" (the default) has the page
// subscribe to "game-log" and count the lines; "quiet" is the product's page,
// which does not follow the game's log.
import { readFileSync, readdirSync, readlinkSync } from 'node:fs';
import { driveLauncher, launcher, launcherProcess, sandbox, CALL, SCREEN_SHOWN } from '../tests/e2e/harness.mjs';

const lines = Number(process.argv[2] ?? 1000000);
const perSecond = Number(process.argv[3] ?? 5000);
const listening = (process.argv[4] ?? 'listen') === 'listen';
const pause = (ms) => new Promise((r) => setTimeout(r, ms));
const mib = (kb) => (kb / 1024).toFixed(1);

// Every process id with its parent's.
function processTable() {
  return readdirSync('/proc').filter((name) => /^\d+$/.test(name)).map((pid) => {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      return { pid, parent: stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1] };
    } catch {
      return null;
    }
  }).filter(Boolean);
}


// The launcher and every process below it.
function processes(root) {
  const all = processTable();
  const found = [root];
  for (let i = 0; i < found.length; i++) found.push(...all.filter((p) => p.parent === found[i]).map((p) => p.pid));
  return found;
}

// PSS, RSS and private memory (USS) in KiB, summed over the launcher and its
// web processes; the private memory of each.
function memory(root) {
  let pss = 0;
  let rss = 0;
  let uss = 0;
  const each = {};
  for (const pid of processes(root)) {
    let rollup;
    try {
      rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    } catch {
      continue; // ended meanwhile
    }
    const field = (name) => Number(rollup.match(new RegExp(`^${name}:\\s+(\\d+)`, 'm'))[1]);
    const own = field('Private_Clean') + field('Private_Dirty');
    pss += field('Pss');
    rss += field('Rss');
    uss += own;
    const name = readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
    each[name] = (each[name] ?? 0) + own;
  }
  return { pss, rss, uss, each };
}

const cleanups = [];
const box = sandbox();
cleanups.push(box.cleanup);
try {
  const { driver } = await driveLauncher({ after: (f) => cleanups.push(f) }, box);
  await driver.runAsync(SCREEN_SHOWN);
  const root = launcherProcess(box.env.HOME);
  // The page counts what reaches it and notes the longest stall of its event loop.
  await driver.runAsync(`const done = arguments[arguments.length - 1];
    window.__lines = 0; window.__batches = 0; window.__stall = 0;
    let last = performance.now();
    setInterval(() => { const now = performance.now(); window.__stall = Math.max(window.__stall, now - last - 100); last = now; }, 100);
    if (!arguments[0]) { done(true); return; }
    window.__ZELVIK__.listen('game-log', (record) => { window.__lines += record.payload.length; window.__batches += 1; }).then(() => done(true));`, [listening]);
  await pause(5000);
  const before = memory(root);
  let peak = before;
  let slowest = 0;
  const started = Date.now();
  const answer = await driver.runAsync(CALL, [`automation:game_output:${lines}:${perSecond}`, {}]);
  if (!('ok' in answer)) throw new Error(`the automation call failed: ${JSON.stringify(answer)}`);
  let seen = 0;
  let lastSeen = -1;
  let lastChange = Date.now();
  for (;;) {
    await pause(2000);
    const asked = Date.now();
    seen = await driver.run('return window.__lines');
    slowest = Math.max(slowest, Date.now() - asked);
    const now = memory(root);
    if (now.rss > peak.rss) peak = now;
    process.stdout.write(`\r${seen} lines in the page, USS ${mib(now.uss)} MiB, RSS ${mib(now.rss)} MiB   `);
    if (seen >= lines) break;
    if (!listening && Date.now() - started > (lines / perSecond) * 1000 + 3000) break;
    if (seen !== lastSeen) {
      lastSeen = seen;
      lastChange = Date.now();
    } else if (listening && Date.now() - lastChange > 20000) {
      break;
    }
  }
  const streamed = (Date.now() - started) / 1000;
  await pause(5000);
  const after = memory(root);
  const stall = await driver.run('return window.__stall');
  const batches = await driver.run('return window.__batches');
  process.stdout.write('\n');
  const parts = (m) => Object.entries(m.each).map(([name, kb]) => `${name} ${mib(kb)}`).join(', ');
  const row = (name, m) =>
    `${name.padEnd(8)} USS ${mib(m.uss).padStart(7)} MiB   PSS ${mib(m.pss).padStart(7)} MiB   RSS ${mib(m.rss).padStart(7)} MiB   (USS: ${parts(m)})`;
  console.log(listening
    ? `game output: ${lines} lines generated at ${perSecond}/s; ${seen} reached the page in ${batches} "game-log" events, ${streamed.toFixed(0)} s`
    : `game output: ${lines} lines generated at ${perSecond}/s, ${streamed.toFixed(0)} s; the page does not listen to "game-log"`);
  console.log(row('before', before));
  console.log(row('peak', peak));
  console.log(row('after', after));
  // Growth by resident memory: PSS and USS also move whenever another process
  // on the machine maps (or stops mapping) the same libraries.
  const growth = (after.rss - before.rss) / 1024;
  console.log(`growth   RSS ${growth.toFixed(1)} MiB (goal: under 20 MiB); USS ${((after.uss - before.uss) / 1024).toFixed(1)} MiB, ` +
    `PSS ${((after.pss - before.pss) / 1024).toFixed(1)} MiB`);
  console.log(`page     longest event-loop stall ${stall.toFixed(0)} ms; slowest WebDriver round trip ${slowest} ms`);
  process.exitCode = growth < 20 && (!listening || seen >= lines) ? 0 : 1;
  await driver.run('window.__ZELVIK__.close(); return true;').catch(() => {});
  await pause(2000);
  try {
    process.kill(Number(root));
  } catch {}
} finally {
  for (const cleanup of cleanups.reverse()) await cleanup();
}
