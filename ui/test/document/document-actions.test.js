import { describe, test, beforeEach, mock } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { JSDOM } from 'jsdom';
import { newFakeEditor, nextCreate } from '../helpers/fake-editor.js';
import { recordingWebkit } from '../helpers/native-shell.js';

const dom = new JSDOM(readFileSync(new URL('../../index.html', import.meta.url), 'utf8'));
globalThis.window = dom.window;
globalThis.document = dom.window.document;
// ProseMirror, loaded with Crepe, reads the browser's navigator when a document exists.
globalThis.navigator = dom.window.navigator;

// The backend and the shell's window/dialog operations, as the page reaches
// them: every call is recorded and answered by the current test's behaviour.
const commands = [];
const operations = [];
let backend;

window.webkit = recordingWebkit({ commands, operations }, () => backend);

function makeBackend({ files = {}, saveError = null, openDialog = null, saveDialog = null, copyImages = null } = {}) {
  const answer = (dialog, args) => (typeof dialog === 'function' ? dialog(args) : dialog);
  return {
    files: { ...files },
    async command({ cmd, args }) {
      if (cmd === 'open_file') {
        if (args.path in this.files) return this.files[args.path];
        throw `Failed to open ${args.path}: No such file or directory (os error 2)`;
      }
      if (cmd === 'save_file') {
        if (saveError) throw saveError;
        this.files[args.path] = args.content;
        return null;
      }
      if (cmd === 'copy_images' && copyImages) return copyImages(args);
      throw `Command ${cmd} not found`;
    },
    async operation({ op, args }) {
      if (op === 'dialog.open') return answer(openDialog, args);
      if (op === 'dialog.save') return answer(saveDialog, args);
      return null;
    },
  };
}

const { currentWindow } = await import('../../src/app/shell.js');
const { DocumentState, setDirty, subscribe, titleListener } = await import(
  '../../src/document/document-state.js'
);
const { EditorHost, currentMarkdown, initEditor, loadMarkdown, setEditorFactory } = await import(
  '../../src/editor/editor-host.js'
);
const {
  closeGuard,
  confirmUnsaved,
  connectCloseGuard,
  connectShortcuts,
  connectToolbar,
  markdownFilters,
  openDocument,
  openWithDialog,
  readDocument,
  saveDocument,
  saveDocumentAs,
} = await import('../../src/document/document-actions.js');
const { promptText } = await import('../../src/app/modals.js');

// Crepe cannot run here; the stand-in holds the text it was given.
setEditorFactory(newFakeEditor);

// The toast's 4-second timer must not hold the test process open.
mock.timers.enable({ apis: ['setTimeout'] });

backend = makeBackend();
await initEditor(document.getElementById('editor'), () => setDirty(true));
subscribe(titleListener(currentWindow()));
connectToolbar(document);
connectShortcuts(document);

const toast = document.getElementById('toast');
const EDITED = '# Draft\n\nEdited text.\n';

async function reset({ path = null, dirty = false, ...behaviour } = {}) {
  for (const overlay of document.querySelectorAll('.modal-overlay')) overlay.remove();
  backend = makeBackend(behaviour);
  if (!EditorHost.editor) await loadMarkdown('');
  EditorHost.editor.markdown = EDITED;
  DocumentState.currentPath = path;
  DocumentState.dirty = dirty;
  commands.length = 0;
  operations.length = 0;
  toast.hidden = true;
  toast.textContent = '';
}

async function flush() {
  for (let i = 0; i < 10; i += 1) await new Promise((resolve) => setImmediate(resolve));
}

function modalShown() {
  return document.querySelector('.modal-overlay') !== null;
}

async function answerModal(choice) {
  await flush();
  const button = document.querySelector(`.modal-overlay button[data-choice="${choice}"]`);
  assert.ok(button, `a modal offering "${choice}" is shown`);
  button.click();
}

function saved() {
  return commands.filter((c) => c.cmd === 'save_file').map((c) => c.args);
}

function opened() {
  return commands.filter((c) => c.cmd === 'open_file').map((c) => c.args);
}

// The paths handed to the desktop's recent files.
function addedToRecent() {
  return operations.filter((o) => o.op === 'recent.add').map((o) => o.args.path);
}

function dialogCalls() {
  return operations.filter((o) => o.op.startsWith('dialog.'));
}

