// Round trips through the command channel in the real program, from the
// page's post to the value in hand: a 10,000-entry list_dir, a 10 MiB
// open_file and a path.dirname operation answering about 1 MiB, each beside a
// small call of the same kind (the ratio to it is given). Run under an X
// server and a session bus (bench/run.sh provides both). RUNS sets the number
// of runs (default 5).
//
// BASELINE_BINARY names an older build whose channel answered with ready
// objects instead of JSON text; it is measured the same way in the same run,
// launched in turn with build/penrill, to give a ratio between the two.
import { readFileSync } from 'node:fs';
import { mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { launchPenrill } from '../tests/e2e/lib/app.js';
import { penrillBinary } from '../tests/e2e/lib/desktop.js';
import { children, cpuMs, median } from './process_stats.js';

const RUNS = Number(process.env.RUNS ?? 5);
const ROUNDS = 2; // launches of each build, alternating
const MiB = 1024 * 1024;

const CALL = `
  const [handler, message, answersText] = args;
  const start = performance.now();
  const answer = await window.webkit.messageHandlers[handler].postMessage(message);
  const value = answersText ? JSON.parse(answer) : answer;
  return { ms: performance.now() - start, size: value.length };`;

const root = await mkdtemp(join(tmpdir(), 'penrill-channel-bench-'));
const big = join(root, 'big');
const small = join(root, 'small');
const longName = 'n'.repeat(MiB);

// The calls measured: [what, handler, message, expected size of the value].
let bigLength = 0; // the 10 MiB text's length in UTF-16 units, as the page counts it

function calls() {
  return [
    ['list_dir, 10,000 entries', 'penrill', { cmd: 'list_dir', args: { path: big } }, 10000],
    ['list_dir, 10 entries', 'penrill', { cmd: 'list_dir', args: { path: small } }, 10],
    ['open_file, 10 MiB', 'penrill', { cmd: 'open_file', args: { path: join(root, 'big.md') } }, bigLength],
    ['open_file, 10 bytes', 'penrill', { cmd: 'open_file', args: { path: join(root, 'small.md') } }, 10],
    ['path.dirname operation, 1 MiB answer', 'penrill_shell',
      { op: 'path.dirname', args: { path: `/${longName}/x.md` } }, MiB + 1],
    ['path.dirname operation, small answer', 'penrill_shell', { op: 'path.dirname', args: { path: '/a/x.md' } }, 2],
  ];
}

async function makeFolder(path, count) {
  await mkdir(path, { recursive: true });
  for (let i = 0; i < count; i += 256) {
    const work = [];
    for (let j = i; j < Math.min(count, i + 256); j += 1) {
      work.push(writeFile(join(path, `entry-${String(j).padStart(5, '0')}.md`), ''));
    }
    await Promise.all(work);
  }
}

// Measures every call RUNS times in one start of `binary`; adds to `results`.
async function measureBuild(binary, answersText, results) {
  const app = await launchPenrill({
    env: { PENRILL_BINARY: binary },
    ready: "return !!document.querySelector('#editor .ProseMirror')",
  });
  try {
    const pids = children(app.driver.process.pid);
    for (const [what, handler, message, size] of calls()) {
      // One call first, so the first run pays no warming up.
      await app.session.executeAsync(CALL, handler, message, answersText);
      for (let i = 0; i < RUNS; i += 1) {
        const before = cpuMs(pids);
        const { value, error } = await app.session.executeAsync(CALL, handler, message, answersText);
        const cpu = cpuMs(pids) - before;
        if (error) throw new Error(`${what}: ${error}`);
        if (value.size !== size) throw new Error(`${what}: expected size ${size}, saw ${value.size}`);
        results[what] ??= [];
        results[what].push({ ms: value.ms, cpu });
      }
    }
  } finally {
    await app.stop();
  }
}

try {
  await makeFolder(big, 10000);
  await makeFolder(small, 10);
  // Mostly ASCII text with some non-ASCII lines, like a real document.
  const line = 'A line of a long document, with *emphasis* and `code`; æøå ✓\n';
  const bytes = Buffer.byteLength(line);
  const lines = line.repeat(Math.floor((10 * MiB) / bytes));
  const text = lines + 'x'.repeat(10 * MiB - Buffer.byteLength(lines));
  bigLength = text.length;
  await writeFile(join(root, 'big.md'), text);
  await writeFile(join(root, 'small.md'), '# Small\n\nx');

  const builds = [['current', penrillBinary, true]];
  if (process.env.BASELINE_BINARY) builds.unshift(['baseline', process.env.BASELINE_BINARY, false]);
  const results = Object.fromEntries(builds.map(([name]) => [name, {}]));
  for (let round = 0; round < ROUNDS; round += 1) {
    for (const [name, binary, answersText] of builds) await measureBuild(binary, answersText, results[name]);
  }

  console.log(`load average at the end: ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')}`);
  const measured = calls();
  for (const [index, [what]] of measured.entries()) {
    const line = [];
    for (const [name] of builds) {
      const runs = results[name][what];
      line.push(
        `${name} ${median(runs.map((r) => r.ms)).toFixed(1)} ms wall, ` +
          `${median(runs.map((r) => r.cpu))} ms processor`,
      );
    }
    if (builds.length === 2) {
      const [base, current] = builds.map(([name]) => median(results[name][what].map((r) => r.ms)));
      line.push(`current/baseline wall ${(current / base).toFixed(2)}`);
    }
    if (index % 2 === 0) {
      const small = measured[index + 1][0];
      const wall = (name, call) => median(results[name][call].map((r) => r.ms));
      line.push(`current/small call wall ${(wall('current', what) / wall('current', small)).toFixed(1)}`);
    }
    console.log(`${what} (median of ${RUNS * ROUNDS}): ${line.join('; ')}`);
  }
} finally {
  await rm(root, { recursive: true, force: true });
}
