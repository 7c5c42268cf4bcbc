// Large documents in the real program, the page's new editor path (the
// normal build, build/penrill) beside its stock path (build-stock/penrill,
// built by bench/build_stock.sh at the start) in the same run:
//  - exec to first screen and exec to the whole document in the editor, from
//    the page's performance marks (`penrill:first-screen`,
//    `penrill:document-loaded`) against the wall time at spawn; a page
//    without the marks is timed by polling for the document's first and last
//    block instead (marked "~" in the table);
//  - peak resident memory of the program's process tree (penrill and all its
//    descendants), sampled from /proc every SAMPLE_MS;
//  - on the 1 MiB notes: typing latency, key press to the next frame after
//    the editor's DOM changed (from the keydown in the page, and from the key
//    being sent), and the cost of each change report (`penrill:change-report`
//    measures while typing).
// Every start is capped: a process tree above CAP_GIB GiB or a load longer
// than CAP_SECONDS is killed and reported as "> cap".
//
// Run under an X server and a session bus (bench/run.sh provides both), e.g.
//   NO_AT_BRIDGE=1 xvfb-run -a -s "-screen 0 1400x1000x24 -nolisten tcp" \
//     dbus-run-session -- node bench/large_docs_bench.js
// Environment: RUNS (starts per cell, medians; default 3), DOCS (any of
// 128kib,1mib,10mib,mix,list,changelog,deep-list,deep-quote,wide-table,long-line, or
// "hostile" for the last four and 1mib; list, one 1 MiB bullet list,
// changelog, an 845 KB release change log full of HTML, and the hostile ones
// are not run unless named; each hostile one is put beside
// 1mib of the same variant: "/1mib" rows), VARIANTS (new,stock; base: the program at BASE,
// default build-base/penrill, e.g. a build of main), CAP_GIB (6), CAP_SECONDS
// (180), STOCK_HEAVY (runs of the stock 10mib and mix cells: default 1; 0
// skips them), BUILD_STOCK=0 (use build-stock/penrill as it is), TYPING=0
// (no typing), FIRST_ONLY=1 (each start ends at its first screen: no whole
// load, memory or typing figures), KEYS (keys typed per start, default 36), JSON (write the
// figures to this file), TYPED_DOCS (the documents typed in, default 1mib;
// in list, the keys go to the end of the list's first item), VERBOSE=1 (each poll of the load), PROFILE=1 (the
// page's marks and measures and the memory curve of each load, and a table of
// the start's phases: exec→page, page→scripts run, scripts run→first screen,
// and the processor time the page's thread took from page to first screen,
// which a busy machine sways far less than the wall times).
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import { Driver } from '../tests/e2e/lib/webdriver.js';
import { repoRoot } from '../tests/e2e/lib/desktop.js';
import { waitForInstance } from '../tests/e2e/lib/instances.js';
import { DOCUMENTS, END_MARKER, HOSTILE, START_MARKER } from './large_documents.js';
import { percentile, typeTimed } from './typing_latency.js';

const env = process.env;
const RUNS = Number(env.RUNS ?? 3);
const STOCK_HEAVY = Number(env.STOCK_HEAVY ?? 1);
const CAP_BYTES = Number(env.CAP_GIB ?? 6) * 2 ** 30;
const CAP_SECONDS = Number(env.CAP_SECONDS ?? 180);
const SAMPLE_MS = 50;
const POLL_MS = 400;
const MARKS_WAIT_MS = 20000;
const SETTLE_MS = 2000; // memory is still sampled this long after the load
const TYPING = env.TYPING !== '0' && !env.FIRST_ONLY;
const KEYS = Number(env.KEYS ?? 36);
const DOC_NAMES = (env.DOCS ?? '128kib,1mib,mix,10mib')
  .split(',')
  .flatMap((name) => (name === 'hostile' ? ['1mib', ...HOSTILE] : [name]))
  .filter(Boolean);
