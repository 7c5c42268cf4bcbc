import { describe, test, mock } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { JSDOM } from 'jsdom';
import { newFakeEditor } from '../helpers/fake-editor.js';
import { standInWebkit } from '../helpers/native-shell.js';

const dom = new JSDOM(readFileSync(new URL('../../index.html', import.meta.url), 'utf8'));
globalThis.window = dom.window;
globalThis.document = dom.window.document;
globalThis.navigator = dom.window.navigator;

// The backend as the page reaches it: files, the watch's answer about the
// document's file, and a record of every call.
const calls = [];
// `reading`, when set, is awaited before open_file answers (a slow read).
// `chosen`: the file the Save As dialog answers (it has asked before
// answering a file that exists).
const disk = { files: {}, state: 'same', version: 'v0', reading: null, chosen: '/d/elsewhere.md' };

window.webkit = standInWebkit({
  async penrill({ cmd, args }) {
    calls.push({ name: cmd, args });
    if (cmd === 'open_file') {
      if (disk.reading) await disk.reading;
      if (args.path in disk.files) return disk.files[args.path];
      throw `Cannot read ${args.path}: No such file or directory (os error 2)`;
    }
    if (cmd === 'save_file') {
      disk.files[args.path] = args.content;
      disk.state = 'same';
      return null;
    }
    throw `Command ${cmd} not found`;
  },
  async penrill_shell({ op, args }) {
    calls.push({ name: op, args });
    if (op === 'watch.follow') return `token-for-${args.path}`;
    if (op === 'watch.check') return { state: disk.state, version: disk.version };
    if (op === 'dialog.save') return disk.chosen;
    return null;
  },
});

const { DocumentState, setPath, setDirty } = await import('../../src/document/document-state.js');
const { EditorHost, currentMarkdown, initEditor, loadMarkdown, setEditorFactory } = await import(
  '../../src/editor/editor-host.js'
);
const { saveDocument, saveDocumentAs } = await import('../../src/document/document-actions.js');
const { DiskWatch, connectDiskWatch, diskChangeAction, messages } = await import(
  '../../src/document/disk-watch.js'
);

setEditorFactory(newFakeEditor);
mock.timers.enable({ apis: ['setTimeout'] });

await initEditor(document.getElementById('editor'), () => setDirty(true));
await connectDiskWatch();

const toast = document.getElementById('toast');
const PATH = '/d/notes.md';
const MINE = '# Notes\n\nmy unsaved words\n';
const THEIRS = '# Notes\n\nwritten by another program\n';

async function flush() {
  for (let i = 0; i < 20; i += 1) await new Promise((resolve) => setImmediate(resolve));
}

function choicesShown() {
  return [...document.querySelectorAll('.modal-overlay button[data-choice]')].map(
    (b) => b.dataset.choice,
  );
}

async function answer(choice) {
  await flush();
  const button = document.querySelector(`.modal-overlay button[data-choice="${choice}"]`);
  assert.ok(button, `a question offering "${choice}" is shown`);
  button.click();
  await flush();
}

function named(name) {
  return calls.filter((c) => c.name === name).map((c) => c.args);
}

// The document at PATH, opened and followed; `dirty` with unsaved text.
async function openAt({ dirty }) {
  for (const overlay of document.querySelectorAll('.modal-overlay')) overlay.remove();
  disk.files = { [PATH]: THEIRS };
  disk.state = 'same';
  disk.version = 'v0';
  disk.reading = null;
  DiskWatch.keptVersion = null;
  await loadMarkdown(MINE);
  setPath(PATH);
  await flush();
  if (dirty) setDirty(true);
  calls.length = 0;
  toast.hidden = true;
}

async function fileChanged(change, path = PATH) {
  window.__penrillShell.dispatch('file-changed', { path, change });
  await flush();
}

test('what a change on disk leads to, for clean and dirty documents', () => {
  const table = [
    // dirty, disk, keptOver, action
    [false, 'changed', false, 'reload'],
    [true, 'changed', false, 'ask'],
    [true, 'changed', true, 'none'],
    [false, 'missing', false, 'mark-dirty'],
    [true, 'missing', false, 'mark-dirty'],
    // Our own save leaves the file as the document's: nothing to do.
    [false, 'same', false, 'none'],
    [true, 'same', false, 'none'],
  ];
  for (const [dirty, diskState, keptOver, action] of table) {
    assert.equal(
      diskChangeAction({ dirty, disk: diskState, keptOver }),
      action,
      `${dirty ? 'dirty' : 'clean'} × ${diskState}${keptOver ? ' (kept)' : ''}`,
    );
  }
});

