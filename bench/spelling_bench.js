// Spell checking's cost to typing in the real program: the 1 MiB notes
// open in one penrill, typed in with checking on and off by turns (the
// setting changed between bursts, the order swapped every round), so that
// the machine's load falls on both alike. The keys finish words ("teh cat "),
// so that the checker runs as a writer types and marks a misspelling.
//
// Run under an X server and a session bus (bench/run.sh provides both), e.g.
//   NO_AT_BRIDGE=1 xvfb-run -a -s "-screen 0 1400x1000x24 -nolisten tcp" \
//     dbus-run-session -- node bench/spelling_bench.js
// Environment: ROUNDS (rounds of one burst each way, default 10), KEYS (keys
// per burst, default 24).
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
const LOAD_SECONDS = 180;

function setChecking(session, on) {
  return session.executeAsync(
    `const text = await window.webkit.messageHandlers.penrill_shell.postMessage(
       { op: 'settings.set', args: { key: 'spelling.check', value: args[0] } });
     return JSON.parse(text);`,
    on,
  );
}

const ms = (value) => (value === null ? '—' : `${Math.round(value)} ms`);

async function main() {
  const folder = await mkdtemp(join(tmpdir(), 'penrill-bench-spelling-'));
  const file = join(folder, '1mib.md');
  await writeFile(file, DOCUMENTS['1mib']());
  const app = await launchPenrill({ args: [file], ready: editorReady, env: { XDG_CONFIG_HOME: join(folder, 'config') } });
  const samples = { on: { page: [], sent: [], missing: 0 }, off: { page: [], sent: [], missing: 0 } };
  try {
    const { session } = app;
    await session.waitFor(`return performance.getEntriesByName('penrill:document-loaded').length > 0`, {
      timeout: LOAD_SECONDS * 1000,
      interval: 500,
    });
    await sleep(2000);
    for (let round = 0; round < ROUNDS; round += 1) {
      for (const mode of round % 2 ? ['off', 'on'] : ['on', 'off']) {
        const answer = await setChecking(session, mode === 'on');
        if (answer?.error) throw new Error(`turning checking ${mode} failed: ${answer.error}`);
        // Turning checking on may check what is in view again first.
        await sleep(1500);
        const burst = await typeTimed(session, { count: KEYS, text: 'teh cat ' });
        samples[mode].page.push(...burst.page);
        samples[mode].sent.push(...burst.sent);
        samples[mode].missing += burst.missing;
        console.error(`  round ${round + 1} ${mode}: keydown→frame p50 ${ms(percentile(burst.page, 50))}`);
      }
    }
  } finally {
    await app.stop();
    await rm(folder, { recursive: true, force: true });
  }
  const row = (mode) => {
    const s = samples[mode];
    return `${mode.padEnd(4)}  ${String(s.page.length).padEnd(4)}  ${ms(percentile(s.page, 50))}/${ms(percentile(s.page, 90))}`.padEnd(34) +
      `${ms(percentile(s.sent, 50))}/${ms(percentile(s.sent, 90))}   missing ${s.missing}`;
  };
  const ratio = (key) => (percentile(samples.on[key], 50) / percentile(samples.off[key], 50)).toFixed(2);
  console.log(`spell checking while typing in the 1 MiB notes: ${ROUNDS} rounds of ${KEYS} keys each way`);
  console.log('mode  keys  p50/p90 keydown→frame        sent→frame');
  console.log(row('off'));
  console.log(row('on'));
  console.log(`on/off typing p50: ${ratio('page')}x (keydown→frame), ${ratio('sent')}x (sent→frame)`);
  console.log(`load average at the end: ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')}`);
}

await main();
