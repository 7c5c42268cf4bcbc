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

// The backend's recovery and watch operations, recorded; `failWrites` makes
// each write fail with that message.
const calls = [];
const backend = { leftovers: [], failWrites: null, files: {} };

window.webkit = standInWebkit({
  async penrill({ cmd, args }) {
    calls.push({ name: cmd, args });
    if (cmd === 'save_file') return null;
    if (cmd === 'open_file') return backend.files[args.path];
    throw `Command ${cmd} not found`;
  },
  async penrill_shell({ op, args }) {
    calls.push({ name: op, args });
    if (op === 'recovery.write' && backend.failWrites) throw backend.failWrites;
    if (op === 'recovery.leftovers') return backend.leftovers;
    if (op === 'watch.follow') return 'token';
    if (op === 'watch.check') return { state: 'same', version: '' };
    if (op === 'window.destroy') return null;
    return null;
  },
});

const { DocumentState, setDirty, setPath, subscribe, titleListener } = await import(
  '../../src/document/document-state.js'
);
const { EditorHost, currentMarkdown, initEditor, setEditorFactory } = await import(
  '../../src/editor/editor-host.js'
);
const { closeGuard, openDocument, saveDocument } = await import('../../src/document/document-actions.js');
const { connectDiskWatch } = await import('../../src/document/disk-watch.js');
const { Recovery, WRITE_DELAY_MS, connectRecovery, messages, noteEdit, offerRecovered } =
  await import('../../src/document/recovery.js');
const { currentWindow } = await import('../../src/app/shell.js');

setEditorFactory(newFakeEditor);
mock.timers.enable({ apis: ['setTimeout'] });

await initEditor(document.getElementById('editor'), () => setDirty(true));
subscribe(titleListener(currentWindow()));
await connectDiskWatch();
connectRecovery();

const toast = document.getElementById('toast');

async function flush() {
  for (let i = 0; i < 20; i += 1) await new Promise((resolve) => setImmediate(resolve));
}

function named(name) {
  return calls.filter((c) => c.name === name).map((c) => c.args);
}

function recoveryCalls() {
  return calls.filter((c) => c.name.startsWith('recovery.')).map((c) => c.name);
}

// A report of the editor: the text becomes the last known one, as the editor
// host records it, and the document is changed.
function edit(text) {
  EditorHost.lastMarkdown = text;
  EditorHost.editor.markdown = text;
  setDirty(true);
  noteEdit();
}

async function reset(path = '/d/notes.md') {
  for (const overlay of document.querySelectorAll('.modal-overlay')) overlay.remove();
  Recovery.closing = false;
  backend.failWrites = null;
  setPath(path);
  await flush();
  mock.timers.tick(WRITE_DELAY_MS * 2);
  await flush();
  calls.length = 0;
  toast.hidden = true;
}

async function answer(choice) {
  await flush();
  const button = document.querySelector(`.modal-overlay button[data-choice="${choice}"]`);
  assert.ok(button, `a question offering "${choice}" is shown`);
  button.click();
  await flush();
}