describe('following the document', () => {
  test('each new path is followed once; the same path again is not', async () => {
    calls.length = 0;
    setPath('/d/a.md');
    setPath('/d/a.md');
    setDirty(true);
    setPath('/d/b.md');
    await flush();
    assert.deepEqual(named('watch.follow'), [{ path: '/d/a.md' }, { path: '/d/b.md' }]);
    assert.equal(DiskWatch.baseline, 'token-for-/d/b.md');
  });
});

describe('a change made by another program', () => {
  test('a clean document reloads with a message', async () => {
    await openAt({ dirty: false });
    disk.state = 'changed';
    await fileChanged('changed');
    assert.deepEqual(named('open_file'), [{ path: PATH }]);
    assert.equal(currentMarkdown(), THEIRS);
    assert.equal(DocumentState.dirty, false);
    assert.equal(toast.textContent, messages.reloaded('notes.md'));
    assert.deepEqual(choicesShown(), []);
  });

  // The file changes while the document is clean; before the reload puts
  // the new text in, the user types (the editor reports it only after a
  // pause, or already did).
  for (const reported of [false, true]) {
    test(`typing while the file is read is asked about, not dropped (${reported ? 'reported' : 'not yet reported'})`, async () => {
      await openAt({ dirty: false });
      disk.state = 'changed';
      let readDone;
      disk.reading = new Promise((resolve) => {
        readDone = resolve;
      });
      await fileChanged('changed');
      assert.deepEqual(named('open_file'), [{ path: PATH }], 'the reload was decided on');
      EditorHost.editor.markdown = `${MINE}typed\n`;
      if (reported) setDirty(true);
      readDone();
      await flush();
      assert.equal(currentMarkdown(), `${MINE}typed\n`, 'the typed text is still there');
      assert.deepEqual(choicesShown(), ['reload', 'keep']);
      await answer('keep');
      assert.equal(currentMarkdown(), `${MINE}typed\n`);
      assert.equal(DocumentState.dirty, true);
      assert.equal(toast.hidden, true, 'no reload is reported');
    });
  }

  test('after the question, "Reload and lose my changes" reloads', async () => {
    await openAt({ dirty: false });
    disk.state = 'changed';
    let readDone;
    disk.reading = new Promise((resolve) => {
      readDone = resolve;
    });
    await fileChanged('changed');
    EditorHost.editor.markdown = `${MINE}typed\n`;
    readDone();
    await answer('reload');
    assert.equal(currentMarkdown(), THEIRS);
    assert.equal(DocumentState.dirty, false);
    assert.equal(toast.textContent, messages.reloaded('notes.md'));
  });

  test('a dirty document asks; "Keep mine" keeps the text and is not asked again', async () => {
    await openAt({ dirty: true });
    disk.state = 'changed';
    await fileChanged('changed');
    assert.deepEqual(choicesShown(), ['reload', 'keep']);
    assert.equal(
      document.querySelector('.modal-overlay p').textContent,
      messages.changedWhileDirty('notes.md'),
    );
    await answer('keep');
    assert.equal(currentMarkdown(), MINE);
    assert.equal(DocumentState.dirty, true);
    setDirty(false);
    assert.equal(DocumentState.dirty, true, 'editing back to the loaded text leaves it dirty');
    assert.deepEqual(named('open_file'), []);

    await fileChanged('changed');
    assert.deepEqual(choicesShown(), [], 'the same outside text is not asked about again');
    disk.version = 'v1';
    await fileChanged('changed');
    assert.deepEqual(choicesShown(), ['reload', 'keep'], 'a newer outside text is');
    await answer('keep');
  });

  test('"Reload and lose my changes" shows the file and leaves the document clean', async () => {
    await openAt({ dirty: true });
    disk.state = 'changed';
    await fileChanged('changed');
    await answer('reload');
    assert.equal(currentMarkdown(), THEIRS);
    assert.equal(DocumentState.dirty, false);
    assert.equal(DocumentState.currentPath, PATH);
  });

  test('events during an open question lead to one more look, not a second question', async () => {
    await openAt({ dirty: true });
    disk.state = 'changed';
    await fileChanged('changed');
    await fileChanged('changed');
    await fileChanged('changed');
    assert.equal(document.querySelectorAll('.modal-overlay').length, 1);
    await answer('keep');
    assert.equal(document.querySelectorAll('.modal-overlay').length, 0);
  });

  for (const dirty of [false, true]) {
    test(`a deleted or moved file leaves the ${dirty ? 'dirty' : 'clean'} document dirty, with its text`, async () => {
      await openAt({ dirty });
      disk.state = 'missing';
      await fileChanged('missing');
      assert.equal(DocumentState.dirty, true);
      assert.equal(DocumentState.currentPath, PATH);
      assert.equal(currentMarkdown(), MINE);
      assert.equal(toast.textContent, messages.missing('notes.md'));
      setDirty(false);
      assert.equal(DocumentState.dirty, true, 'editing back to the loaded text leaves it dirty');
    });
  }

  test('a file that goes between the look and the reload leaves the document dirty, also when edits bring its text back', async () => {
    // Clean: the change reloads; dirty: Reload and lose my changes.
    for (const dirty of [false, true]) {
      await openAt({ dirty });
      disk.state = 'changed';
      let read;
      disk.reading = new Promise((resolve) => {
        read = resolve;
      });
      const reacting = fileChanged('changed');
      if (dirty) await answer('reload');
      delete disk.files[PATH];
      read();
      await reacting;
      await flush();
      assert.equal(currentMarkdown(), MINE, `dirty ${dirty}: the text stays`);
      assert.match(toast.textContent, /No such file or directory/);
      assert.equal(DocumentState.dirty, true, `dirty ${dirty}: unsaved, for the file is gone`);
      setDirty(false);
      assert.equal(DocumentState.dirty, true, `dirty ${dirty}: editing back to the loaded text leaves it dirty`);
    }
  });

  test('an event that our own save overtook, or about another file, changes nothing', async () => {
    await openAt({ dirty: false });
    disk.state = 'same';
    await fileChanged('changed');
    await fileChanged('changed', '/d/other.md');
    assert.deepEqual(named('open_file'), []);
    assert.equal(toast.hidden, true);
    assert.equal(currentMarkdown(), MINE);
  });
});