const VARIANT_NAMES = (env.VARIANTS ?? 'stock,new').split(',').filter(Boolean);
const VARIANTS = {
  new: join(repoRoot, 'build', 'penrill'),
  stock: join(repoRoot, 'build-stock', 'penrill'),
  // Another build to compare with in the same run (e.g. one of main).
  base: env.BASE ?? join(repoRoot, 'build-base', 'penrill'),
};
const HEAVY = new Set(['10mib', 'mix']);
const TYPED_DOCS = new Set((env.TYPED_DOCS ?? '1mib').split(','));

// ---------------------------------------------------------------------------
// Processes: every start runs in a process group of its own; all of them are
// ended when the script ends, also on errors and interrupts.

const groups = new Set();

function childrenOf(pid) {
  const found = [];
  try {
    for (const task of readdirSync(`/proc/${pid}/task`)) {
      const text = readFileSync(`/proc/${pid}/task/${task}/children`, 'utf8').trim();
      if (text) found.push(...text.split(/\s+/).map(Number));
    }
  } catch {
    // the process has ended
  }
  return found;
}

function treeOf(pid) {
  const all = [];
  const queue = [pid];
  while (queue.length) {
    const next = queue.shift();
    all.push(next);
    queue.push(...childrenOf(next));
  }
  return all;
}

function rssBytes(pid) {
  try {
    const match = /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
    return match ? Number(match[1]) * 1024 : 0;
  } catch {
    return 0;
  }
}

function killGroup(group) {
  // Descendants that left the group (a sandboxed web process) go by pid.
  for (const pid of treeOf(group)) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      // already gone
    }
  }
  try {
    process.kill(-group, 'SIGKILL');
  } catch {
    // already gone
  }
  groups.delete(group);
}

function killAll() {
  for (const group of [...groups]) killGroup(group);
}

process.on('exit', killAll);
for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
  process.on(signal, () => {
    killAll();
    process.exit(130);
  });
}

// ---------------------------------------------------------------------------
// One start of one variant on one document.

class CapReached extends Error {}

async function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Starts WebKitWebDriver in a process group of its own (penrill, which it
// starts, and penrill's own processes join that group) and waits until it
// answers.
async function startDriver(scratch) {
  const port = await freePort();
  const child = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
    detached: true,
    stdio: ['ignore', 'ignore', 'ignore'],
    env: { ...process.env, XDG_STATE_HOME: join(scratch, 'state') },
  });
  groups.add(child.pid);
  const base = `http://127.0.0.1:${port}`;
  for (let attempt = 0; attempt < 100; attempt += 1) {
    try {
      if ((await fetch(`${base}/status`)).ok) return new Driver(child, base);
    } catch {
      // not listening yet
    }
    await sleep(100);
  }
  killGroup(child.pid);
  throw new Error('WebKitWebDriver did not start');
}

// The page's view of the load: the penrill marks so far (epoch ms), whether
// the document's first and last blocks are in the editor, how many blocks it
// holds, and the time (epoch ms). Light, so that polling takes little from
// the load.
const LOAD_STATE = `
  const [startText, endText] = arguments;
  const at = (name) => performance.getEntriesByName(name).map((entry) => performance.timeOrigin + entry.startTime);
  const editor = document.querySelector('#editor .ProseMirror');
  const near = (block, step, text) => {
    for (let n = 0; block && n < 3; n += 1, block = block[step]) {
      if ((block.textContent ?? '').includes(text)) return true;
    }
    return false;
  };
  return {
    now: performance.timeOrigin + performance.now(),
    first: near(editor?.firstElementChild, 'nextElementSibling', startText),
    last: near(editor?.lastElementChild, 'previousElementSibling', endText),
    // A long document's far blocks are placeholders without their text:
    // its end is known from the page's marks only.
    placeholders: !!editor?.lastElementChild?.hasAttribute('data-penrill-placeholder'),
    blocks: editor ? editor.childElementCount : 0,
    firstScreen: at('penrill:first-screen'),
    loaded: at('penrill:document-loaded'),
  };`;

// The marks of the last load: its first screen and its end, once the last
// first-screen mark has a document-loaded mark after it.
function marksOfLastLoad(state) {
  const first = state.firstScreen.at(-1);
  const loaded = state.loaded.at(-1);
  if (first === undefined || loaded === undefined || loaded < first) return null;
  return { first, loaded };
}

