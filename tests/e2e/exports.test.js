import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { copyFile, mkdir, mkdtemp, readFile, readdir, rm, stat, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { pathToFileURL } from 'node:url';
import { setTimeout as sleep } from 'node:timers/promises';

import { launchPenrill } from './lib/app.js';
import { miniBrowser } from './lib/corpus-page.js';
import { png } from './lib/images.js';
import { Driver } from './lib/webdriver.js';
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

// The images of the file at `path` as a fresh web view (WebKit's MiniBrowser)
// shows it, once each has loaded or failed: [{ alt, src, width }].
async function imagesInFreshView(path) {
  const driver = await Driver.start();
  try {
    const session = await driver.newSession(miniBrowser, []);
    try {
      await session.request('POST', '/url', { url: pathToFileURL(path).href });
      await session.waitFor(
        "return document.readyState === 'complete' && [...document.images].every((image) => image.complete)",
        { timeout: 20000 },
      );
      return await session.execute(
        "return [...document.images].map((image) => ({ alt: image.alt, src: image.getAttribute('src'), width: image.naturalWidth }))",
      );
    } finally {
      await session.close();
    }
  } finally {
    await driver.stop();
  }
}

// Every file below `root` with its bytes, by path.
async function filesBelow(root) {
  const found = new Map();
  for (const entry of await readdir(root, { recursive: true, withFileTypes: true })) {
    if (!entry.isFile()) continue;
    const path = join(entry.parentPath ?? entry.path, entry.name);
    found.set(path, await readFile(path));
  }
  return found;
}

describe('a note\'s images through every export, the print and Save As', () => {
  let app;
  let dir;
  let docs;
  const one = png(3, 2);
  const two = png(5, 4);
  const up = png(2, 7);
  const NOTE =
    '# Pictures\n\n![first](pics/one.png)\n\n![second](<pics/two words.png>)\n\n' +
    '![lost](pics/missing.png)\n\n![up](../shared/up.png)\n';
  before(async () => {
    dir = await mkdtemp(join(tmpdir(), 'penrill-note-images-'));
    docs = join(dir, 'docs');
    await mkdir(join(docs, 'pics'), { recursive: true });
    await mkdir(join(dir, 'shared'));
    await mkdir(join(dir, 'out', 'deep'), { recursive: true });
    await mkdir(join(dir, 'moved', 'here'), { recursive: true });
    await writeFile(join(docs, 'pics', 'one.png'), one);
    await writeFile(join(docs, 'pics', 'two words.png'), two);
    await writeFile(join(dir, 'shared', 'up.png'), up);
    await writeFile(join(docs, 'note.md'), NOTE);
    app = await launchPenrill({ args: [join(docs, 'note.md')], cwd: dir, ready: editorReady });
  });
  after(async () => {
    await app?.stop();
    await rm(dir, { recursive: true, force: true });
  });

  test('Word and OpenDocument hold the pictures\' bytes; the toast names the missing one', async () => {
    for (const [format, media] of [
      ['docx', 'word/media/'],
      ['odt', 'Pictures/'],
    ]) {
      await toastGone(app.session);
      const target = join(dir, 'out', `note.${format}`);
      await chooseExport(app.session, format);
      await answerFileDialog('Save File', target);
      assert.equal(
        await app.session.waitFor(visibleToast, { timeout: 60000 }),
        `Exported: ${target} (1 image not found: pics/missing.png)`,
      );
      const { stdout } = await run('unzip', ['-Z1', target]);
      const held = [];
      for (const name of stdout.split('\n').filter((entry) => entry.startsWith(media) && !entry.endsWith('/'))) {
        held.push((await run('unzip', ['-p', target, name], { encoding: 'buffer' })).stdout);
      }
      for (const [name, bytes] of [['one', one], ['two', two], ['up', up]]) {
        assert.ok(held.some((entry) => entry.equals(bytes)), `${format}: ${name}.png is in ${media}`);
      }
      assert.equal(held.length, 3, format);
    }
  });

  test('HTML written to another folder shows its images in a fresh view, embedded and linked', async () => {
    const embedded = join(dir, 'out', 'embedded.html');
    await toastGone(app.session);
    await chooseExport(app.session, 'html');
    await answerFileDialog('Save File', embedded);
    assert.equal(await app.session.waitFor(visibleToast), `Exported: ${embedded} (1 image not found: pics/missing.png)`);
    const shown = await imagesInFreshView(embedded);
    assert.deepEqual(
      shown.map(({ alt, width }) => [alt, width]),
      [['first', 3], ['second', 5], ['lost', 0], ['up', 2]],
    );
    assert.ok(shown.filter(({ alt }) => alt !== 'lost').every(({ src }) => src.startsWith('data:image/png;base64,')));

    // Unchecked, the images are named from the file's folder instead.
    const linked = join(dir, 'out', 'deep', 'linked.html');
    await toastGone(app.session);
    await (await app.session.find('#btn-export')).click();
    await (await app.session.find('#export-embed-images')).click();
    await (await app.session.find('#export-dropdown [data-format="html"]')).click();
    await answerFileDialog('Save File', linked);
    assert.equal(await app.session.waitFor(visibleToast), `Exported: ${linked} (1 image not found: pics/missing.png)`);
    const linkedShown = await imagesInFreshView(linked);
    assert.deepEqual(
      linkedShown.map(({ alt, src, width }) => [alt, src, width]),
      [
        ['first', '../../docs/pics/one.png', 3],
        ['second', '../../docs/pics/two%20words.png', 5],
        ['lost', 'pics/missing.png', 0],
        ['up', '../../shared/up.png', 2],
      ],
    );
    // The choice is kept: the next export is linked as well.
    const again = join(dir, 'out', 'deep', 'again.html');
    await toastGone(app.session);
    await chooseExport(app.session, 'html');
    await answerFileDialog('Save File', again);
    await app.session.waitFor(visibleToast);
    assert.match(await readFile(again, 'utf8'), /<img src="\.\.\/\.\.\/docs\/pics\/one\.png" alt="first">/);
  });

  test('the printed PDF holds the images', async () => {
    await xdotool('windowfocus', '--sync', app.windowId);
    const target = join(dir, 'out', 'printed.pdf');
    await chooseExport(app.session, 'pdf');
    await printToFile(target);
    await waitForFile(target);
    await app.session.waitFor(`return ${printViewHtml.slice(7)} === ''`, { timeout: 30000 });
    const { stdout } = await run('pdfimages', ['-list', target]);
    const sizes = stdout
      .split('\n')
      .slice(2)
      .filter((line) => /\bimage\b/.test(line))
      .map((line) => line.trim().split(/\s+/).slice(3, 5).join('×'));
    // Beside the three pictures, WebKit draws its broken-image mark for the
    // missing one.
    for (const size of ['3×2', '5×4', '2×7']) assert.ok(sizes.includes(size), `${size} in ${sizes.join(', ')}`);
    assert.ok(sizes.length <= 4, sizes.join(', '));
  });

  test('Save As into a new folder copies the images beside the new file and the editor shows them from there', async () => {
    await xdotool('windowfocus', '--sync', app.windowId);
    await toastGone(app.session);
    const before = await filesBelow(dir);
    const moved = join(dir, 'moved', 'here');
    await (await app.session.find('#btn-save-as')).click();
    await answerFileDialog('Save File', join(moved, 'note.md'));
    assert.equal(
      await app.session.waitFor(visibleToast, { timeout: 20000 }),
      '2 images copied beside the new file; 1 image not found: pics/missing.png; ' +
        '1 image outside the old folder will not show: ../shared/up.png',
    );
    const after = await filesBelow(dir);
    const written = [...after.keys()].filter((path) => !before.has(path) || !before.get(path).equals(after.get(path)));
    assert.deepEqual(written.sort(), [join(moved, 'note.md'), join(moved, 'pics', 'one.png'), join(moved, 'pics', 'two words.png')]);
    assert.ok(after.get(join(moved, 'pics', 'one.png')).equals(one));
    assert.ok(after.get(join(moved, 'pics', 'two words.png')).equals(two));
    assert.equal(after.get(join(moved, 'note.md')).toString('utf8'), NOTE);

    const shown = await app.session.waitFor(
      `const images = [...document.querySelectorAll('#editor img')];
      const settled = images.length === 4 && images.every((image) => image.complete && image.src.includes(${JSON.stringify(encodeURIComponent(moved))}));
      return settled && images.map((image) => [new URL(image.src).searchParams.get('src'), image.naturalWidth]);`,
      { timeout: 20000 },
    );
    assert.deepEqual(shown, [['pics/one.png', 3], ['pics/two words.png', 5], ['pics/missing.png', 0], ['../shared/up.png', 0]]);
    assert.equal(await windowTitle(app), 'note.md — penrill');
  });
});