function lastTitle() {
  const titles = operations.filter((o) => o.op === 'window.set_title');
  return titles.length ? titles[titles.length - 1].args.title : undefined;
}

function shownMessage() {
  return toast.hidden ? null : toast.textContent;
}

describe('confirmUnsaved', () => {
  const writeError = 'Failed to write /d/a.md: Permission denied (os error 13)';
  const cases = [
    { name: 'a clean document proceeds without a question', dirty: false, answer: null, expected: true, dirtyAfter: false },
    { name: 'Cancel aborts', answer: 'cancel', expected: false },
    { name: 'Discard proceeds and leaves the document dirty', answer: 'discard', expected: true },
    { name: 'Save of a titled document writes it and proceeds', path: '/d/a.md', answer: 'save', expected: true, dirtyAfter: false, writes: ['/d/a.md'] },
    { name: 'Save that fails aborts and shows the error', path: '/d/a.md', answer: 'save', saveError: writeError, expected: false, writes: ['/d/a.md'], message: writeError },
    { name: 'Save of an untitled document with a cancelled dialog aborts', answer: 'save', saveDialog: null, expected: false },
    { name: 'Save of an untitled document whose dialog fails aborts quietly', answer: 'save', saveDialog: () => Promise.reject('portal gone'), expected: false },
    { name: 'Save of an untitled document to a chosen file proceeds', answer: 'save', saveDialog: '/d/new.md', expected: true, dirtyAfter: false, pathAfter: '/d/new.md', writes: ['/d/new.md'] },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const path = c.path ?? null;
      await reset({ path, dirty: c.dirty ?? true, saveError: c.saveError, saveDialog: c.saveDialog });
      const result = confirmUnsaved();
      assert.equal(modalShown(), c.answer !== null);
      if (c.answer) await answerModal(c.answer);
      assert.equal(await result, c.expected);
      assert.equal(modalShown(), false);
      assert.deepEqual(
        saved(),
        (c.writes ?? []).map((p) => ({ path: p, content: EDITED })),
      );
      assert.equal(DocumentState.dirty, c.dirtyAfter ?? true);
      assert.equal(DocumentState.currentPath, c.pathAfter ?? path);
      assert.equal(shownMessage(), c.message ?? null);
    });
  }
});

describe('openDocument', () => {
  test('reads the file, shows its text and makes it the clean current document', async () => {
    await reset({ dirty: true, files: { '/d/notes.md': '# Notes\n' } });
    const before = EditorHost.editor;
    const open = openDocument('/d/notes.md');
    await answerModal('discard');
    await open;
    assert.deepEqual(opened(), [{ path: '/d/notes.md' }]);
    assert.notEqual(EditorHost.editor, before);
    assert.equal(currentMarkdown(), '# Notes\n');
    assert.equal(DocumentState.currentPath, '/d/notes.md');
    assert.equal(DocumentState.dirty, false);
    assert.equal(lastTitle(), 'notes.md \u2014 penrill');
    assert.equal(shownMessage(), null);
    assert.deepEqual(addedToRecent(), ['/d/notes.md']);
  });

  for (const dirty of [false, true]) {
    test(`a failing read (${dirty ? 'dirty, after Discard' : 'clean'}) shows the error and changes nothing`, async () => {
      await reset({ path: '/d/old.md', dirty });
      const editor = EditorHost.editor;
      const open = openDocument('/d/missing.md');
      if (dirty) await answerModal('discard');
      await open;
      assert.deepEqual(opened(), [{ path: '/d/missing.md' }]);
      assert.equal(shownMessage(), 'Failed to open /d/missing.md: No such file or directory (os error 2)');
      assert.equal(EditorHost.editor, editor);
      assert.equal(currentMarkdown(), EDITED);
      assert.equal(DocumentState.currentPath, '/d/old.md');
      assert.equal(DocumentState.dirty, dirty);
      assert.equal(lastTitle(), undefined);
      assert.deepEqual(addedToRecent(), []);
    });
  }

  test('a load that fails shows the error and keeps the path and dirty mark', async () => {
    await reset({ path: '/d/old.md', files: { '/d/odd.md': 'odd' } });
    nextCreate.failure = new Error('editor could not start');
    await openDocument('/d/odd.md');
    assert.equal(shownMessage(), 'editor could not start');
    assert.deepEqual(addedToRecent(), []);
    assert.equal(DocumentState.currentPath, '/d/old.md');
    assert.equal(DocumentState.dirty, false);
  });

  const aborts = [
    { name: 'Cancel', answers: ['cancel'] },
    { name: 'Save with a cancelled save dialog', answers: ['save'] },
  ];
  for (const { name, answers } of aborts) {
    test(`dirty and answered with ${name}: the file is not read`, async () => {
      await reset({ dirty: true, files: { '/d/notes.md': 'x' } });
      const open = openDocument('/d/notes.md');
      for (const answer of answers) await answerModal(answer);
      await open;
      assert.deepEqual(opened(), []);
      assert.equal(DocumentState.dirty, true);
      assert.equal(DocumentState.currentPath, null);
      assert.equal(shownMessage(), null);
    });
  }
});