// Types KEYS letters like a person (typing_latency.js).
function type(session, inList) {
  return typeTimed(session, { count: KEYS, inList });
}

// PROFILE=1: the gaps between frames from the start of the session on, to
// see how long the page is held at a time while it loads.
const RECORD_FRAMES = `
  window.__frames = [];
  const frame = (at) => {
    window.__frames.push(at);
    if (window.__frames.length < 100000) requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);`;

// PROFILE=1: every mark and measure the page holds after the load (penrill's
// own and any others), ms from exec, and the memory of the process tree
// along the way, to see where a load spends its time.
async function printProfile(session, exec, rssCurve, progress) {
  const entries = await session.execute(`
    return performance.getEntries()
      .filter((entry) => entry.entryType === 'mark' || entry.entryType === 'measure')
      .map((entry) => ({ name: entry.name, type: entry.entryType,
        at: performance.timeOrigin + entry.startTime, duration: entry.duration }));`);
  const lines = entries
    .sort((a, b) => a.at - b.at)
    .map((e) => `    ${(e.at - exec).toFixed(0).padStart(7)} ms  ${e.type.padEnd(7)} ${e.name}` +
      (e.type === 'measure' ? `  ${e.duration.toFixed(1)} ms` : ''));
  console.error(lines.join('\n'));
  // The page's own load (ms from exec), to see what precedes the editor.
  const loading = await session.execute(`
    const [nav] = performance.getEntriesByType('navigation');
    const steps = nav ? ['fetchStart', 'responseEnd', 'domInteractive', 'domContentLoadedEventEnd', 'loadEventEnd']
      .map((key) => ({ name: key, at: performance.timeOrigin + nav[key] })) : [];
    return { origin: performance.timeOrigin, steps };`);
  console.error(`    page time origin ${(loading.origin - exec).toFixed(0)} ms from exec`);
  const loaded = loading.steps.find((step) => step.name === 'domContentLoadedEventEnd');
  const first = entries.filter((e) => e.name === 'penrill:first-screen').at(-1);
  let phases = null;
  if (loaded && first) {
    phases = { execToPage: loading.origin - exec, pageToScripts: loaded.at - loading.origin, scriptsToFirst: first.at - loaded.at };
    console.error(`    start phases: exec→page ${phases.execToPage.toFixed(0)} ms, page→scripts run ` +
      `${phases.pageToScripts.toFixed(0)} ms, scripts run→first screen ${phases.scriptsToFirst.toFixed(0)} ms`);
  }
  for (const step of loading.steps) console.error(`    ${(step.at - exec).toFixed(0).padStart(7)} ms  page    ${step.name}`);
  // Each measure's total, count and largest, the load's phases among them.
  const totals = new Map();
  for (const e of entries.filter((entry) => entry.type === 'measure')) {
    const total = totals.get(e.name) ?? { sum: 0, count: 0, max: 0 };
    total.sum += e.duration;
    total.count += 1;
    total.max = Math.max(total.max, e.duration);
    totals.set(e.name, total);
  }
  for (const [name, total] of [...totals].sort((a, b) => b[1].sum - a[1].sum)) {
    console.error(`    total ${name}: ${total.sum.toFixed(0)} ms in ${total.count}, largest ${total.max.toFixed(0)} ms`);
  }
  const frames = await session.execute('return window.__frames ?? []');
  const gaps = frames.slice(1).map((at, i) => at - frames[i]);
  if (gaps.length) {
    console.error(`    frames during the load: ${frames.length}, gaps p50 ${percentile(gaps, 50).toFixed(0)} ms, ` +
      `p90 ${percentile(gaps, 90).toFixed(0)} ms, max ${Math.max(...gaps).toFixed(0)} ms, ` +
      `gaps over 100 ms: ${gaps.filter((g) => g > 100).length} (${(gaps.filter((g) => g > 100).reduce((a, b) => a + b, 0) / 1000).toFixed(1)} s)`);
  }
  printCurves(exec, rssCurve, progress);
  return phases;
}

