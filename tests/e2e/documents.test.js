import { after, afterEach, before, beforeEach, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtemp, readdir, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { execFileSync } from 'node:child_process';

import { callCommand, launchPenrill } from './lib/app.js';
import { Keys } from './lib/webdriver.js';
import {
  answerFileDialog,
  cancelFileDialog,
  requestClose,
  windowGone,
  xdotool,
} from './lib/desktop.js';
import {
  choose,
  editorReady,
  editorText,
  hideToast,
  modalChoices,
  typeInEditor,
  visibleToast,
  waitForTitle,
  waitForToast,
  windowTitle,
} from './lib/page.js';

const SHOWN_NAME = 'caf\uFFFD.md';
const NOT_UTF8 = 'its name is not valid UTF-8';

// Every name in the folder with its bytes, as the file system has them.
async function folderBytes(folder) {
  const names = await readdir(folder, { encoding: 'buffer' });
  const seen = [];
  for (const name of names) {
    const path = Buffer.concat([Buffer.from(`${folder}/`), name]);
    seen.push([name.toString('latin1'), (await readFile(path)).toString('latin1')]);
  }
  return seen.sort();
}

// The tree row of the Latin-1 name: the one marked as such, or (where rows
// are not marked) the first that reads as it does.
async function clickLatin1Row(app, button) {
  const { x, y } = await app.session.waitFor(
    `const spans = [...document.querySelectorAll('#sidebar .tree-file')].filter((s) => s.textContent === arguments[0]);
     const span = spans.find((s) => s.classList.contains('tree-invalid-name')) ?? spans[0];
     if (!span) return null;
     const r = span.getBoundingClientRect();
     return { x: Math.round(r.left + Math.min(r.width / 2, 40)), y: Math.round(r.top + r.height / 2) };`,
    { args: [SHOWN_NAME] },
  );
  await xdotool('mousemove', '--window', app.windowId, '--sync', String(x), String(y));
  await xdotool('click', button);
}

let dir;
before(async () => {
  dir = await mkdtemp(join(tmpdir(), 'penrill-docs-'));
  await writeFile(join(dir, 'notes.md'), '# Hello\n\nWorld of notes.\n');
  await writeFile(join(dir, 'other.md'), '# Other\n\nAnother file.\n');
  await writeFile(join(dir, 'latin1.md'), Buffer.from([0x63, 0x61, 0x66, 0xe9, 0x0a]));
  // A Latin-1 name, and the file its shown text names.
  await writeFile(Buffer.from(`${dir}/caf\xe9.md`, 'latin1'), 'latin-1 name\n');
  await writeFile(join(dir, SHOWN_NAME), 'the neighbour\n');
  await writeFile(join(dir, 'tasks.md'), '# Tasks\n\n- [ ] open\n- [x] done\n\n| a | b |\n| --- | --- |\n| 1 | 2 |\n');
});
after(async () => {
  await rm(dir, { recursive: true, force: true });
});

describe('start-up file', () => {
  test('a relative file on the command line opens with its title', async () => {
    const app = await launchPenrill({ args: ['notes.md'], cwd: dir, ready: editorReady });
    try {
      await waitForTitle(app, 'notes.md — penrill');
      assert.match(await editorText(app.session), /Hello[\s\S]*World of notes\./);
      // The name is resolved against the folder penrill was started in.
      assert.deepEqual(await callCommand(app.session, 'get_startup_file', {}), {
        value: join(dir, 'notes.md'),
      });
    } finally {
      await app.stop();
    }
  });

  test('a tree entry whose name is not UTF-8 is refused by name and no other file is touched', async () => {
    const app = await launchPenrill({ args: ['other.md'], cwd: dir, ready: editorReady });
    try {
      await waitForTitle(app, 'other.md — penrill');
      const before = await folderBytes(dir);
      const refusal = (verb) => `penrill cannot ${verb} ${SHOWN_NAME}: ${NOT_UTF8}`;

      // Opening it leaves the document as it was: Ctrl+S writes no other file.
      await clickLatin1Row(app, '1');
      assert.equal(await waitForToast(app.session), refusal('open'));
      await hideToast(app.session);
      await app.session.keys([Keys.CONTROL], 's');
      await new Promise((resolve) => setTimeout(resolve, 500));
      assert.equal(await windowTitle(app), 'other.md — penrill');

      // Delete is refused before it asks; the neighbour stays.
      await clickLatin1Row(app, '3');
      await app.session.waitFor("return !!document.querySelector('div.context-menu')");
      await app.session.execute(
        "[...document.querySelectorAll('div.context-menu button')].find((b) => b.textContent === 'Delete').click()",
      );
      assert.equal(await waitForToast(app.session), refusal('delete'));
      assert.equal(await app.session.execute("return !!document.querySelector('.modal-overlay')"), false);

      // The backend refuses the shown text on its own.
      const saved = await callCommand(app.session, 'save_file', { path: join(dir, SHOWN_NAME), content: 'x' });
      assert.equal(saved.error, `penrill cannot save ${join(dir, SHOWN_NAME)}: ${NOT_UTF8}`);
      assert.deepEqual(await folderBytes(dir), before);
    } finally {
      await app.stop();
    }
  });

  test('a start-up file that is not UTF-8 leaves an untitled editor and says why', async () => {
    const app = await launchPenrill({ args: ['latin1.md'], cwd: dir, ready: editorReady });
    try {
      const toast = await app.session.waitFor(
        visibleToast,
      );
      assert.equal(toast, `Cannot read ${join(dir, 'latin1.md')}: stream did not contain valid UTF-8`);
      assert.equal((await editorText(app.session)).trim(), '');
      assert.equal(await windowTitle(app), 'penrill');
    } finally {
      await app.stop();
    }
  });

  test('a start-up file that is a named pipe leaves an untitled editor and says why', async () => {
    // Nobody writes to it: reading it would wait forever.
    execFileSync('mkfifo', [join(dir, 'pipe.md')]);
    const app = await launchPenrill({ args: ['pipe.md'], cwd: dir, ready: editorReady });
    try {
      const toast = await app.session.waitFor(
        visibleToast,
      );
      assert.equal(toast, `Cannot read ${join(dir, 'pipe.md')}: not a regular file`);
      assert.equal((await editorText(app.session)).trim(), '');
      assert.equal(await windowTitle(app), 'penrill');
    } finally {
      await app.stop();
    }
  });
});

test('opening a document the editor rewrites in its own style leaves it unmarked', async () => {
  const app = await launchPenrill({ args: ['tasks.md'], cwd: dir, ready: editorReady });
  try {
    await waitForTitle(app, 'tasks.md — penrill');
    // The editor reports the settled document a moment after it is shown.
    await new Promise((resolve) => setTimeout(resolve, 1500));
    assert.equal(await windowTitle(app), 'tasks.md — penrill');
  } finally {
    await app.stop();
  }
});

describe('editing and saving', () => {
  let app;
  beforeEach(async () => {
    app = await launchPenrill({ ready: editorReady });
  });
  afterEach(async () => {
    await app?.stop();
  });

  test('typing marks an untitled document; Ctrl+S saves it through the dialog', async () => {
    await typeInEditor(app.session, 'Typed words');
    await waitForTitle(app, '● Untitled — penrill');

    const target = join(dir, 'saved-by-shortcut.md');
    await app.session.keys([Keys.CONTROL], 's');
    await answerFileDialog('Save File', target);
    await waitForTitle(app, 'saved-by-shortcut.md — penrill');
    assert.equal((await readFile(target, 'utf8')).trim(), 'Typed words');
  });

  test('a file that is not UTF-8 shows the backend message and keeps the document', async () => {
    await typeInEditor(app.session, 'Keep me');
    await waitForTitle(app, '● Untitled — penrill');
    await (await app.session.find('#btn-open')).click();
    await answerFileDialog('Open File', join(dir, 'latin1.md'));
    await choose(app.session, 'discard');
    const toast = await app.session.waitFor(
      visibleToast,
    );
    assert.equal(toast, `Cannot read ${join(dir, 'latin1.md')}: stream did not contain valid UTF-8`);
    assert.match(await editorText(app.session), /Keep me/);
    assert.equal(await windowTitle(app), '● Untitled — penrill');
  });
});

describe('unsaved changes before opening another file', () => {
  let app;
  beforeEach(async () => {
    app = await launchPenrill({ args: ['notes.md'], cwd: dir, ready: editorReady });
    await waitForTitle(app, 'notes.md — penrill');
    await typeInEditor(app.session, ' more');
    await waitForTitle(app, '● notes.md — penrill');
    await (await app.session.find('#btn-open')).click();
    await answerFileDialog('Open File', join(dir, 'other.md'));
    await app.session.waitFor("return !!document.querySelector('.modal-overlay')");
  });
  afterEach(async () => {
    await app?.stop();
  });

  test('the question offers Save, Discard and Cancel; Cancel keeps the document', async () => {
    assert.deepEqual(await modalChoices(app.session), ['save', 'discard', 'cancel']);
    await choose(app.session, 'cancel');
    await new Promise((resolve) => setTimeout(resolve, 300));
    assert.equal(await windowTitle(app), '● notes.md — penrill');
    assert.match(await editorText(app.session), /more/);
  });

  test('Discard opens the other file and leaves the first unchanged on disk', async () => {
    await choose(app.session, 'discard');
    await waitForTitle(app, 'other.md — penrill');
    assert.match(await editorText(app.session), /Another file\./);
    assert.equal(await readFile(join(dir, 'notes.md'), 'utf8'), '# Hello\n\nWorld of notes.\n');
  });

  test('Save writes the first file, then opens the other', async () => {
    const copy = join(dir, 'notes.md');
    const before = await readFile(copy, 'utf8');
    await choose(app.session, 'save');
    await waitForTitle(app, 'other.md — penrill');
    const saved = await readFile(copy, 'utf8');
    assert.notEqual(saved, before);
    assert.match(saved, /more/);
    await writeFile(copy, before);
  });
});

describe('closing the window', () => {
  test('with unsaved changes it asks, Cancel keeps it, Discard ends with status 0', async () => {
    const app = await launchPenrill({ ready: editorReady });
    try {
      await typeInEditor(app.session, 'Unsaved');
      await waitForTitle(app, '● Untitled — penrill');

      await requestClose(app.windowId);
      await choose(app.session, 'cancel');
      await new Promise((resolve) => setTimeout(resolve, 300));
      assert.equal(await windowTitle(app), '● Untitled — penrill');

      await requestClose(app.windowId);
      await choose(app.session, 'discard', { closes: true });
      assert.ok(await windowGone(app.windowId));
      assert.equal(await app.exitStatus(), 0);
    } finally {
      await app.stop();
    }
  });

  test('Save on an untitled document with the dialog cancelled keeps the window', async () => {
    const app = await launchPenrill({ ready: editorReady });
    try {
      await typeInEditor(app.session, 'Unsaved');
      await waitForTitle(app, '● Untitled — penrill');
      await requestClose(app.windowId);
      await choose(app.session, 'save');
      await cancelFileDialog('Save File');
      await new Promise((resolve) => setTimeout(resolve, 500));
      assert.equal(await windowTitle(app), '● Untitled — penrill');
      assert.equal(await app.exitStatus(500), null);
    } finally {
      await app.stop();
    }
  });

  test('without unsaved changes it closes at once with status 0', async () => {
    const app = await launchPenrill({ ready: editorReady });
    try {
      await requestClose(app.windowId);
      assert.ok(await windowGone(app.windowId));
      assert.equal(await app.exitStatus(), 0);
    } finally {
      await app.stop();
    }
  });
});