describe('openWithDialog', () => {
  const nothingChosen = [
    ['a cancelled dialog', null],
    ['a failing dialog', () => Promise.reject('no portal')],
    ['a result that is not a string', () => ['/d/a.md']],
  ];
  for (const [name, openDialog] of nothingChosen) {
    test(`${name} opens nothing and asks nothing, even when dirty`, async () => {
      await reset({ dirty: true, openDialog, files: { '/d/a.md': 'a' } });
      const open = openWithDialog();
      await flush();
      assert.equal(modalShown(), false);
      await open;
      assert.deepEqual(dialogCalls(), [
        // Markdown documents by both of their extensions.
        { op: 'dialog.open', args: { filters: [{ name: 'Markdown', extensions: ['md', 'markdown'] }], directory: false } },
      ]);
      assert.deepEqual(opened(), []);
      assert.equal(shownMessage(), null);
      assert.equal(DocumentState.dirty, true);
    });
  }

  test('the unsaved-changes question comes after a file was picked', async () => {
    await reset({ dirty: true, openDialog: '/d/picked.md', files: { '/d/picked.md': 'picked' } });
    const open = openWithDialog();
    assert.equal(modalShown(), false);
    await answerModal('discard');
    await open;
    assert.equal(dialogCalls().length, 1);
    assert.equal(DocumentState.currentPath, '/d/picked.md');
    assert.equal(currentMarkdown(), 'picked');
  });
});

describe('saveDocument and saveDocumentAs', () => {
  const failure = 'Failed to write /d/a.md: No space left on device (os error 28)';
  const flows = { save: saveDocument, saveAs: saveDocumentAs };
  const cases = [
    { name: 'Save of a titled document writes it without a dialog', flow: 'save', path: '/d/a.md', dialogs: [], result: true, pathAfter: '/d/a.md', writesTo: '/d/a.md', title: 'a.md \u2014 penrill' },
    { name: 'Save of an untitled document asks for a path without a default', flow: 'save', saveDialog: '/d/new.md', dialogs: [{ filters: markdownFilters }], result: true, pathAfter: '/d/new.md', writesTo: '/d/new.md', title: 'new.md \u2014 penrill' },
    { name: 'Save uses the chosen path as it comes, adding no extension', flow: 'save', saveDialog: '/d/plain', dialogs: [{ filters: markdownFilters }], result: true, pathAfter: '/d/plain', writesTo: '/d/plain', title: 'plain \u2014 penrill' },
    { name: 'Save of an untitled document with a cancelled dialog writes nothing', flow: 'save', saveDialog: null, dialogs: [{ filters: markdownFilters }], result: false },
    { name: 'Save with an empty path from the dialog writes nothing', flow: 'save', saveDialog: '', dialogs: [{ filters: markdownFilters }], result: false },
    { name: 'Save with a failing dialog writes nothing and shows nothing', flow: 'save', saveDialog: () => Promise.reject('no portal'), dialogs: [{ filters: markdownFilters }], result: false },
    { name: 'Save that fails shows the error and keeps the state', flow: 'save', path: '/d/a.md', saveError: failure, dialogs: [], result: false, writesTo: '/d/a.md', message: failure },
    { name: 'Save As of a titled document starts at the current file', flow: 'saveAs', path: '/d/a.md', saveDialog: '/e/b.md', dialogs: [{ filters: markdownFilters, defaultPath: '/d/a.md' }], result: true, pathAfter: '/e/b.md', writesTo: '/e/b.md', title: 'b.md \u2014 penrill' },
    { name: 'Save As of an untitled document has no default path', flow: 'saveAs', saveDialog: '/e/b.md', dialogs: [{ filters: markdownFilters }], result: true, pathAfter: '/e/b.md', writesTo: '/e/b.md', title: 'b.md \u2014 penrill' },
    { name: 'Save As with a cancelled dialog keeps the current file', flow: 'saveAs', path: '/d/a.md', saveDialog: null, dialogs: [{ filters: markdownFilters, defaultPath: '/d/a.md' }], result: false },
    { name: 'Save As that fails shows the error and keeps the current file', flow: 'saveAs', path: '/d/a.md', saveDialog: '/e/b.md', saveError: failure, dialogs: [{ filters: markdownFilters, defaultPath: '/d/a.md' }], result: false, writesTo: '/e/b.md', message: failure },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const path = c.path ?? null;
      await reset({ path, dirty: true, saveDialog: c.saveDialog, saveError: c.saveError });
      assert.equal(await flows[c.flow](), c.result);
      assert.deepEqual(
        dialogCalls(),
        c.dialogs.map((args) => ({ op: 'dialog.save', args })),
      );
      assert.deepEqual(saved(), c.writesTo ? [{ path: c.writesTo, content: EDITED }] : []);
      assert.equal(DocumentState.currentPath, c.pathAfter ?? path);
      assert.equal(DocumentState.dirty, !c.result);
      assert.equal(shownMessage(), c.message ?? null);
      assert.equal(lastTitle(), c.title);
      assert.deepEqual(addedToRecent(), c.result ? [c.pathAfter] : []);
    });
  }
});

