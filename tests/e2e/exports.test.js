import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { copyFile, mkdir, mkdtemp, readFile, rm, stat, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { setTimeout as sleep } from 'node:timers/promises';

import { launchPenrill } from './lib/app.js';
import { answerFileDialog, cancelFileDialog, waitForWindow, xdotool } from './lib/desktop.js';
import { EDITOR, editorReady, visibleToast, waitForTitle, windowTitle } from './lib/page.js';

const run = promisify(execFile);
// The page tests' export fixture: the golden HTML is what the program writes
// for its Markdown under a file name that needs escaping in the title.
const fixtures = new URL('../../ui/test/fixtures/', import.meta.url);
const DOC_NAME = `it's "a" <b> & c.md`;
const printViewHtml = "return document.getElementById('print-view').innerHTML";

async function fileSize(path) {
  try {
    return (await stat(path)).size;
  } catch {
    return 0;
  }
}

async function waitForFile(path, timeout = 30000) {
  const deadline = Date.now() + timeout;
  while (Date.now() < deadline) {
    if ((await fileSize(path)) > 0) return;
    await sleep(200);
  }
  assert.fail(`${path} was not written`);
}

// The Export list's entry for `format`, clicked as a person would.
async function chooseExport(session, format) {
  await (await session.find('#btn-export')).click();
  await (await session.find(`#export-dropdown [data-format="${format}"]`)).click();
}

// The GTK print dialog: pick "Print to File", set the file through its
// "Select a filename" chooser, and press Print.
async function printToFile(path) {
  const dialog = await waitForWindow('^Print$', 20000);
  await xdotool('windowfocus', '--sync', dialog);
  await sleep(500);
  await xdotool('key', 'Down'); // the printer list has the focus: select "Print to File"
  await sleep(500);
  await xdotool('key', 'Tab'); // on to the button that names the output file
  await xdotool('key', 'space');
  await answerFileDialog('Select a filename', path);
  await sleep(800);
  await xdotool('windowfocus', '--sync', dialog);
  await xdotool('key', 'alt+p');
}

async function toastGone(session) {
  await session.waitFor("return document.getElementById('toast').hidden", { timeout: 15000 });
}

describe('exports from the Export list', () => {
  let app;
  let dir;
  before(async () => {
    dir = await mkdtemp(join(tmpdir(), 'penrill-exports-'));
    await copyFile(new URL('export-golden.md', fixtures), join(dir, DOC_NAME));
    app = await launchPenrill({ args: [DOC_NAME], cwd: dir, ready: editorReady });
  });
  after(async () => {
    await app?.stop();
    await rm(dir, { recursive: true, force: true });
  });

  test('HTML writes the exact document for the fixture', async () => {
    const target = join(dir, 'page.html');
    await chooseExport(app.session, 'html');
    await answerFileDialog('Save File', target);
    assert.equal(await app.session.waitFor(visibleToast), `Exported: ${target}`);
    assert.equal(
      await readFile(target, 'utf8'),
      await readFile(new URL('export-golden.html', fixtures), 'utf8'),
    );
  });

  test('cancelling a save dialog shows nothing and writes nothing', async () => {
    await toastGone(app.session);
    for (const format of ['html', 'docx']) {
      await chooseExport(app.session, format);
      await cancelFileDialog('Save File');
    }
    await sleep(1500);
    assert.equal(await app.session.execute(visibleToast), false);
    assert.deepEqual(await app.session.execute(printViewHtml), '');
  });

  test('PDF goes through the print dialog to a file holding only the document', async () => {
    const target = join(dir, 'printed.pdf');
    await chooseExport(app.session, 'pdf');
    assert.match(await app.session.execute(printViewHtml), /<h1>Notes &amp; &lt;b&gt;bold&lt;\/b&gt;<\/h1>/);
    await printToFile(target);
    await waitForFile(target);
    await app.session.waitFor(`return ${printViewHtml.slice(7)} === ''`, { timeout: 30000 });
    const { stdout } = await run('pdftotext', [target, '-']);
    assert.match(stdout, /Notes & <b>bold<\/b>/);
    assert.match(stdout, /Visit https:\/\/example\.org now\./);
    assert.match(stdout, /let x = 1 < 2;/);
    assert.doesNotMatch(stdout, /Save As|Export ▾/);
    // A short document fills one page: the page's full-height layout does not
    // push a blank page after it.
    const { stdout: info } = await run('pdfinfo', [target]);
    assert.match(info, /^Pages:\s+1$/m);
  });

  test('cancelling the print dialog empties the print view', async () => {
    await chooseExport(app.session, 'pdf');
    assert.notEqual(await app.session.execute(printViewHtml), '');
    const dialog = await waitForWindow('^Print$', 20000);
    await xdotool('windowfocus', '--sync', dialog);
    await sleep(500);
    await xdotool('key', 'Escape');
    await app.session.waitFor(`return ${printViewHtml.slice(7)} === ''`);
  });

  test('Word exports the unsaved text through Pandoc and leaves the document dirty', async () => {
    // The print dialog of the test before has gone; with no window manager
    // under Xvfb nothing gives the keyboard back to the window by itself.
    await xdotool('windowfocus', '--sync', app.windowId);
    const editor = await app.session.find(EDITOR);
    await editor.click();
    await app.session.execute(`
      const editor = document.querySelector('${EDITOR}');
      const range = document.createRange();
      range.selectNodeContents(editor.lastElementChild ?? editor);
      range.collapse(false);
      const selection = getSelection();
      selection.removeAllRanges();
      selection.addRange(range);`);
    await editor.type('Typed after loading');
    await waitForTitle(app, `● ${DOC_NAME} — penrill`, 20000);

    const target = join(dir, 'my notes.docx');
    await toastGone(app.session);
    await chooseExport(app.session, 'docx');
    await answerFileDialog('Save File', target);
    assert.equal(
      await app.session.waitFor(visibleToast, { timeout: 60000 }),
      `Exported: ${target}`,
    );
    const { stdout } = await run('pandoc', ['-f', 'docx', '-t', 'plain', target]);
    assert.match(stdout, /Visit https:\/\/example\.org now\./);
    assert.match(stdout, /let x = 1 < 2;/);
    assert.match(stdout, /Typed after loading/);
    assert.equal(await windowTitle(app), `● ${DOC_NAME} — penrill`);
  });
});

// A real 1 × 1 PNG.
const dotPng = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGP4z8AAAAMBAQDJ/pLvAAAAAElFTkSuQmCC',
  'base64',
);

