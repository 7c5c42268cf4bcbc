// The folder watch's cost to typing in the real program: the 1 MiB notes
// open in one penrill whose tree shows the notes' folder holding 10,000
// files, typed in while another program creates and removes a file there
// every 10 ms and while the folder is still, by turns (the order swapped
// every round), so that the machine's load falls on both alike.
//
// Run under an X server and a session bus (bench/run.sh provides both), e.g.
//   NO_AT_BRIDGE=1 PENRILL_BINARY="$PWD/build/penrill" xvfb-run -a \
//     -s "-screen 0 1400x1000x24 -nolisten tcp" \
//     dbus-run-session -- node bench/tree_churn_bench.js
// Environment: ROUNDS (rounds of one burst each way, default 10), KEYS (keys
// per burst, default 24), CHURN_SECONDS (churn per burst, default 10).
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import { launchPenrill } from '../tests/e2e/lib/app.js';
import { editorReady } from '../tests/e2e/lib/page.js';
import { DOCUMENTS } from './large_documents.js';
import { percentile, typeTimed } from './typing_latency.js';

const ROUNDS = Number(process.env.ROUNDS ?? 10);
const KEYS = Number(process.env.KEYS ?? 24);
const CHURN_SECONDS = Number(process.env.CHURN_SECONDS ?? 10);
const FILES = 10000;
const LOAD_SECONDS = 180;

// Another program writing into `folder`: a new file every 10 ms, and the
// one made 25 steps before removed, so the listing changes all the time.
const CHURN = `
const { writeFileSync, rmSync } = require('node:fs');
const folder = process.argv[1];
let step = 0;
setInterval(() => {
  writeFileSync(folder + '/churn-' + (step % 50) + '.o', 'x');
  rmSync(folder + '/churn-' + ((step + 25) % 50) + '.o', { force: true });
  step += 1;
}, 10);`;

const ms = (value) => (value === null ? '—' : `${Math.round(value)} ms`);

async function main() {
  const folder = await mkdtemp(join(tmpdir(), 'penrill-bench-churn-'));
  const file = join(folder, '1mib.md');
  await writeFile(file, DOCUMENTS['1mib']());
  for (let i = 0; i < FILES; i += 1) await writeFile(join(folder, `file-${i}.o`), '');
  const app = await launchPenrill({ args: [file], ready: editorReady, env: { XDG_CONFIG_HOME: join(folder, 'config') } });
  const samples = { churn: { page: [], sent: [], missing: 0 }, still: { page: [], sent: [], missing: 0 } };
  try {
    const { session } = app;
    await session.waitFor(`return performance.getEntriesByName('penrill:document-loaded').length > 0`, {
      timeout: LOAD_SECONDS * 1000,
      interval: 500,
    });
    await session.waitFor(`return document.querySelectorAll('#sidebar > ul.tree > li').length >= ${FILES}`, {
      timeout: 60000,
      interval: 500,
    });
    await sleep(2000);
    for (let round = 0; round < ROUNDS; round += 1) {
      for (const mode of round % 2 ? ['still', 'churn'] : ['churn', 'still']) {
        const writer = mode === 'churn' ? spawn(process.execPath, ['-e', CHURN, folder], { stdio: 'ignore' }) : null;
        const started = Date.now();
        // Typing starts once the folder has been told of a few times.
        await sleep(1000);
        const page = [];
        const sent = [];
        let missing = 0;
        do {
          const burst = await typeTimed(session, { count: KEYS, text: 'churn ' });
          page.push(...burst.page);
          sent.push(...burst.sent);
          missing += burst.missing;
        } while (Date.now() - started < CHURN_SECONDS * 1000);
        writer?.kill();
        samples[mode].page.push(...page);
        samples[mode].sent.push(...sent);
        samples[mode].missing += missing;
        console.error(`  round ${round + 1} ${mode}: keydown→frame p50 ${ms(percentile(page, 50))}`);
        await sleep(1000);
      }
    }
  } finally {
    await app.stop();
    await rm(folder, { recursive: true, force: true });
  }
  const row = (mode) => {
    const s = samples[mode];
    return `${mode.padEnd(6)}  ${String(s.page.length).padEnd(5)}  ${ms(percentile(s.page, 50))}/${ms(percentile(s.page, 90))}`.padEnd(36) +
      `${ms(percentile(s.sent, 50))}/${ms(percentile(s.sent, 90))}   missing ${s.missing}`;
  };
  const ratio = (key) => (percentile(samples.churn[key], 50) / percentile(samples.still[key], 50)).toFixed(2);
  console.log(`typing in the 1 MiB notes beside ${FILES} files, churned every 10 ms and still: ${ROUNDS} rounds of ${CHURN_SECONDS} s each way`);
  console.log('mode    keys   p50/p90 keydown→frame        sent→frame');
  console.log(row('still'));
  console.log(row('churn'));
  console.log(`churn/still typing p50: ${ratio('page')}x (keydown→frame), ${ratio('sent')}x (sent→frame)`);
  console.log(`load average at the end: ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')}`);
}

await main();