// About twenty points of each curve: memory of the process tree (MiB) and
// blocks in the editor, against seconds from exec.
function printCurves(exec, rssCurve, progress) {
  const thin = (points, show) => {
    const step = Math.max(1, Math.floor(points.length / 20));
    return points.filter((_, i) => i % step === 0 || i === points.length - 1)
      .map(([at, value]) => `${((at - exec) / 1000).toFixed(1)}s:${show(value)}`).join(' ');
  };
  console.error(`    memory (s from exec: MiB) ${thin(rssCurve, (rss) => Math.round(rss / 2 ** 20))}`);
  console.error(`    blocks in the editor (s from exec: blocks) ${thin(progress, (n) => n)}`);
}

// Samples, every few ms, the processor time (from /proc's schedstat, in ns)
// of the main thread of the web process under `group`; `between(from, to)`
// gives the ms it ran between two wall times (interpolated between samples),
// null when it was not sampled over the whole span.
const CPU_SAMPLE_MS = 4;
function sampleMainThread(group) {
  const samples = [];
  let pid = null;
  const timer = setInterval(() => {
    if (pid === null) {
      pid = treeOf(group).find((one) => {
        try {
          return readFileSync(`/proc/${one}/comm`, 'utf8').startsWith('WebKitWebProces');
        } catch {
          return false;
        }
      }) ?? null;
      if (pid === null) return;
    }
    try {
      const ns = Number(readFileSync(`/proc/${pid}/task/${pid}/schedstat`, 'utf8').split(' ')[0]);
      samples.push([Date.now(), ns / 1e6]);
    } catch {
      // the process has ended
    }
  }, CPU_SAMPLE_MS);
  const at = (time) => {
    const next = samples.findIndex(([when]) => when >= time);
    if (next <= 0) return null;
    const [t0, c0] = samples[next - 1];
    const [t1, c1] = samples[next];
    return t1 === t0 ? c1 : c0 + ((c1 - c0) * (time - t0)) / (t1 - t0);
  };
  return {
    stop: () => clearInterval(timer),
    between(from, to) {
      const start = at(from);
      const end = at(to);
      return start === null || end === null ? null : end - start;
    },
  };
}

