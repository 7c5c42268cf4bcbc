// The Word export of a note with 50 local images of 1 MiB each, in the real
// program, against Pandoc run directly on the same note from its folder,
// taking turns in the same run. The export is timed from the click on
// "Word (docx)" to its toast: the page's look at the images, the backend's
// image check and Pandoc. Only the save dialog is left out; the page is
// handed the path at once. Run under an X server and a session bus
// (bench/run.sh provides both). RUNS sets the number of runs (default 5).
import { execFile } from 'node:child_process';
import { mkdir, mkdtemp, rm, stat, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { deflateSync } from 'node:zlib';
import { randomBytes } from 'node:crypto';

import { launchPenrill } from '../tests/e2e/lib/app.js';
import { encodePng } from '../tests/e2e/lib/images.js';
import { EDITOR } from '../tests/e2e/lib/page.js';
import { median } from './process_stats.js';

const run = promisify(execFile);
const RUNS = Number(process.env.RUNS ?? 5);
const IMAGES = 50;

// A PNG of 1 MiB of noise (512 × 512 RGBA, stored without compression).
function pngOfOneMiB() {
  const side = 512;
  const rows = [];
  for (let y = 0; y < side; y += 1) rows.push(Buffer.from([0]), randomBytes(side * 4));
  return encodePng(side, side, 6, deflateSync(Buffer.concat(rows), { level: 0 }));
}

function note() {
  const prose = 'Some running prose with *emphasis*, **strong text** and `inline code`, as notes have it.\n\n';
  const parts = ['# Field notes\n\n'];
  for (let n = 0; n < IMAGES; n += 1) {
    parts.push(`## Stop ${n}\n\n${prose.repeat(3)}![stop ${n}](img/stop-${String(n).padStart(2, '0')}.png)\n\n`);
  }
  return parts.join('');
}

// The page gets the path from the save dialog at once; every other message
// goes on as it would. Answers are JSON text, as the shell's are. The message handlers share their prototype, and each
// look-up may give a new handler object: the prototype's post is wrapped.
const ANSWER_SAVE_DIALOG = `
  const proto = Object.getPrototypeOf(window.webkit.messageHandlers.penrill_shell);
  const post = proto.postMessage;
  window.benchExportPath = null;
  proto.postMessage = function (message) {
    if (message?.op !== 'dialog.save') return post.call(this, message);
    return Promise.resolve(JSON.stringify(window.benchExportPath));
  };
  return window.webkit.messageHandlers.penrill_shell.postMessage({ op: 'dialog.save', args: {} });`;

const EXPORT = `
  const [path] = args;
  const toast = document.getElementById('toast');
  toast.hidden = true;
  toast.textContent = '';
  window.benchExportPath = path;
  const start = performance.now();
  document.getElementById('btn-export').click();
  document.querySelector('#export-dropdown [data-format="docx"]').click();
  const deadline = start + 240000;
  while ((toast.hidden || toast.textContent === '') && performance.now() < deadline) {
    await new Promise((resolve) => setTimeout(resolve, 5));
  }
  return { ms: performance.now() - start, toast: toast.textContent };`;

const root = await mkdtemp(join(tmpdir(), 'penrill-export-images-bench-'));
const docs = join(root, 'docs');
let app;
try {
  await mkdir(join(docs, 'img'), { recursive: true });
  for (let n = 0; n < IMAGES; n += 1) {
    await writeFile(join(docs, 'img', `stop-${String(n).padStart(2, '0')}.png`), pngOfOneMiB());
  }
  await writeFile(join(docs, 'note.md'), note());

  app = await launchPenrill({ args: [join(docs, 'note.md')], cwd: root, ready: `return !!document.querySelector('${EDITOR}')` });
  await app.session.request('POST', '/timeouts', { script: 600000 });
  const answered = await app.session.executeAsync(ANSWER_SAVE_DIALOG);
  if (answered.value !== 'null') throw new Error(`the dialog stand-in answered ${JSON.stringify(answered)}`);

  // The editor draws the images in view after the start; the export is
  // measured once that is over, and after one untimed run of each (the
  // export's modules load, the files come into the page cache).
  await app.session.waitFor(
    "return [...document.querySelectorAll('#editor img')].every((image) => image.complete || image.getBoundingClientRect().top > innerHeight)",
    { timeout: 60000 },
  );
  const direct = [];
  const exported = [];
  for (let i = -1; i < RUNS; i += 1) {
    // Taking turns, so that a change in the machine's load hits both.
    const start = performance.now();
    await run('pandoc', ['-f', 'gfm', '-t', 'docx', '-s', '-o', join(root, 'direct.docx'), 'note.md'], { cwd: docs });
    const directMs = performance.now() - start;

    const target = join(root, `exported-${i + 1}.docx`);
    const answer = await app.session.executeAsync(EXPORT, target);
    if (answer.error) throw new Error(answer.error);
    const { ms, toast } = answer.value;
    if (toast !== `Exported: ${target}`) throw new Error(`the export answered: ${toast}`);
    if (i < 0) continue;
    direct.push(directMs);
    exported.push(ms);
  }
  const sizes = [(await stat(join(root, 'direct.docx'))).size, (await stat(join(root, 'exported-1.docx'))).size];
  console.log(`Word export of a note with ${IMAGES} local images of 1 MiB each, median of ${RUNS} runs:`);
  console.log(`  Pandoc run directly from the note's folder: ${median(direct).toFixed(0).padStart(6)} ms  (${sizes[0]} bytes)`);
  console.log(`  each run, direct / penrill (ms): ${direct.map((d, i) => `${d.toFixed(0)}/${exported[i].toFixed(0)}`).join('  ')}`);
  console.log(
    `  penrill, click to toast:                    ${median(exported).toFixed(0).padStart(6)} ms  (${sizes[1]} bytes, ` +
      `${(median(exported) / median(direct)).toFixed(3)}x Pandoc alone)`,
  );
} finally {
  await app?.stop();
  await rm(root, { recursive: true, force: true });
}
