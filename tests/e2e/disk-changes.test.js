// The open document and its file on disk in the real program: changes made
// by another program reload a clean document, ask before dropping unsaved
// changes, and are never silently overwritten by Save; our own saves are not
// mistaken for them; a file deleted outside leaves the document unsaved; a
// save that fails says so and keeps the window.
import { after, afterEach, before, beforeEach, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, mkdtemp, readFile, rename, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import { launchPenrill } from './lib/app.js';
import { Keys } from './lib/webdriver.js';
import { requestClose, windowGone } from './lib/desktop.js';
import {
  EDITOR,
  choose,
  editorReady,
  editorText,
  modalChoices,
  toastText,
  typeInEditor,
  waitForChoices,
  waitForEditorText,
  waitForTitle,
  windowTitle,
} from './lib/page.js';

const ORIGINAL = '# Hello\n\nWorld of notes.\n';

let dir;
before(async () => {
  dir = await mkdtemp(join(tmpdir(), 'penrill-disk-'));
});
after(async () => {
  await rm(dir, { recursive: true, force: true });
});

describe('a document whose file another program changes', () => {
  let app;
  let file;
  beforeEach(async () => {
    file = join(dir, `doc-${Date.now()}.md`);
    await writeFile(file, ORIGINAL);
    app = await launchPenrill({ args: [file], ready: editorReady });
    await waitForEditorText(app.session, 'World of notes');
  });
  afterEach(async () => {
    await app?.stop();
  });

  test('clean: a rewrite in place and a replace by rename are both shown, with a message', async () => {
    await writeFile(file, '# Hello\n\nRewritten in place.\n');
    await waitForEditorText(app.session, 'Rewritten in place');
    assert.match(await toastText(app.session), /changed on disk and was reloaded/);

    await writeFile(`${file}.tmp`, '# Hello\n\nReplaced by rename.\n');
    await rename(`${file}.tmp`, file);
    await waitForEditorText(app.session, 'Replaced by rename');
    assert.equal(await windowTitle(app), `${file.split('/').pop()} — penrill`);
    assert.deepEqual(await modalChoices(app.session), []);
  });

  test('dirty: the question; Keep mine keeps the text, Save then asks and Cancel leaves their text', async () => {
    const name = file.split('/').pop();
    await typeInEditor(app.session, ' mine');
    await waitForTitle(app, `● ${name} — penrill`);
    await writeFile(file, '# Hello\n\nTheirs.\n');
    await waitForChoices(app.session, ['reload', 'keep']);
    await choose(app.session, 'keep');
    assert.match(await editorText(app.session), /mine/);
    await waitForTitle(app, `● ${name} — penrill`);

    await app.session.keys([Keys.CONTROL], 's');
    await waitForChoices(app.session, ['overwrite', 'cancel']);
    await choose(app.session, 'cancel');
    await sleep(500);
    assert.equal(await readFile(file, 'utf8'), '# Hello\n\nTheirs.\n');
    assert.equal(await windowTitle(app), `● ${name} — penrill`);

    await app.session.keys([Keys.CONTROL], 's');
    await waitForChoices(app.session, ['overwrite', 'cancel']);
    await choose(app.session, 'overwrite');
    await waitForTitle(app, `${name} — penrill`);
    assert.match(await readFile(file, 'utf8'), /mine/);
  });

  test('dirty: Reload and lose my changes shows their text, clean', async () => {
    const name = file.split('/').pop();
    await typeInEditor(app.session, ' mine');
    await waitForTitle(app, `● ${name} — penrill`);
    await writeFile(`${file}.tmp`, '# Hello\n\nTheirs by rename.\n');
    await rename(`${file}.tmp`, file);
    await waitForChoices(app.session, ['reload', 'keep']);
    await choose(app.session, 'reload');
    await waitForEditorText(app.session, 'Theirs by rename');
    await waitForTitle(app, `${name} — penrill`);
    assert.doesNotMatch(await editorText(app.session), /mine/);
  });

  test('our own save is not taken for an outside change', async () => {
    const name = file.split('/').pop();
    // A reload would build a new editor: mark this one to see that it stays.
    await app.session.execute(`document.querySelector('${EDITOR}').dataset.marked = 'yes'`);
    await typeInEditor(app.session, ' saved by us');
    await waitForTitle(app, `● ${name} — penrill`);
    await app.session.keys([Keys.CONTROL], 's');
    await waitForTitle(app, `${name} — penrill`);
    await sleep(1500);
    assert.equal(await app.session.execute(`return document.querySelector('${EDITOR}').dataset.marked ?? null`), 'yes');
    assert.equal(await toastText(app.session), null);
    assert.deepEqual(await modalChoices(app.session), []);
    assert.match(await readFile(file, 'utf8'), /saved by us/);
  });

  test('deleted outside: the document is left unsaved, with its text', async () => {
    const name = file.split('/').pop();
    await rm(file);
    await waitForTitle(app, `● ${name} — penrill`);
    assert.match(await editorText(app.session), /World of notes/);
    assert.match(await toastText(app.session), /deleted or moved/);
  });
});

test('a save that fails keeps the document unsaved, and the close guard keeps the window', async () => {
  const folder = join(dir, 'gone');
  await mkdir(folder);
  const file = join(folder, 'lost.md');
  await writeFile(file, ORIGINAL);
  const app = await launchPenrill({ args: [file], ready: editorReady });
  try {
    await waitForEditorText(app.session, 'World of notes');
    await typeInEditor(app.session, ' unsaved');
    await waitForTitle(app, '● lost.md — penrill');
    await rm(folder, { recursive: true });

    await app.session.keys([Keys.CONTROL], 's');
    // The message as it first shows: the watch may soon report the deleted
    // folder with a message of its own.
    const shown = await app.session.waitFor(
      "const t = document.getElementById('toast'); return !t.hidden && t.textContent.startsWith('Cannot save') && t.textContent",
    );
    assert.equal(shown, `Cannot save ${file}: No such file or directory (os error 2)`);
    assert.equal(await windowTitle(app), '● lost.md — penrill');

    await requestClose(app.windowId);
    await waitForChoices(app.session, ['save', 'discard', 'cancel']);
    await choose(app.session, 'save');
    await sleep(1000);
    assert.equal(await windowGone(app.windowId, 500), false);
    assert.equal(await app.exitStatus(500), null);
    assert.match(await editorText(app.session), /unsaved/);
  } finally {
    await app.stop();
  }
});