describe('Save As into another folder', () => {
  const text = '# Plan\n\n![map](pics/map.png) ![up](../shared/up.png) ![web](https://e.org/x.png)\n';
  const copied = ({ addresses }) => addresses.map((address) => ({ address, outcome: 'copied', error: '' }));

  test('copies the relative images after the save and says so; the text is written as it is', async () => {
    await reset({ path: '/d/old/a.md', dirty: true, saveDialog: '/e/new/b.md', copyImages: copied });
    EditorHost.editor.markdown = text;
    assert.equal(await saveDocumentAs(), true);
    assert.deepEqual(
      commands.map(({ cmd, args }) => (cmd === 'save_file' ? { cmd, path: args.path, content: args.content } : { cmd, args })),
      [
        { cmd: 'save_file', path: '/e/new/b.md', content: text },
        { cmd: 'copy_images', args: { fromDir: '/d/old', toDir: '/e/new', addresses: ['pics/map.png'] } },
      ],
    );
    assert.equal(
      shownMessage(),
      '1 image copied beside the new file; 1 image outside the old folder will not show: ../shared/up.png',
    );
    assert.equal(DocumentState.currentPath, '/e/new/b.md');
    assert.equal(DocumentState.dirty, false);
  });

  test('a save in the same folder, or of a document without images, copies nothing and shows nothing', async () => {
    for (const [markdown, target] of [[text, '/d/old/b.md'], ['# No images\n', '/e/new/b.md']]) {
      await reset({ path: '/d/old/a.md', dirty: true, saveDialog: target, copyImages: copied });
      EditorHost.editor.markdown = markdown;
      assert.equal(await saveDocumentAs(), true);
      assert.deepEqual(commands.map(({ cmd }) => cmd), ['save_file']);
      assert.equal(shownMessage(), null);
    }
  });

  test('a copy that fails is shown, and the document stays saved under its new name', async () => {
    await reset({
      path: '/d/old/a.md',
      dirty: true,
      saveDialog: '/e/new/b.md',
      copyImages: () => Promise.reject('Cannot copy images: the document folders are not valid paths'),
    });
    EditorHost.editor.markdown = text;
    assert.equal(await saveDocumentAs(), true);
    assert.equal(shownMessage(), 'Cannot copy images: the document folders are not valid paths');
    assert.equal(DocumentState.currentPath, '/e/new/b.md');
    assert.equal(DocumentState.dirty, false);
  });
});

