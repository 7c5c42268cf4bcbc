// Whole-program figures for the recovery copies and the file watch, each
// against a baseline measured in the same run:
//  - typing latency on a 1 MiB document (key press to the next painted
//    frame, in the page) with recovery copies on, against the same program
//    with them switched off, blocks of each taking turns;
//  - the time from another program writing the open small file to the
//    reloaded text on screen, against opening a changed file by the page's
//    ordinary road (a path handed over by a second launch).
// Run under an X server and a session bus (bench/run.sh provides both).
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import { launchPenrill } from '../tests/e2e/lib/app.js';

const EDITOR = '#editor .ProseMirror';
const BLOCKS = Number(process.env.BLOCKS ?? 4); // blocks per mode
const BURSTS = Number(process.env.BURSTS ?? 4); // bursts of typing per block
const KEYS_PER_BURST = 8;
const RELOADS = Number(process.env.RELOADS ?? 10);

function percentile(values, p) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}

const median = (values) => percentile(values, 50);

// Notes-like Markdown of about `size` bytes (as bench/app_bench.py makes it).
function markdownOfSize(size) {
  const prose =
    'Some running prose with *emphasis*, **strong text**, `inline code` and a ' +
    '[link](https://example.org/N). It goes on for a few more words to fill ' +
    'a line or two, as notes do.\n\n';
  const parts = [];
  let total = 0;
  for (let n = 0; total < size; n += 1) {
    let piece = `## Section ${n}\n\n` + prose.replaceAll('N', String(n)).repeat(6);
    if (n % 4 === 0) piece += '- first item\n- second item with more words in it\n- third\n\n';
    if (n % 16 === 0) piece += `| name | value |\n| --- | --- |\n| alpha | ${n} |\n\n`;
    parts.push(piece);
    total += Buffer.byteLength(piece);
  }
  return parts.join('');
}

// Records, for every key press, the time until the frame after it was drawn.
const RECORD_LATENCY = `
  window.__latencies = [];
  document.addEventListener('keydown', (event) => {
    const start = performance.now();
    requestAnimationFrame(() => setTimeout(() => window.__latencies.push(performance.now() - start), 0));
  }, true);`;

async function typingLatency(folder) {
  const file = join(folder, 'one-mib.md');
  await writeFile(file, markdownOfSize(1 << 20));
  const app = await launchPenrill({
    args: [file],
    ready: `return (document.querySelector('${EDITOR}')?.innerText.length ?? 0) > 100000`,
  });
  try {
    await app.session.execute(RECORD_LATENCY);
    const editor = await app.session.find(EDITOR);
    await editor.click();
    await app.session.execute(`
      const editor = document.querySelector('${EDITOR}');
      const range = document.createRange();
      range.selectNodeContents(editor.firstElementChild);
      range.collapse(false);
      getSelection().removeAllRanges();
      getSelection().addRange(range);`);
    const results = { on: [], off: [], writes: { on: 0, off: 0 } };
    // A fixed sequence of pauses around the 2 s delay, so that copies are
    // written while typing starts again; the same for both modes.
    const pauses = [1800, 2100, 2400, 2000, 2600, 1900, 2200, 2500];
    let pauseIndex = 0;
    for (let block = 0; block < BLOCKS * 2; block += 1) {
      const mode = block % 2 === 0 ? 'on' : 'off';
      await app.session.execute(`window.__penrillRecovery.enabled = ${mode === 'on'}`);
      await app.session.execute('window.__latencies = []');
      for (let burst = 0; burst < BURSTS; burst += 1) {
        for (let key = 0; key < KEYS_PER_BURST; key += 1) await app.session.keys([], 'x');
        await sleep(pauses[pauseIndex++ % pauses.length]);
      }
      await sleep(300);
      results[mode].push(...(await app.session.execute('return window.__latencies')));
    }
    return results;
  } finally {
    await app.stop();
  }
}

// Waits in the page until the editor shows `marker`; answers the wall-clock
// time (ms) at which it appeared.
const WAIT_FOR_MARKER = `
  const marker = args[0];
  const editor = () => document.getElementById('editor');
  const shown = () => (editor().innerText ?? '').includes(marker);
  if (shown()) return Date.now();
  return await new Promise((resolve) => {
    const observer = new MutationObserver(() => {
      if (shown()) { observer.disconnect(); resolve(Date.now()); }
    });
    observer.observe(editor(), { childList: true, subtree: true, characterData: true });
  });`;

async function reloadTimes(folder) {
  const file = join(folder, 'small.md');
  await writeFile(file, '# Small\n\nstart\n');
  const app = await launchPenrill({
    args: [file],
    ready: `return /start/.test(document.querySelector('${EDITOR}')?.innerText ?? '')`,
  });
  const outside = [];
  const opened = [];
  try {
    for (let run = 0; run < RELOADS; run += 1) {
      // Outside write: the watch notices it and reloads the clean document.
      let marker = `outside${run}x`;
      let shown = app.session.executeAsync(WAIT_FOR_MARKER, marker);
      await sleep(100);
      let written = Date.now();
      await writeFile(file, `# Small\n\n${marker}\n`);
      outside.push((await shown).value - written);
      await sleep(800);

      // Baseline: the same change opened through the page's ordinary road.
      marker = `opened${run}x`;
      shown = app.session.executeAsync(WAIT_FOR_MARKER, marker);
      await sleep(100);
      const other = join(folder, `other${run}.md`);
      await writeFile(other, `# Small\n\n${marker}\n`);
      written = Date.now();
      await app.session.execute(`window.__penrillShell.dispatch('open-path', ${JSON.stringify(other)})`);
      opened.push((await shown).value - written);
      await app.session.execute(`window.__penrillShell.dispatch('open-path', ${JSON.stringify(file)})`);
      await sleep(800);
    }
  } finally {
    await app.stop();
  }
  return { outside, opened };
}

async function main() {
  const folder = await mkdtemp(join(tmpdir(), 'penrill-bench-kept-'));
  try {
    const reload = await reloadTimes(folder);
    console.log(`outside write to reloaded small document, median of ${RELOADS}: ` +
      `${median(reload.outside).toFixed(0)} ms (max ${Math.max(...reload.outside).toFixed(0)} ms)`);
    console.log(`baseline, open of a written small file by path, median:     ` +
      `${median(reload.opened).toFixed(0)} ms  (reload ${(median(reload.outside) / median(reload.opened)).toFixed(2)}x)`);

    const typing = await typingLatency(folder);
    for (const mode of ['on', 'off']) {
      const values = typing[mode];
      console.log(`typing latency, 1 MiB document, recovery ${mode.padEnd(3)} (${values.length} keys): ` +
        `p50 ${median(values).toFixed(1)} ms, p95 ${percentile(values, 95).toFixed(1)} ms`);
    }
    const difference = median(typing.on) - median(typing.off);
    console.log(`p50 difference on - off: ${difference.toFixed(1)} ms ` +
      `(ratio ${(median(typing.on) / median(typing.off)).toFixed(2)})`);
  } finally {
    await rm(folder, { recursive: true, force: true });
  }
}

await main();