async function measureStart(binary, file, typed) {
  await waitForInstance(false);
  const scratch = await mkdtemp(join(tmpdir(), 'penrill-bench-large-'));
  const driver = await startDriver(scratch);
  const group = driver.process.pid;
  let peak = 0;
  const rssCurve = [];
  let capped = null;
  let settleUntil = Infinity;
  const spawned = Date.now();
  const deadline = spawned + CAP_SECONDS * 1000;
  const sampler = setInterval(() => {
    if (Date.now() > settleUntil) return;
    const tree = treeOf(group).filter((pid) => pid !== group);
    const rss = tree.reduce((sum, pid) => sum + rssBytes(pid), 0);
    peak = Math.max(peak, rss);
    if (env.PROFILE) rssCurve.push([Date.now(), rss]);
    if (rss > CAP_BYTES) capped = 'memory';
    else if (Date.now() > deadline && settleUntil === Infinity) capped = 'time';
    if (capped) killGroup(group);
  }, SAMPLE_MS);
  const check = () => {
    if (capped) throw new CapReached(capped);
  };
  // PROFILE: the processor time of the web process's main thread, where the
  // page runs, so that the page's own part of the start can be told apart
  // from the time it waited for the processor on a busy machine.
  const pageCpu = env.PROFILE ? sampleMainThread(group) : null;
  const started = Date.now();
  const exec = started;
  let firstSeen = null;
  let firstMark = null;
  const progress = [];
  try {
    let session;
    try {
      session = await driver.newSession(binary, [file]);
    } catch (error) {
      check();
      throw error;
    }
    // A long load keeps the page busy: scripts wait for it up to the cap.
    await session.request('POST', '/timeouts', { script: (CAP_SECONDS + 60) * 1000 });
    if (env.VERBOSE) console.error(`    session after ${Date.now() - exec} ms`);
    if (env.PROFILE) await session.execute(RECORD_FRAMES);
    let state;
    let marks = null;
    let lastSeen = null;
    for (;;) {
      check();
      try {
        state = await session.execute(LOAD_STATE, START_MARKER, END_MARKER);
      } catch (error) {
        check();
        throw error;
      }
      if (env.VERBOSE) console.error(`    poll at ${Date.now() - exec} ms: ${JSON.stringify({ ...state, now: state.now - exec })}`);
      progress.push([state.now, state.blocks]);
      if (state.first && firstSeen === null) firstSeen = state.now;
      // Marks from before the document's first block is shown belong to
      // the empty document the page starts with.
      if (state.first) firstMark = state.firstScreen.at(-1) ?? firstMark;
      // FIRST_ONLY: the start ends with its first screen.
      if (env.FIRST_ONLY && state.first && state.firstScreen.length) {
        marks = { first: state.firstScreen.at(-1), loaded: null };
        break;
      }
      if (state.placeholders && !state.last) {
        marks = marksOfLastLoad(state);
        if (marks) break;
      } else if (state.last) {
        marks = marksOfLastLoad(state);
        // The marks follow the last block by a frame, which a page busy with
        // a long document may paint seconds later; a page without them is
        // timed by what was seen.
        lastSeen ??= state.now;
        if (marks || state.now - lastSeen > MARKS_WAIT_MS) break;
      }
      await sleep(POLL_MS);
    }
    const result = marks
      ? { source: 'marks', firstScreen: marks.first - exec, loaded: marks.loaded === null ? null : marks.loaded - exec }
      : { source: 'observed', firstScreen: firstSeen - exec, loaded: lastSeen - exec };
    if (env.PROFILE) result.phases = await printProfile(session, exec, rssCurve, progress);
    if (result.phases && pageCpu) {
      const origin = exec + result.phases.execToPage;
      result.phases.pageCpu = pageCpu.between(origin, exec + result.firstScreen);
      if (result.phases.pageCpu !== null) console.error(`    page→first screen: ${result.phases.pageCpu.toFixed(0)} ms on the processor`);
    }
    if (!env.FIRST_ONLY) {
      settleUntil = Date.now() + SETTLE_MS;
      await sleep(SETTLE_MS + SAMPLE_MS);
    }
    check();
    result.peakRss = peak;
    if (typed) result.typing = await type(session, /\/list\.md$/.test(file));
    return result;
  } catch (error) {
    if (!(error instanceof CapReached || capped)) throw error;
    // A capped load still tells when its first screen came.
    const first = firstMark ?? firstSeen;
    if (env.PROFILE) printCurves(exec, rssCurve, progress);
    return { capped: capped ?? error.message, peakRss: peak, firstScreen: first === null ? null : first - exec, at: Date.now() - spawned };
  } finally {
    clearInterval(sampler);
    pageCpu?.stop();
    killGroup(group);
    await rm(scratch, { recursive: true, force: true });
  }
}

// ---------------------------------------------------------------------------
// Figures.