describe('saving beside a load', () => {
  test('a save pressed while another document loads writes that document to its own file', async () => {
    await reset({ path: '/d/old.md', files: { '/d/new.md': '# New\n' } });
    let release;
    nextCreate.hold = new Promise((resolve) => {
      release = resolve;
    });
    const opening = openDocument('/d/new.md');
    await flush();
    assert.deepEqual(opened(), [{ path: '/d/new.md' }], 'the load has begun');
    const saving = saveDocument();
    await flush();
    assert.deepEqual(saved(), [], 'nothing is written while the load runs');
    release();
    await opening;
    assert.equal(await saving, true);
    assert.deepEqual(saved(), [{ path: '/d/new.md', content: '# New\n' }]);
    assert.equal(EditorHost.savedMarkdown, '# New\n', 'the saved text is the clean one');
    assert.equal(DocumentState.dirty, false);
  });

  test('readDocument waits for a load and answers the path and text together', async () => {
    await reset({ path: '/d/old.md', files: { '/d/new.md': '# New\n' } });
    let release;
    nextCreate.hold = new Promise((resolve) => {
      release = resolve;
    });
    const opening = openDocument('/d/new.md');
    await flush();
    const reading = readDocument();
    release();
    await opening;
    assert.deepEqual(await reading, { path: '/d/new.md', text: '# New\n' });
  });

  test('a document opened while the Save As dialog is open is not written to the chosen file', async () => {
    await reset({
      path: '/d/a.md',
      files: { '/d/other.md': '# Other\n' },
      saveDialog: async () => {
        await openDocument('/d/other.md');
        return '/d/chosen.md';
      },
    });
    assert.equal(await saveDocumentAs(), false);
    assert.deepEqual(saved(), []);
    assert.equal(shownMessage(), 'Nothing was saved: another document was opened meanwhile.');
    assert.equal(DocumentState.currentPath, '/d/other.md');
  });

  test('with no editor a save writes nothing and says why', async () => {
    await reset({ path: '/d/a.md', saveDialog: '/d/b.md' });
    nextCreate.failAlways = new Error('the editor cannot start');
    try {
      await assert.rejects(loadMarkdown('# unreadable\n'));
      assert.equal(EditorHost.editor, null);
      for (const flow of [saveDocument, saveDocumentAs]) {
        toast.hidden = true;
        assert.equal(await flow(), false);
        assert.equal(shownMessage(), 'Nothing was saved: the editor is not available.');
      }
      assert.deepEqual(saved(), []);
      assert.deepEqual(dialogCalls(), [], 'no dialog is shown for a save that cannot happen');
      assert.equal(await readDocument(), null);
    } finally {
      nextCreate.failAlways = null;
    }
  });
});

describe('toolbar', () => {
  const cases = [
    ['btn-open', 'open'],
    ['btn-save', 'save'],
    ['btn-save-as', 'saveAs'],
  ];
  for (const [id, expected] of cases) {
    test(`#${id} runs ${expected}`, async () => {
      await reset({ path: '/d/a.md', dirty: true });
      document.getElementById(id).click();
      await flush();
      assert.equal(whatRan(), expected);
    });
  }
});

// Which flow ran, told by its first effect on a titled, dirty document whose
// dialogs are cancelled: Save writes at once, Save As and Open ask for a path.
function whatRan() {
  const ran = [];
  if (saved().length) ran.push('save');
  if (dialogCalls().some((d) => d.op === 'dialog.save')) ran.push('saveAs');
  if (dialogCalls().some((d) => d.op === 'dialog.open')) ran.push('open');
  assert.ok(ran.length <= 1, `one flow ran, not ${ran.join(' and ')}`);
  return ran[0] ?? null;
}

