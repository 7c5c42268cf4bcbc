// Scrolling a 1 MiB notes-like document in the real program under each of
// WebKit's hardware-acceleration policies (PENRILL_HARDWARE_ACCELERATION;
// "default" sets none, and is the baseline the others are compared with).
// The page scrolls its editor by one screen per animation frame for STEPS
// frames and times the frames; the processor time of the program's processes
// meanwhile is given beside, which machine load disturbs less. Run under an X
// server and a session bus (bench/run.sh provides both). RUNS passes per
// policy (default 3), POLICIES a comma-separated list.
import { readFileSync } from 'node:fs';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { launchPenrill } from '../tests/e2e/lib/app.js';
import { children, cpuMs, median } from './process_stats.js';

const RUNS = Number(process.env.RUNS ?? 3);
const STEPS = Number(process.env.STEPS ?? 100);
const POLICIES = (process.env.POLICIES ?? 'default,on-demand,always,never').split(',');

// The same notes-like text as bench/app_bench.py's: prose with a list, a code
// block and a table now and then.
function markdownOfSize(size) {
  const prose = (n) =>
    `Some running prose with *emphasis*, **strong text**, \`inline code\` and a [link](https://example.org/${n}). ` +
    'It goes on for a few more words to fill a line or two, as notes do.\n\n';
  const parts = [];
  let total = 0;
  for (let n = 0; total < size; n += 1) {
    let piece = `## Section ${n}\n\n` + prose(n).repeat(6);
    if (n % 4 === 0) piece += '- first item\n- second item with more words in it\n- third\n\n';
    if (n % 8 === 0) piece += `\`\`\`js\nconst value${n} = compute(${n});\nconsole.log(value${n});\n\`\`\`\n\n`;
    if (n % 16 === 0) piece += `| name | value |\n| --- | --- |\n| alpha | ${n} |\n| beta | two |\n\n`;
    parts.push(piece);
    total += Buffer.byteLength(piece);
  }
  return parts.join('');
}

const SCROLL = `
  const [steps] = args;
  const editor = document.querySelector('#editor .ProseMirror');
  let scroller = editor;
  while (scroller && !(scroller.scrollHeight > scroller.clientHeight + 1 &&
         /(auto|scroll)/.test(getComputedStyle(scroller).overflowY))) {
    scroller = scroller.parentElement;
  }
  scroller = scroller ?? document.scrollingElement;
  scroller.scrollTop = 0;
  await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  const stamps = [];
  await new Promise((resolve) => {
    const frame = (now) => {
      stamps.push(now);
      if (stamps.length > steps) return resolve();
      scroller.scrollTop += scroller.clientHeight;
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  });
  const gaps = stamps.slice(1).map((t, i) => t - stamps[i]).sort((a, b) => a - b);
  return {
    ms: stamps[stamps.length - 1] - stamps[0],
    p50: gaps[Math.floor(gaps.length / 2)],
    p95: gaps[Math.floor(gaps.length * 0.95)],
    max: gaps[gaps.length - 1],
    reached: scroller.scrollTop,
    height: scroller.scrollHeight,
  };`;

const loadAverage = () => readFileSync('/proc/loadavg', 'utf8').split(' ')[0];

const root = await mkdtemp(join(tmpdir(), 'penrill-scroll-bench-'));
try {
  const document = join(root, 'one-mib.md');
  await writeFile(document, markdownOfSize(1 << 20));
  console.log(`${STEPS} frames of one screen each, ${RUNS} passes per policy (medians); load average ${loadAverage()}`);
  const results = {};
  for (const policy of POLICIES) {
    const env = policy === 'default' ? {} : { PENRILL_HARDWARE_ACCELERATION: policy };
    const app = await launchPenrill({ args: [document], env });
    try {
      await app.session.waitFor("return !!document.querySelector('#editor .ProseMirror h2')", { timeout: 600000 });
      // Slow rendering may take minutes to get through the frames.
      await app.session.request('POST', '/timeouts', { script: 900000 });
      const pids = children(app.driver.process.pid);
      const runs = [];
      for (let i = 0; i < RUNS; i += 1) {
        const before = cpuMs(pids);
        const { value, error } = await app.session.executeAsync(SCROLL, STEPS);
        if (error) throw new Error(error);
        runs.push({ ...value, cpu: cpuMs(pids) - before });
      }
      results[policy] = {
        ms: median(runs.map((r) => r.ms)),
        p50: median(runs.map((r) => r.p50)),
        p95: median(runs.map((r) => r.p95)),
        max: median(runs.map((r) => r.max)),
        cpu: median(runs.map((r) => r.cpu)),
        height: runs[0].height,
      };
    } finally {
      await app.stop();
    }
    const r = results[policy];
    const base = results[POLICIES[0]];
    console.log(
      `[${policy}] ${r.ms.toFixed(0)} ms for ${STEPS} frames (${((STEPS * 1000) / r.ms).toFixed(1)} frames/s), ` +
        `frame gap median ${r.p50.toFixed(1)} ms, 95th ${r.p95.toFixed(1)} ms, worst ${r.max.toFixed(0)} ms, ` +
        `${r.cpu} ms processor; ${(r.ms / base.ms).toFixed(2)}x the time and ${(r.cpu / base.cpu).toFixed(2)}x ` +
        `the processor of [${POLICIES[0]}] (document ${r.height} px tall)`,
    );
  }
  console.log(`load average at the end: ${loadAverage()}`);
} finally {
  await rm(root, { recursive: true, force: true });
}