// The files a Word document holds under word/media, with their bytes.
async function wordMedia(docx) {
  const { stdout } = await run('unzip', ['-Z1', docx]);
  const names = stdout.split('\n').filter((name) => name.startsWith('word/media/'));
  const media = [];
  for (const name of names) {
    const { stdout: bytes } = await run('unzip', ['-p', docx, name], { encoding: 'buffer' });
    media.push({ name, bytes });
  }
  return media;
}

describe('images in a Pandoc export', () => {
  let app;
  let dir;
  let docs;
  before(async () => {
    dir = await mkdtemp(join(tmpdir(), 'penrill-export-images-'));
    docs = join(dir, 'my docs');
    const elsewhere = join(dir, 'elsewhere');
    await mkdir(join(docs, 'pics'), { recursive: true });
    await mkdir(elsewhere);
    await writeFile(join(docs, 'pics', 'dot ä.png'), dotPng);
    // Text files, one of them named like an image; the working folder holds
    // files of the same names, which Pandoc would find from there.
    for (const folder of [docs, elsewhere]) {
      await writeFile(join(folder, 'secret.txt'), 'ssh-ed25519 SECRET-KEY-TEXT\n');
    }
    await writeFile(join(elsewhere, 'gone.png'), 'SECRET-KEY-TEXT, not a picture\n');
    await writeFile(
      join(docs, 'images.md'),
      '# Images\n\n![](secret.txt)\n\n![a dot](pics/dot%20ä.png)\n\n![](gone.png)\n\n`![](secret.txt)`\n',
    );
    app = await launchPenrill({
      args: [join(docs, 'images.md')],
      cwd: elsewhere,
      ready: editorReady,
    });
  });
  after(async () => {
    await app?.stop();
    await rm(dir, { recursive: true, force: true });
  });

  test('Word holds the document\'s image, no other local file, and the toast names what was left out', async () => {
    const target = join(dir, 'images.docx');
    await chooseExport(app.session, 'docx');
    await answerFileDialog('Save File', target);
    assert.equal(
      await app.session.waitFor(visibleToast, { timeout: 60000 }),
      `Exported: ${target} (1 image left out: secret.txt; 1 image not found: gone.png)`,
    );
    const media = await wordMedia(target);
    assert.deepEqual(
      media.map(({ bytes }) => bytes.equals(dotPng)),
      [true],
      `media: ${media.map(({ name }) => name).join(', ')}`,
    );
    const { stdout } = await run('pandoc', ['-f', 'docx', '-t', 'plain', target]);
    assert.match(stdout, /secret\.txt/);
    assert.doesNotMatch(stdout, /SECRET-KEY-TEXT/);
    // The document itself is not changed by the export.
    assert.match(await readFile(join(docs, 'images.md'), 'utf8'), /!\[\]\(secret\.txt\)/);
  });
});