describe('keyboard shortcuts', () => {
  const cases = [
    { keys: 'Ctrl+s', key: 's', ctrlKey: true, ran: 'save' },
    { keys: 'Meta+s', key: 's', metaKey: true, ran: 'save' },
    { keys: 'Ctrl+S with Caps Lock', key: 'S', ctrlKey: true, ran: 'save' },
    { keys: 'Ctrl+Shift+S', key: 'S', ctrlKey: true, shiftKey: true, ran: 'saveAs' },
    { keys: 'Meta+Shift+s', key: 's', metaKey: true, shiftKey: true, ran: 'saveAs' },
    { keys: 'Ctrl+Alt+s', key: 's', ctrlKey: true, altKey: true, ran: 'save' },
    { keys: 'Ctrl+o', key: 'o', ctrlKey: true, ran: 'open' },
    { keys: 'Ctrl+Shift+O, which shows the outline', key: 'O', ctrlKey: true, shiftKey: true, ran: null },
    { keys: 'Meta+O with Caps Lock', key: 'O', metaKey: true, ran: 'open' },
    { keys: 's alone', key: 's', ran: null },
    { keys: 'Shift+S', key: 'S', shiftKey: true, ran: null },
    { keys: 'Alt+o', key: 'o', altKey: true, ran: null },
    { keys: 'Ctrl+p', key: 'p', ctrlKey: true, ran: null },
    { keys: 'Meta+z', key: 'z', metaKey: true, ran: null },
    { keys: 'Ctrl+Enter', key: 'Enter', ctrlKey: true, ran: null },
  ];
  for (const { keys, ran, ...init } of cases) {
    test(`${keys} → ${ran ?? 'nothing, default kept'}`, async () => {
      await reset({ path: '/d/a.md', dirty: true });
      const event = new window.KeyboardEvent('keydown', { ...init, bubbles: true, cancelable: true });
      document.getElementById('editor').dispatchEvent(event);
      await flush();
      assert.equal(whatRan(), ran);
      assert.equal(event.defaultPrevented, ran !== null);
    });
  }

  test('Ctrl+S works while a prompt has the focus', async () => {
    await reset({ path: '/d/a.md', dirty: true });
    promptText('Name:', 'x');
    const input = document.querySelector('.modal-input');
    input.dispatchEvent(
      new window.KeyboardEvent('keydown', { key: 's', ctrlKey: true, bubbles: true, cancelable: true }),
    );
    await flush();
    assert.equal(whatRan(), 'save');
    assert.equal(modalShown(), true);
  });
});

describe('close guard', () => {
  function fakeRequest() {
    return {
      prevented: false,
      preventDefault() {
        this.prevented = true;
      },
    };
  }

  const cases = [
    { name: 'a clean document closes without a question', dirty: false, answer: null, destroyed: 0, prevented: false, dirtyAfter: false },
    { name: 'Cancel keeps the window and its changes', answer: 'cancel', destroyed: 0 },
    { name: 'Discard destroys the window without saving', answer: 'discard', destroyed: 1 },
    { name: 'Save destroys the window after a successful save', path: '/d/a.md', answer: 'save', destroyed: 1, writes: 1, dirtyAfter: false },
    { name: 'Save with a cancelled save dialog keeps the window', answer: 'save', saveDialog: null, destroyed: 0 },
    { name: 'Save that fails keeps the window and shows the error', path: '/d/a.md', answer: 'save', saveError: 'Failed to write /d/a.md: Read-only file system (os error 30)', destroyed: 0, writes: 1 },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      await reset({ path: c.path ?? null, dirty: c.dirty ?? true, saveDialog: c.saveDialog, saveError: c.saveError });
      let destroyed = 0;
      const appWindow = {
        async destroy() {
          destroyed += 1;
        },
      };
      const request = fakeRequest();
      const handled = closeGuard(appWindow)(request);
      // The close is cancelled before the handler waits for anything.
      assert.equal(request.prevented, c.prevented ?? true);
      assert.equal(modalShown(), c.answer !== null);
      if (c.answer) await answerModal(c.answer);
      await handled;
      assert.equal(destroyed, c.destroyed);
      assert.equal(saved().length, c.writes ?? 0);
      assert.equal(shownMessage(), c.saveError ?? null);
      assert.equal(DocumentState.dirty, c.dirtyAfter ?? true);
    });
  }

  test('connected to the window, it leads to exactly one destroy when the close may go ahead', async () => {
    await reset();
    await connectCloseGuard(currentWindow());
    assert.deepEqual(
      operations.map((o) => o.op),
      ['event.listen', 'window.listen_close'],
    );
    const destroys = () => operations.filter((o) => o.op === 'window.destroy').length;
    const requestClose = () => window.__penrillShell.dispatch('penrill://close-requested');

    const runs = [
      { dirty: false, answer: null, destroys: 1 },
      { dirty: true, answer: 'cancel', destroys: 0 },
      { dirty: true, answer: 'discard', destroys: 1 },
    ];
    for (const run of runs) {
      await reset({ dirty: run.dirty });
      requestClose();
      if (run.answer) await answerModal(run.answer);
      await flush();
      assert.equal(destroys(), run.destroys, JSON.stringify(run));
    }
  });
});
