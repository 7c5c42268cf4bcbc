import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { access, chmod, mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { execFileSync } from 'node:child_process';

import { callCommand, launchPenrill } from './lib/app.js';
import { Element, Keys } from './lib/webdriver.js';
import { answerFileDialog, xdotool } from './lib/desktop.js';
import {
  choose,
  editorReady,
  editorText,
  toastText,
  typeInEditor,
  waitForTitle,
  waitUntil,
  windowTitle,
} from './lib/page.js';

const HOSTILE = '<b>&"x\'.md';
const NEWLINE = 'two\nlines.md';

async function exists(path) {
  try {
    await access(path);
    return true;
  } catch {
    return false;
  }
}

// The rows of the top-level list: [class, text] of each label.
function treeRows(session) {
  return session.execute(`
    const list = document.querySelector('#sidebar > ul.tree');
    if (!list) return null;
    return [...list.children].map((li) => [li.firstElementChild.className, li.firstElementChild.textContent]);`);
}

// The label element of the row that reads `text` exactly, anywhere in the tree.
async function row(session, text) {
  const found = await session.waitFor(
    `return [...document.querySelectorAll('#sidebar .tree-dir, #sidebar .tree-file')]
       .find((span) => span.textContent === arguments[0]) ?? null;`,
    { args: [text] },
  );
  return new Element(session, Object.values(found)[0]);
}

// A right-click with the real mouse through the X server, at the middle of
// the row's label, so the web view raises its own context-menu event.
async function rightClick(app, text) {
  const { x, y } = await app.session.waitFor(
    `const span = [...document.querySelectorAll('#sidebar .tree-dir, #sidebar .tree-file')]
       .find((s) => s.textContent === arguments[0]);
     if (!span) return null;
     span.scrollIntoView({ block: 'center' });
     const r = span.getBoundingClientRect();
     return { x: Math.round(r.left + Math.min(r.width / 2, 40)), y: Math.round(r.top + r.height / 2) };`,
    { args: [text] },
  );
  await xdotool('mousemove', '--window', app.windowId, '--sync', String(x), String(y));
  await xdotool('click', '3');
  await app.session.waitFor("return !!document.querySelector('div.context-menu')");
}

async function menuItem(session, label) {
  const found = await session.waitFor(
    `return [...document.querySelectorAll('div.context-menu button')]
       .find((button) => button.textContent === arguments[0]) ?? null;`,
    { args: [label] },
  );
  return new Element(session, Object.values(found)[0]);
}

// Answers the rename prompt by typing over its selected text and pressing Enter.
async function answerPrompt(session, text) {
  await session.waitFor("return document.activeElement?.classList.contains('modal-input')");
  const input = await session.find('.modal-input');
  await session.execute("document.querySelector('.modal-input').value = ''");
  await input.type(`${text}\uE007`);
  await session.waitFor("return !document.querySelector('.modal-overlay')");
}

let root;
let docs;
let dest;
let data;
let record;

before(async () => {
  root = await mkdtemp(join(tmpdir(), 'penrill-tree-'));
  docs = join(root, 'docs');
  dest = join(root, 'dest');
  data = join(root, 'data');
  record = join(root, 'handed-over.txt');
  await mkdir(join(docs, 'sub'), { recursive: true });
  await mkdir(join(docs, 'Archive'));
  await mkdir(dest);
  const files = {
    'notes.md': '# Notes\n\nThe start-up file.\n',
    'other.md': '# Other\n\nOpened from the tree.\n',
    'rename-me.md': 'rename me\n',
    'move-me.md': 'move me\n',
    'delete-me.md': 'delete me\n',
    'A.txt': 'plain text\n',
    [HOSTILE]: 'hostile\n',
    [NEWLINE]: 'newline\n',
    'sub/inner.md': 'inner\n',
  };
  for (const [name, text] of Object.entries(files)) await writeFile(join(docs, name), text);
  // A named pipe nobody writes to: opening it for reading would wait forever.
  execFileSync('mkfifo', [join(docs, 'sub', 'pipe.md')]);

  // A default application for plain text that records what it was given, so
  // the desktop's real lookup and launch run.
  const applications = join(data, 'applications');
  await mkdir(applications, { recursive: true });
  const recorder = join(root, 'record.sh');
  await writeFile(recorder, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${record}'\n`);
  await chmod(recorder, 0o755);
  await writeFile(
    join(applications, 'penrill-test-recorder.desktop'),
    `[Desktop Entry]\nType=Application\nName=Recorder\nExec=${recorder} %f\nMimeType=text/plain;\nNoDisplay=true\n`,
  );
  await writeFile(
    join(applications, 'mimeapps.list'),
    '[Default Applications]\ntext/plain=penrill-test-recorder.desktop\n',
  );
});

after(async () => {
  await rm(root, { recursive: true, force: true });
});

describe('the file tree', () => {
  let app;
  before(async () => {
    // `penrill notes.md` from a terminal in the document's folder.
    app = await launchPenrill({
      args: ['notes.md'],
      cwd: docs,
      env: { XDG_DATA_HOME: data, XDG_CONFIG_HOME: join(root, 'config') },
      ready: editorReady,
    });
    await waitForTitle(app, 'notes.md — penrill');
  });
  after(async () => {
    await app?.stop();
  });

  test('a relative start-up file roots the tree at its folder, in the backend order, names as text', async () => {
    const listing = await callCommand(app.session, 'list_dir', { path: docs });
    const expected = listing.value.map((e) => [e.is_dir ? 'tree-dir' : 'tree-file', e.is_dir ? `▸ ${e.name}` : e.name]);
    assert.deepEqual(
      expected.map(([, label]) => label).sort(),
      ['▸ Archive', '▸ sub', 'A.txt', 'delete-me.md', 'move-me.md', 'notes.md', 'other.md', 'rename-me.md', HOSTILE, NEWLINE].sort(),
    );
    await app.session.waitFor("return !!document.querySelector('#sidebar > ul.tree > li')");
    assert.deepEqual(await treeRows(app.session), expected);
    assert.equal(await app.session.execute("return document.querySelectorAll('#sidebar b').length"), 0);
    assert.equal(await toastText(app.session), null);
  });

  test('a folder expands to its own rows', async () => {
    await (await row(app.session, '▸ sub')).click();
    await row(app.session, 'inner.md');
    assert.equal(
      await app.session.execute(
        "return document.querySelector('#sidebar > ul.tree > li > ul.tree')?.parentElement.firstElementChild.textContent",
      ),
      '▾ sub',
    );
  });

  test('a click on a Markdown file opens it and the title follows', async () => {
    await (await row(app.session, 'other.md')).click();
    await waitForTitle(app, 'other.md — penrill');
    assert.match(
      await editorText(app.session),
      /Opened from the tree\./,
    );
  });

  test('a click on a named pipe says why it is not opened, and the window goes on answering', async () => {
    await (await row(app.session, 'pipe.md')).click();
    const expected = `Cannot read ${join(docs, 'sub', 'pipe.md')}: not a regular file`;
    await waitUntil(async () => (await toastText(app.session)) === expected, 'the message is shown', 5000);
    // The document open before stays, and the backend still answers.
    assert.equal(await windowTitle(app), 'other.md — penrill');
    assert.match(
      await editorText(app.session),
      /Opened from the tree\./,
    );
    const listing = await callCommand(app.session, 'list_dir', { path: join(docs, 'sub') });
    assert.deepEqual(listing.value.map((e) => e.name).sort(), ['inner.md', 'pipe.md']);
    // Later cases expect no message.
    await waitUntil(async () => (await toastText(app.session)) === null, 'the message is gone', 10000);
  });

  test('Rename… renames on disk and rebuilds the tree collapsed', async () => {
    await rightClick(app, 'rename-me.md');
    await (await menuItem(app.session, 'Rename…')).click();
    await answerPrompt(app.session, 'renamed.md');
    await row(app.session, 'renamed.md');
    assert.equal(await readFile(join(docs, 'renamed.md'), 'utf8'), 'rename me\n');
    assert.equal(await exists(join(docs, 'rename-me.md')), false);
    await row(app.session, '▸ sub');
    assert.equal(await app.session.execute("return document.querySelectorAll('#sidebar ul.tree').length"), 1);
  });

  test('Move to… moves the file into the folder chosen in the dialog', async () => {
    await rightClick(app, 'move-me.md');
    await (await menuItem(app.session, 'Move to…')).click();
    await answerFileDialog('Choose Folder', dest, { folder: true });
    await waitUntil(() => exists(join(dest, 'move-me.md')), 'the file is in the chosen folder');
    assert.equal(await exists(join(docs, 'move-me.md')), false);
    await app.session.waitFor(
      "return ![...document.querySelectorAll('#sidebar .tree-file')].some((s) => s.textContent === 'move-me.md')",
    );
  });

  test('Delete asks, then moves the file to the Trash with its record', async () => {
    await rightClick(app, 'delete-me.md');
    await (await menuItem(app.session, 'Delete')).click();
    await choose(app.session, 'delete');
    const trashed = join(data, 'Trash', 'files', 'delete-me.md');
    await waitUntil(() => exists(trashed), 'the file is in the Trash');
    assert.equal(await readFile(trashed, 'utf8'), 'delete me\n');
    const info = await readFile(join(data, 'Trash', 'info', 'delete-me.md.trashinfo'), 'utf8');
    assert.match(info, /^\[Trash Info\]\nPath=.*delete-me\.md\nDeletionDate=/);
    assert.equal(await exists(join(docs, 'delete-me.md')), false);
    // The tree is listed anew without the row; later cases click rows of that listing.
    await app.session.waitFor(
      `return ![...document.querySelectorAll('#sidebar .tree-file')].some((span) => span.textContent === 'delete-me.md');`,
    );
  });

  test('a click on another file hands it to the default application', async () => {
    await (await row(app.session, 'A.txt')).click();
    await waitUntil(() => exists(record), 'the default application was started');
    assert.equal(await readFile(record, 'utf8'), `${join(docs, 'A.txt')}\n`);
    assert.equal(await toastText(app.session), null);
  });

  test('after renaming the open document, Ctrl+S writes the edits to the renamed file', async () => {
    await rightClick(app, 'other.md');
    await (await menuItem(app.session, 'Rename…')).click();
    await answerPrompt(app.session, 'other-renamed.md');
    await waitForTitle(app, 'other-renamed.md — penrill');

    await typeInEditor(app.session, ' Edited after the rename.');
    await waitForTitle(app, '● other-renamed.md — penrill');
    await app.session.keys([Keys.CONTROL], 's');
    await waitForTitle(app, 'other-renamed.md — penrill');

    assert.match(await readFile(join(docs, 'other-renamed.md'), 'utf8'), /Edited after the rename\./);
    assert.equal(await exists(join(docs, 'other.md')), false);
  });

  // Whether a row reads `text` exactly, anywhere in the tree.
  function hasRow(text) {
    return app.session.execute(
      `return [...document.querySelectorAll('#sidebar .tree-dir, #sidebar .tree-file')]
         .some((span) => span.textContent === arguments[0]);`,
      text,
    );
  }

  test('a file another program creates in the document folder shows within a second, and goes when removed', async () => {
    const outside = join(docs, 'from-outside.md');
    await writeFile(outside, 'written by another program\n');
    await app.session.waitFor(
      `return [...document.querySelectorAll('#sidebar > ul.tree > li > .tree-file')]
         .some((span) => span.textContent === 'from-outside.md');`,
      { timeout: 1000, interval: 25 },
    );
    await rm(outside);
    await waitUntil(async () => !(await hasRow('from-outside.md')), 'the row is gone', 5000);
  });

  test('changes in an open sub-folder show there, with the tree neither rebuilt nor collapsed', async () => {
    if (!(await hasRow('▾ sub'))) await (await row(app.session, '▸ sub')).click();
    await row(app.session, 'inner.md');
    // A mark on the top list and the open folder's list: a rebuild would drop both.
    await app.session.execute(`
      document.querySelector('#sidebar > ul.tree').dataset.kept = 'yes';
      document.querySelector('#sidebar > ul.tree > li > ul.tree').dataset.kept = 'yes';`);
    await writeFile(join(docs, 'sub', 'new-inner.md'), 'new\n');
    execFileSync('mv', [join(docs, 'sub', 'inner.md'), join(docs, 'sub', 'renamed-inner.md')]);
    await app.session.waitFor(
      `const nested = document.querySelector('#sidebar > ul.tree > li > ul.tree');
       const names = [...(nested?.children ?? [])].map((li) => li.firstElementChild.textContent);
       return names.includes('new-inner.md') && names.includes('renamed-inner.md') && !names.includes('inner.md');`,
      { timeout: 5000 },
    );
    assert.equal(await app.session.execute("return document.querySelectorAll('#sidebar ul.tree[data-kept]').length"), 2);
    assert.equal(await hasRow('▾ sub'), true);
    assert.equal(await toastText(app.session), null);
  });
});