function median(values) {
  if (values.length === 0) return null;
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

function summarise(starts) {
  const done = starts.filter((s) => !s.capped);
  const capped = starts.find((s) => s.capped);
  const typing = done.filter((s) => s.typing).map((s) => s.typing);
  const all = (key) => typing.flatMap((t) => t[key]);
  return {
    runs: starts.length,
    capped: capped ? capped.capped : null,
    source: done[0]?.source ?? null,
    firstScreen: median((done.length ? done : starts).map((s) => s.firstScreen).filter((v) => v !== null && v !== undefined)),
    loaded: median(done.map((s) => s.loaded).filter((v) => v !== null)),
    peakRss: done.length ? median(done.map((s) => s.peakRss)) : Math.max(...starts.map((s) => s.peakRss)),
    // PROFILE: each start phase's median on its own.
    phases: phaseMedians(done.map((s) => s.phases).filter(Boolean)),
    typing: typing.length
      ? {
          keys: all('page').length,
          missing: typing.reduce((sum, t) => sum + t.missing, 0),
          pageP50: percentile(all('page'), 50),
          pageP90: percentile(all('page'), 90),
          sentP50: percentile(all('sent'), 50),
          sentP90: percentile(all('sent'), 90),
          reports: all('reports').length,
          reportP50: percentile(all('reports'), 50),
          reportP90: percentile(all('reports'), 90),
        }
      : null,
  };
}

const PHASES = ['execToPage', 'pageToScripts', 'scriptsToFirst', 'pageCpu'];

function phaseMedians(phases) {
  if (phases.length === 0) return null;
  return Object.fromEntries(PHASES.map((key) => [key, median(phases.map((p) => p[key]).filter((v) => v !== null && v !== undefined))]));
}

const ms = (value) => (value === null || value === undefined ? '—' : `${Math.round(value)} ms`);
const mib = (bytes) => `${Math.round(bytes / 2 ** 20)} MiB`;
const pair = (a, b) => (a === null ? '—' : `${Math.round(a)}/${Math.round(b)} ms`);

function row(doc, variant, s) {
  const cap = s.capped === 'memory' ? `> ${CAP_BYTES / 2 ** 30} GiB` : `> ${CAP_SECONDS} s`;
  const mark = s.source === 'observed' ? '~' : '';
  const cells = [doc, variant, String(s.runs)];
  if (s.capped && s.loaded === null) {
    cells.push(s.firstScreen === null ? cap : ms(s.firstScreen), cap, s.capped === 'memory' ? cap : `${mib(s.peakRss)}+`);
  }
  else cells.push(mark + ms(s.firstScreen), mark + ms(s.loaded), mib(s.peakRss));
  const t = s.typing;
  cells.push(t ? pair(t.pageP50, t.pageP90) : '', t ? pair(t.sentP50, t.sentP90) : '', t ? pair(t.reportP50, t.reportP90) : '');
  return cells;
}

// new/stock of one figure. A capped cell stands for at least its cap, so a
// ratio against a capped stock cell is an upper bound ("<"), one of a capped
// new cell a lower bound (">").
function ratio(n, s, key) {
  const value = (cell) => {
    if (cell[key] !== null && cell[key] !== undefined) return { v: cell[key], bound: false };
    if (cell.capped === 'time' && key !== 'peakRss') return { v: CAP_SECONDS * 1000, bound: true };
    if (cell.capped === 'memory' && key === 'peakRss') return { v: CAP_BYTES, bound: true };
    return null;
  };
  const a = value(n);
  const b = value(s);
  if (!a || !b || (a.bound && b.bound) || b.v === 0) return '—';
  return `${b.bound ? '< ' : a.bound ? '> ' : ''}${(a.v / b.v).toFixed(2)}x`;
}

function typingRatio(n, s, key) {
  if (!n.typing || !s.typing) return '';
  return ratio(n.typing, s.typing, key);
}

function printTable(rows) {
  const widths = rows[0].map((_, c) => Math.max(...rows.map((r) => r[c].length)));
  for (const r of rows) console.log(r.map((cell, c) => cell.padEnd(widths[c])).join('  ').trimEnd());
}

// ---------------------------------------------------------------------------

async function main() {
  if (VARIANT_NAMES.includes('stock') && env.BUILD_STOCK !== '0') {
    const built = spawnSync('bash', [join(repoRoot, 'bench', 'build_stock.sh')], { stdio: ['ignore', 2, 2] });
    if (built.status !== 0) throw new Error('building the stock variant failed');
  }
  for (const name of VARIANT_NAMES) {
    if (!VARIANTS[name]) throw new Error(`unknown variant ${name}`);
    if (!existsSync(VARIANTS[name])) throw new Error(`${VARIANTS[name]} is missing`);
  }
  for (const name of DOC_NAMES) if (!DOCUMENTS[name]) throw new Error(`unknown document ${name}`);

  const folder = await mkdtemp(join(tmpdir(), 'penrill-bench-docs-'));
  const figures = {};
  try {
    const load = readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
    console.log(`large documents: runs per cell ${RUNS} (medians); stock 10mib and mix: ` +
      `${STOCK_HEAVY === 0 ? 'skipped (STOCK_HEAVY=0)' : `${STOCK_HEAVY} run(s)`}; ` +
      `caps ${CAP_BYTES / 2 ** 30} GiB, ${CAP_SECONDS} s; load average ${load}`);
    for (const doc of DOC_NAMES) {
      const file = join(folder, `${doc}.md`);
      await writeFile(file, DOCUMENTS[doc]());
      figures[doc] = {};
      // The variants take turns run by run, so that a change in the
      // machine's load falls on all of them alike.
      const runsOf = (variant) => (variant === 'stock' && HEAVY.has(doc) ? Math.min(RUNS, STOCK_HEAVY) : RUNS);
      const starts = Object.fromEntries(VARIANT_NAMES.map((variant) => [variant, []]));
      for (let run = 0; run < RUNS; run += 1) {
        for (const variant of VARIANT_NAMES) {
          // A capped cell is not run again.
          if (run >= runsOf(variant) || starts[variant].some((start) => start.capped)) continue;
          const start = await measureStart(VARIANTS[variant], file, TYPING && TYPED_DOCS.has(doc));
          starts[variant].push(start);
          console.error(`  ${doc} ${variant} run ${run + 1}: ${JSON.stringify({ ...start, typing: undefined })}`);
        }
      }
      for (const variant of VARIANT_NAMES) {
        if (starts[variant].length) figures[doc][variant] = summarise(starts[variant]);
      }
    }
  } finally {
    await rm(folder, { recursive: true, force: true });
  }

  const rows = [['document', 'variant', 'runs', 'first screen', 'whole loaded', 'peak RSS',
    'typing p50/p90 (keydown→frame)', '(sent→frame)', 'change report p50/p90']];
  for (const doc of DOC_NAMES) {
    for (const variant of VARIANT_NAMES) if (figures[doc][variant]) rows.push(row(doc, variant, figures[doc][variant]));
    const n = figures[doc].new;
    for (const other of ['stock', 'base']) {
      const s = figures[doc][other];
      if (!n || !s) continue;
      rows.push([doc, `new/${other}`, '', ratio(n, s, 'firstScreen'), ratio(n, s, 'loaded'), ratio(n, s, 'peakRss'),
        typingRatio(n, s, 'pageP50'), typingRatio(n, s, 'sentP50'), typingRatio(n, s, 'reportP50')]);
    }
    // A hostile file against the 1 MiB notes, by the same variant.
    if (HOSTILE.includes(doc) && figures['1mib']) {
      for (const variant of VARIANT_NAMES) {
        const h = figures[doc][variant];
        const notes = figures['1mib'][variant];
        if (h && notes) rows.push([`${doc}/1mib`, variant, '', ratio(h, notes, 'firstScreen'), ratio(h, notes, 'loaded'), ratio(h, notes, 'peakRss'), '', '', '']);
      }
    }
  }
  console.log('');
  printTable(rows);
  // PROFILE: the start in its phases, so that the page's own part can be
  // compared apart from the process start, which the machine's load sways most.
  const phaseRows = [['document', 'variant', 'exec→page', 'page→scripts run', 'scripts run→first screen', 'page→first screen on the processor']];
  for (const doc of DOC_NAMES) {
    for (const variant of VARIANT_NAMES) {
      const p = figures[doc][variant]?.phases;
      if (p) phaseRows.push([doc, variant, ...PHASES.map((key) => ms(p[key]))]);
    }
    const n = figures[doc].new?.phases;
    for (const other of ['stock', 'base']) {
      const s = figures[doc][other]?.phases;
      if (n && s) phaseRows.push([doc, `new/${other}`, ...PHASES.map((key) => (n[key] && s[key] ? `${(n[key] / s[key]).toFixed(2)}x` : '—'))]);
    }
  }
  if (phaseRows.length > 1) {
    console.log('');
    printTable(phaseRows);
  }
  console.log('~ : the page had no penrill marks; timed by polling for the first and last block.');
  console.log('new/stock, new/base: ratios of the medians (typing and reports: of the p50s); "<" or ">" where a cell was capped.');
  if (env.JSON) await writeFile(env.JSON, JSON.stringify({ caps: { bytes: CAP_BYTES, seconds: CAP_SECONDS }, figures }, null, 2));
}

await main();