describe('saving over a change made on disk', () => {
  test('Save asks; Cancel writes nothing and keeps the document dirty', async () => {
    await openAt({ dirty: true });
    disk.state = 'changed';
    const saving = saveDocument();
    await flush();
    assert.deepEqual(choicesShown(), ['overwrite', 'cancel']);
    await answer('cancel');
    assert.equal(await saving, false);
    assert.deepEqual(named('save_file'), []);
    assert.equal(disk.files[PATH], THEIRS);
    assert.equal(DocumentState.dirty, true);
  });

  test('Overwrite writes the document', async () => {
    await openAt({ dirty: true });
    disk.state = 'changed';
    const saving = saveDocument();
    await answer('overwrite');
    assert.equal(await saving, true);
    assert.equal(disk.files[PATH], MINE);
    assert.equal(DocumentState.dirty, false);
  });

  test('an untouched file, or Save As to another file, is written without the question', async () => {
    await openAt({ dirty: true });
    assert.equal(await saveDocument(), true);
    assert.deepEqual(named('save_file'), [{ path: PATH, content: MINE }]);

    await openAt({ dirty: true });
    disk.state = 'changed';
    assert.equal(await saveDocumentAs(), true);
    assert.deepEqual(choicesShown(), []);
    assert.deepEqual(named('save_file'), [{ path: '/d/elsewhere.md', content: MINE }]);
    assert.equal(disk.files[PATH], THEIRS);
  });

  test("Save As onto the document's own changed file asks once: the dialog's question is not asked again", async () => {
    await openAt({ dirty: true });
    disk.state = 'changed';
    disk.chosen = PATH;
    try {
      const saving = saveDocumentAs();
      await flush();
      assert.deepEqual(choicesShown(), [], 'no second question');
      assert.equal(await saving, true);
      assert.deepEqual(named('save_file'), [{ path: PATH, content: MINE }]);
      assert.equal(DocumentState.dirty, false);
    } finally {
      disk.chosen = '/d/elsewhere.md';
    }
  });
});