describe('keeping a copy while the document has unsaved changes', () => {
  test('written about 2 s after typing pauses, with the path and the text', async () => {
    await reset();
    edit('one');
    mock.timers.tick(WRITE_DELAY_MS - 100);
    edit('one two');
    mock.timers.tick(WRITE_DELAY_MS - 100);
    await flush();
    assert.deepEqual(named('recovery.write'), [], 'typing postpones the copy');
    mock.timers.tick(100);
    await flush();
    assert.deepEqual(named('recovery.write'), [{ path: '/d/notes.md', text: 'one two' }]);
  });

  test('an untitled document is kept without a path; a clean one is never kept', async () => {
    await reset();
    mock.timers.tick(WRITE_DELAY_MS * 3);
    await flush();
    assert.deepEqual(recoveryCalls(), []);
    DocumentState.currentPath = null;
    edit('untitled words');
    mock.timers.tick(WRITE_DELAY_MS);
    await flush();
    assert.deepEqual(named('recovery.write'), [{ path: '', text: 'untitled words' }]);
  });

  test('a document marked changed without an edit (its file vanished) is kept too', async () => {
    await reset();
    setDirty(true);
    mock.timers.tick(WRITE_DELAY_MS);
    await flush();
    assert.equal(named('recovery.write').length, 1);
  });

  test('saving removes the copy, after the write that came before it', async () => {
    await reset();
    edit('to be saved');
    mock.timers.tick(WRITE_DELAY_MS);
    assert.equal(await saveDocument(), true);
    await flush();
    assert.deepEqual(recoveryCalls(), ['recovery.write', 'recovery.remove']);
    mock.timers.tick(WRITE_DELAY_MS * 2);
    await flush();
    assert.deepEqual(recoveryCalls(), ['recovery.write', 'recovery.remove']);
  });

  test('opening another file after Discard removes the copy', async () => {
    await reset();
    backend.files['/d/other.md'] = 'other';
    edit('dropped');
    mock.timers.tick(WRITE_DELAY_MS);
    const opening = openDocument('/d/other.md');
    await answer('discard');
    await opening;
    assert.deepEqual(recoveryCalls(), ['recovery.write', 'recovery.remove']);
  });

  test('closing with Discard removes the copy before the window goes, and writes no more', async () => {
    await reset();
    edit('discarded at close');
    mock.timers.tick(WRITE_DELAY_MS);
    edit('discarded at close, more');
    const request = { preventDefault() {} };
    const closing = closeGuard(currentWindow())(request);
    await answer('discard');
    await closing;
    const order = calls
      .filter((c) => c.name.startsWith('recovery.') || c.name === 'window.destroy')
      .map((c) => c.name);
    assert.deepEqual(order, ['recovery.write', 'recovery.remove', 'window.destroy']);
    mock.timers.tick(WRITE_DELAY_MS * 2);
    await flush();
    assert.equal(named('recovery.write').length, 1);
  });

  test('a failing write is shown once for a run of failures', async () => {
    await reset();
    backend.failWrites = 'Cannot keep a recovery copy in /s: No space left on device (os error 28)';
    edit('a');
    mock.timers.tick(WRITE_DELAY_MS);
    await flush();
    assert.equal(toast.textContent, backend.failWrites);
    toast.hidden = true;
    edit('ab');
    mock.timers.tick(WRITE_DELAY_MS);
    await flush();
    assert.equal(named('recovery.write').length, 2);
    assert.equal(toast.hidden, true);
  });
});

describe('copies left by a session that ended unexpectedly', () => {
  test('are offered one by one; Restore gives a dirty document with its path, Discard drops', async () => {
    await reset();
    calls.length = 0;
    backend.leftovers = [
      { id: 'c-1.json', path: '/d/plan.md', text: '# Plan\n\nrestored\n', baseline: 'old-token' },
      { id: 'c-2.json', path: null, text: 'untitled draft', baseline: null },
    ];
    const offering = offerRecovered();
    await flush();
    assert.equal(document.querySelector('.modal-overlay p').textContent, messages.offer('plan.md'));
    await answer('restore');
    assert.equal(currentMarkdown(), '# Plan\n\nrestored\n');
    assert.equal(DocumentState.currentPath, '/d/plan.md');
    assert.equal(DocumentState.dirty, true);
    assert.deepEqual(named('watch.follow').at(-1), { path: '/d/plan.md', baseline: 'old-token' });

    assert.equal(document.querySelector('.modal-overlay p').textContent, messages.offer('Untitled'));
    await answer('discard');
    await offering;
    assert.deepEqual(named('recovery.restore'), [{ id: 'c-1.json' }]);
    assert.deepEqual(named('recovery.discard'), [{ id: 'c-2.json' }]);
    // Restoring never writes the file by itself.
    assert.deepEqual(named('save_file'), []);
  });

  test('Restore over unsaved changes asks first; Cancel leaves the copy for the next start', async () => {
    await reset();
    edit('current work');
    calls.length = 0;
    backend.leftovers = [{ id: 'c-3.json', path: '/d/x.md', text: 'old', baseline: null }];
    const offering = offerRecovered();
    await answer('restore');
    assert.deepEqual(
      [...document.querySelectorAll('.modal-overlay button')].map((b) => b.dataset.choice),
      ['save', 'discard', 'cancel'],
    );
    await answer('cancel');
    await offering;
    assert.equal(currentMarkdown(), 'current work');
    assert.deepEqual(named('recovery.restore'), []);
    assert.deepEqual(named('recovery.discard'), []);
  });
});
