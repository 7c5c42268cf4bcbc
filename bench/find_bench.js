// Find and replace in the real program on the 1 MiB notes: typing with the
// find bar open on a query of thousands of matches against typing with it
// closed (by turns in one run, the order swapped every round, so that the
// machine's load falls on both alike), caret moves with the bar open and
// closed, the time from the last key of the query to the complete count,
// replace all of every match, and the memory the open bar takes.
//
// Run under an X server and a session bus (bench/run.sh provides both), e.g.
//   NO_AT_BRIDGE=1 PENRILL_BINARY="$PWD/build/penrill" xvfb-run -a -s "-screen 0 1400x1000x24 -nolisten tcp" \
//     dbus-run-session -- node bench/find_bench.js
// Environment: ROUNDS (rounds of one burst each way, default 6), KEYS (keys
// per burst, default 24), QUERY (default "an", about 8,400 matches).
import { readFileSync } from 'node:fs';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import { launchPenrill } from '../tests/e2e/lib/app.js';
import { editorReady, typeKeys } from '../tests/e2e/lib/page.js';
import { DOCUMENTS } from './large_documents.js';
import { children } from './process_stats.js';
import { percentile, typeTimed } from './typing_latency.js';

const ROUNDS = Number(process.env.ROUNDS ?? 6);
const KEYS = Number(process.env.KEYS ?? 24);
const QUERY = process.env.QUERY ?? 'an';
const LOAD_SECONDS = 180;
const ARROWS = { right: '\uE014', left: '\uE012' };

const ms = (value) => (value === null || value === undefined ? '—' : `${Math.round(value)} ms`);

