// What the outline and the status bar cost in the real program: two penrills
// on the 1 MiB notes, one showing the outline and the status bar, the other
// showing the file tree and no status bar, typed in by turns (the order
// swapped every round) so that the machine's load falls on both alike. Also
// how long the outline takes to show the whole loaded document the first
// time it is opened.
//
// Run under an X server and a session bus (bench/run.sh provides both), e.g.
//   NO_AT_BRIDGE=1 PENRILL_BINARY="$PWD/build/penrill" xvfb-run -a \
//     -s "-screen 0 1400x1000x24 -nolisten tcp" \
//     dbus-run-session -- node bench/outline_status_bench.js
// Environment: ROUNDS (rounds of one burst each, default 8), KEYS (keys per
// burst, default 24), OPENINGS (launches whose first outline is timed,
// default 3).
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import { launchPenrill } from '../tests/e2e/lib/app.js';
import { editorReady } from '../tests/e2e/lib/page.js';
import { DOCUMENTS } from './large_documents.js';
import { median } from './process_stats.js';
import { percentile, typeTimed } from './typing_latency.js';

const ROUNDS = Number(process.env.ROUNDS ?? 8);
const KEYS = Number(process.env.KEYS ?? 24);
const OPENINGS = Number(process.env.OPENINGS ?? 3);
const LOAD_SECONDS = 180;

const SETTINGS = {
  shown: '[view]\nsidebar=outline\nstatus-bar=true\n',
  hidden: '[view]\nsidebar=files\nstatus-bar=false\n',
};

const ms = (value) => (value === null ? '—' : `${Math.round(value)} ms`);

// A session bus of its own, so that a second penrill opens its own window
// instead of handing its file to the first.
async function privateBus() {
  const daemon = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'ignore'] });
  const address = await new Promise((resolve, reject) => {
    let text = '';
    daemon.stdout.on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) resolve(text.trim());
    });
    daemon.on('error', reject);
  });
  return { address, stop: () => daemon.kill() };
}

async function launch(folder, file, mode, bus = null) {
  const config = join(folder, `config-${mode}`);
  await mkdir(join(config, 'penrill'), { recursive: true });
  await writeFile(join(config, 'penrill', 'settings.ini'), SETTINGS[mode]);
  const env = { XDG_CONFIG_HOME: config, ...(bus ? { DBUS_SESSION_BUS_ADDRESS: bus.address } : {}) };
  const app = await launchPenrill({ args: [file], ready: editorReady, env });
  await app.session.waitFor(`return performance.getEntriesByName('penrill:document-loaded').length > 0`, {
    timeout: LOAD_SECONDS * 1000,
    interval: 500,
  });
  return app;
}

// From the click on the Outline tab to the frame after the panel shows the
// loaded document's headings.
const OPEN_OUTLINE = `
  const panel = document.getElementById('outline');
  const started = performance.now();
  document.getElementById('tab-outline').click();
  return await new Promise((resolve) => {
    const look = () => {
      if (panel.querySelector('button')) requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - started), 0));
      else requestAnimationFrame(look);
    };
    look();
  });`;

async function openOutline(session) {
  const { value, error } = await session.executeAsync(OPEN_OUTLINE);
  if (error) throw new Error(error);
  return value;
}

async function main() {
  const folder = await mkdtemp(join(tmpdir(), 'penrill-bench-outline-'));
  const file = join(folder, '1mib.md');
  await writeFile(file, DOCUMENTS['1mib']());
  const samples = { shown: { page: [], sent: [] }, hidden: { page: [], sent: [] } };
  const firstOutline = [];
  const loadOutline = [];
  const apps = {};
  const bus = await privateBus();
  try {
    apps.shown = await launch(folder, file, 'shown');
    apps.hidden = await launch(folder, file, 'hidden', bus);
    const statusShown = await apps.shown.session.execute(`return !document.getElementById('status-bar').hidden && document.getElementById('status-bar').textContent`);
    const statusHidden = await apps.hidden.session.execute(`return document.getElementById('status-bar').hidden`);
    console.error(`  status bar: shown "${statusShown}", other hidden ${statusHidden}`);
    await sleep(2000);
    for (let round = 0; round < ROUNDS; round += 1) {
      for (const mode of round % 2 ? ['hidden', 'shown'] : ['shown', 'hidden']) {
        const burst = await typeTimed(apps[mode].session, { count: KEYS, text: 'words ' });
        samples[mode].page.push(...burst.page);
        samples[mode].sent.push(...burst.sent);
        console.error(`  round ${round + 1} ${mode}: keydown→frame p50 ${ms(percentile(burst.page, 50))}`);
      }
    }
    loadOutline.push(
      ...(await apps.shown.session.execute(`return performance.getEntriesByName('penrill:load-outline').map((e) => e.duration)`)),
    );
    firstOutline.push(await openOutline(apps.hidden.session));
    for (const mode of ['shown', 'hidden']) {
      await apps[mode].stop();
      delete apps[mode];
    }
    for (let opening = 1; opening < OPENINGS; opening += 1) {
      const app = await launch(folder, file, 'hidden');
      try {
        await sleep(1000);
        firstOutline.push(await openOutline(app.session));
      } finally {
        await app.stop();
      }
    }
  } finally {
    for (const app of Object.values(apps)) await app.stop().catch(() => {});
    bus.stop();
    await rm(folder, { recursive: true, force: true });
  }
  const row = (mode) => {
    const s = samples[mode];
    return `${mode.padEnd(7)} ${String(s.page.length).padEnd(5)} ${ms(percentile(s.page, 50))}/${ms(percentile(s.page, 90))}`.padEnd(32) +
      `${ms(percentile(s.sent, 50))}/${ms(percentile(s.sent, 90))}`;
  };
  const ratio = (key) => (percentile(samples.shown[key], 50) / percentile(samples.hidden[key], 50)).toFixed(2);
  console.log(`typing in the 1 MiB notes with the outline and status bar shown and hidden: ${ROUNDS} bursts of ${KEYS} keys each`);
  console.log('mode    keys  p50/p90 keydown→frame   sent→frame');
  console.log(row('hidden'));
  console.log(row('shown'));
  console.log(`shown/hidden typing p50: ${ratio('page')}x (keydown→frame), ${ratio('sent')}x (sent→frame)`);
  console.log(`outline opened on the loaded document, click → frame: median ${ms(median(firstOutline))} (${firstOutline.map(ms).join(', ')})`);
  console.log(`outline built while loading (penrill:load-outline): ${loadOutline.map(ms).join(', ') || 'none'}`);
  console.log(`load average at the end: ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')}`);
}

await main();
