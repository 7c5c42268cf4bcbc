// File-tree figures in the real program: the time from the start of a tree
// rebuild to a folder of 10,000 entries shown, and from the click on a folder
// of 1,000 entries to its rows shown; each beside a 10-entry folder measured
// the same way in the same session. Run under an X server and a session bus
// (bench/run.sh provides both). RUNS sets the number of runs (default 5).
// Beside the wall time seen by the page, the processor time that the
// program's processes spent meanwhile is given, which a loaded machine
// disturbs less.
import { readFileSync } from 'node:fs';
import { mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { launchPenrill } from '../tests/e2e/lib/app.js';
import { children, cpuMs, median } from './process_stats.js';

const RUNS = Number(process.env.RUNS ?? 5);
const BIG = 10000;
const EXPANSION = 1000;
const SMALL = 10;

// A folder of `count` entries, one of them the document `doc.md`; about one in
// ten entries is a folder, the rest are files of several kinds.
async function makeFolder(path, count) {
  await mkdir(path, { recursive: true });
  await writeFile(join(path, 'doc.md'), '# Doc\n');
  const kinds = ['.md', '.txt', '.png', '.markdown'];
  const work = [];
  for (let i = 1; i < count; i += 1) {
    const name = `entry-${String(i).padStart(5, '0')}`;
    if (i % 10 === 0) work.push(mkdir(join(path, name)));
    else work.push(writeFile(join(path, name + kinds[i % kinds.length]), ''));
    if (work.length >= 256) await Promise.all(work.splice(0));
  }
  await Promise.all(work);
}

// Opens `document` by the road a second launch takes and measures from the
// moment the tree empties for its rebuild to the new rows painted.
const REBUILD = `
  const [path] = args;
  const sidebar = document.getElementById('sidebar');
  return await new Promise((resolve) => {
    let start = null;
    const observer = new MutationObserver(() => {
      if (start === null && sidebar.childElementCount === 0) start = performance.now();
      const list = sidebar.firstElementChild;
      if (start === null || !list || list.childElementCount === 0) return;
      observer.disconnect();
      const rows = list.childElementCount;
      requestAnimationFrame(() => setTimeout(() => resolve({ ms: performance.now() - start, rows }), 0));
    });
    observer.observe(sidebar, { childList: true });
    window.__penrillShell.dispatch('open-path', path);
  });`;

// Clicks the folder row `name` and measures until its listed rows are painted.
const EXPAND = `
  const [name] = args;
  const label = [...document.querySelectorAll('#sidebar .tree-dir')]
    .find((span) => span.textContent === '\\u25B8 ' + name);
  const item = label.parentElement;
  return await new Promise((resolve) => {
    let start;
    const observer = new MutationObserver(() => {
      const nested = item.querySelector(':scope > ul');
      if (!nested) return;
      observer.disconnect();
      const rows = nested.childElementCount;
      requestAnimationFrame(() => setTimeout(() => resolve({ ms: performance.now() - start, rows }), 0));
    });
    observer.observe(item, { childList: true });
    start = performance.now();
    label.click();
  });`;

const LIST = `
  const start = performance.now();
  const answer = await window.webkit.messageHandlers.penrill.postMessage({ cmd: 'list_dir', args: { path: args[0] } });
  // JSON text, as the page reads it; an older build (compared against through
  // PENRILL_BINARY) answered with the ready object.
  const entries = typeof answer === 'string' ? JSON.parse(answer) : answer;
  return { ms: performance.now() - start, rows: entries.length };`;

let programPids = [];

async function measure(session, script, arg, rows) {
  const before = cpuMs(programPids);
  const { value, error } = await session.executeAsync(script, arg);
  const cpu = cpuMs(programPids) - before;
  if (error) throw new Error(error);
  if (value.rows !== rows) throw new Error(`expected ${rows} rows, saw ${value.rows}`);
  return { ms: value.ms, cpu };
}

function report(what, runs, baseline, target) {
  const ms = median(runs.map((r) => r.ms));
  const base = median(baseline.map((r) => r.ms));
  const cpu = median(runs.map((r) => r.cpu));
  const baseCpu = median(baseline.map((r) => r.cpu));
  console.log(
    `${what}: median ${ms.toFixed(1)} ms wall, ${cpu} ms processor over ${runs.length} runs ` +
      `(10-entry baseline ${base.toFixed(1)} ms wall, ${baseCpu} ms processor; ` +
      `wall ratio ${(ms / base).toFixed(1)}x; target < ${target} ms)`,
  );
}

const root = await mkdtemp(join(tmpdir(), 'penrill-tree-bench-'));
let app;
try {
  const big = join(root, 'big');
  const small = join(root, 'small');
  const nest = join(root, 'nest');
  await makeFolder(big, BIG);
  await makeFolder(small, SMALL);
  await makeFolder(nest, SMALL);
  for (let i = 0; i < RUNS; i += 1) {
    await makeFolder(join(nest, `a-big-${i}`), EXPANSION);
    await makeFolder(join(nest, `a-small-${i}`), SMALL);
  }

  app = await launchPenrill({ ready: "return !!document.querySelector('#editor .ProseMirror')" });
  const { session } = app;
  programPids = children(app.driver.process.pid);
  const rows = (folder) => session.executeAsync(LIST, folder).then((r) => r.value.rows);
  const bigRows = await rows(big);
  const smallRows = await rows(small);

  // The first tree has nothing to empty; start from a shown small folder.
  await session.executeAsync(
    "window.__penrillShell.dispatch('open-path', args[0]); await new Promise((r) => setTimeout(r, 500));",
    join(small, 'doc.md'),
  );
  await session.waitFor("return !!document.querySelector('#sidebar li')");

  const rebuildBig = [];
  const rebuildSmall = [];
  const listBig = [];
  const listSmall = [];
  for (let i = 0; i < RUNS; i += 1) {
    rebuildBig.push(await measure(session, REBUILD, join(big, 'doc.md'), bigRows));
    rebuildSmall.push(await measure(session, REBUILD, join(small, 'doc.md'), smallRows));
    listBig.push(await measure(session, LIST, big, bigRows));
    listSmall.push(await measure(session, LIST, small, smallRows));
  }

  await measure(session, REBUILD, join(nest, 'doc.md'), await rows(nest));
  const expandBig = [];
  const expandSmall = [];
  for (let i = 0; i < RUNS; i += 1) {
    expandBig.push(await measure(session, EXPAND, `a-big-${i}`, EXPANSION));
    expandSmall.push(await measure(session, EXPAND, `a-small-${i}`, SMALL));
  }

  console.log(`load average at the end: ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')}`);
  report(`tree rebuild, ${bigRows} rows shown`, rebuildBig, rebuildSmall, 200);
  report(`  of which list_dir round trip, ${bigRows} entries`, listBig, listSmall, 200);
  report(`folder expansion, ${EXPANSION} rows shown`, expandBig, expandSmall, 30);
} finally {
  await app?.stop();
  await rm(root, { recursive: true, force: true });
}