// Resident memory of the program's processes (everything below the driver).
function rssBytes(pid) {
  let total = 0;
  for (const one of children(pid)) {
    try {
      const match = /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${one}/status`, 'utf8'));
      if (match) total += Number(match[1]) * 1024;
    } catch {
      // ended meanwhile
    }
  }
  return total;
}

// Opens the bar with the toolbar's button and types the query; gives the
// time from the last key's keydown to the complete count, and the count.
async function openWithQuery(session) {
  await (await session.find('#btn-find')).click();
  await session.waitFor("return !document.getElementById('find-bar').hidden && document.activeElement.classList.contains('find-field')");
  await session.execute(`
    const field = document.querySelector('#find-bar .find-field');
    const shown = document.querySelector('#find-bar .find-count');
    field.value = '';
    field.dispatchEvent(new Event('input'));
    window.__findCount = { lastKey: 0, done: 0, text: '' };
    if (!window.__findWatch) {
      window.__findWatch = true;
      field.addEventListener('keydown', () => { window.__findCount.lastKey = performance.now(); window.__findCount.done = 0; }, true);
      new MutationObserver(() => {
        const text = shown.textContent;
        if (/ of \\d+$| found$|^No results$/.test(text)) {
          window.__findCount.done = performance.now();
          window.__findCount.text = text;
        }
      }).observe(shown, { childList: true, characterData: true, subtree: true });
    }`);
  await typeKeys(session, QUERY);
  const counted = await session.waitFor('return window.__findCount.done > window.__findCount.lastKey && window.__findCount', {
    timeout: 30000,
  });
  return { ms: counted.done - counted.lastKey, text: counted.text };
}

async function closeBar(session) {
  await (await session.find('#find-bar .find-close')).click();
  await session.waitFor("return document.getElementById('find-bar').hidden");
}

// Caret moves: for each arrow key, the time from its keydown to the frame
// after the selection changed.
async function moveCaret(session, count) {
  const editor = await session.find('#editor .ProseMirror p');
  await editor.click();
  await session.execute(`
    window.__moves = [];
    if (!window.__moveWatch) {
      window.__moveWatch = true;
      let started = null;
      document.addEventListener('keydown', (event) => {
        if (event.key.startsWith('Arrow')) started = performance.now();
      }, true);
      document.addEventListener('selectionchange', () => {
        if (started === null) return;
        const start = started;
        started = null;
        requestAnimationFrame(() => setTimeout(() => window.__moves.push(performance.now() - start), 0));
      });
    }`);
  for (let i = 0; i < count; i += 1) {
    await session.keys([], i % 2 ? ARROWS.left : ARROWS.right);
    await sleep(90);
  }
  await sleep(500);
  return session.execute('return window.__moves');
}

// Replace all: the time from the click to the frame after it, and what the
// bar then says.
async function replaceAll(session) {
  const field = await session.find('#find-bar .replace-field');
  await session.execute("document.querySelector('#find-bar .find-replace-row').hidden = false");
  await field.click();
  await typeKeys(session, QUERY.toUpperCase());
  return session.executeAsync(`
    const button = document.querySelector('#find-bar .replace-all');
    const start = performance.now();
    button.click();
    await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    const took = (name) => performance.getEntriesByName(name).slice(-1)[0]?.duration ?? null;
    return {
      ms: performance.now() - start,
      text: document.querySelector('#find-bar .find-count').textContent,
      steps: took('penrill:load-replace-all-steps'),
      drawn: took('penrill:load-replace-all-drawn'),
      report: took('penrill:change-report'),
    };`);
}

async function main() {
  const folder = await mkdtemp(join(tmpdir(), 'penrill-bench-find-'));
  const file = join(folder, '1mib.md');
  await writeFile(file, DOCUMENTS['1mib']());
  const app = await launchPenrill({ args: [file], ready: editorReady, env: { XDG_CONFIG_HOME: join(folder, 'config') } });
  const samples = { closed: { page: [], moves: [] }, open: { page: [], moves: [] } };
  const counts = [];
  let memory = null;
  let replaced = null;
  try {
    const { session } = app;
    const pid = app.driver.process.pid;
    await session.waitFor(`return performance.getEntriesByName('penrill:document-loaded').length > 0`, {
      timeout: LOAD_SECONDS * 1000,
      interval: 500,
    });
    await sleep(2000);
    for (let round = 0; round < ROUNDS; round += 1) {
      for (const mode of round % 2 ? ['open', 'closed'] : ['closed', 'open']) {
        let before = null;
        if (mode === 'open') {
          before = rssBytes(pid);
          const counted = await openWithQuery(session);
          counts.push(counted.ms);
          await sleep(1500);
          if (round === 0) memory = { before, after: rssBytes(pid), text: counted.text };
          console.error(`  round ${round + 1}: count "${counted.text}" ${ms(counted.ms)} after the last key`);
        }
        await sleep(1000);
        const burst = await typeTimed(session, { count: KEYS });
        samples[mode].page.push(...burst.page);
        samples[mode].moves.push(...(await moveCaret(session, 12)));
        console.error(`  round ${round + 1} ${mode}: keydown→frame p50 ${ms(percentile(burst.page, 50))}`);
        if (mode === 'open') await closeBar(session);
      }
    }
    await openWithQuery(session);
    await sleep(1000);
    const answer = await replaceAll(session);
    if (answer?.error) throw new Error(`replace all failed: ${answer.error}`);
    replaced = answer.value;
  } finally {
    await app.stop();
    await rm(folder, { recursive: true, force: true });
  }
  const row = (mode) => {
    const s = samples[mode];
    return `${mode.padEnd(7)} ${String(s.page.length).padEnd(5)} ${ms(percentile(s.page, 50))}/${ms(percentile(s.page, 90))}`.padEnd(34) +
      `${ms(percentile(s.moves, 50))}/${ms(percentile(s.moves, 90))}`;
  };
  console.log(`find bar on the 1 MiB notes, query "${QUERY}": ${ROUNDS} rounds of ${KEYS} keys each way`);
  console.log('bar     keys  typing p50/p90 keydown→frame  caret move p50/p90');
  console.log(row('closed'));
  console.log(row('open'));
  console.log(`open/closed typing p50: ${(percentile(samples.open.page, 50) / percentile(samples.closed.page, 50)).toFixed(2)}x`);
  console.log(`count complete after the last query key: p50 ${ms(percentile(counts, 50))}, max ${ms(Math.max(...counts))} (${memory?.text})`);
  console.log(`replace all: ${ms(replaced?.ms)} (${replaced?.text}): making the steps ${ms(replaced?.steps)}, drawing ${ms(replaced?.drawn)}, change report (writing the Markdown) ${ms(replaced?.report)}`);
  if (memory) console.log(`memory of the open bar: ${((memory.after - memory.before) / 1048576).toFixed(1)} MiB (resident, all processes)`);
  console.log(`load average at the end: ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')}`);
}

await main();
