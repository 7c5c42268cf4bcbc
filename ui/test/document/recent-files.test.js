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

// The desktop's list as the backend answers it: penrill's entries, most
// recent first. `recent.add` puts a path in front.
const backend = { recent: [], listFails: false, files: {} };
window.webkit = standInWebkit({
  penrill({ cmd, args }) {
    if (cmd === 'open_file' && args.path in backend.files) return backend.files[args.path];
    throw `Failed to open ${args.path}: No such file or directory (os error 2)`;
  },
  penrill_shell({ op, args }) {
    if (op === 'recent.add') {
      backend.recent = [args.path, ...backend.recent.filter((path) => path !== args.path)];
      return null;
    }
    if (op === 'recent.list') {
      if (backend.listFails) throw 'the recent files could not be read';
      return backend.recent;
    }
    return null;
  },
});

const { recentEntries, addRecentMenu, noteRecent, refreshRecent } = await import(
  '../../src/document/recent-files.js'
);
const { connectMainMenu } = await import('../../src/app/main-menu.js');
const { DocumentState, setDirty } = await import('../../src/document/document-state.js');
const { currentMarkdown, initEditor, setEditorFactory } = await import('../../src/editor/editor-host.js');
const { openDocument } = await import('../../src/document/document-actions.js');

setEditorFactory(newFakeEditor);
mock.timers.enable({ apis: ['setTimeout'] });
await initEditor(document.getElementById('editor'), () => setDirty(true));

const flush = async () => {
  for (let i = 0; i < 10; i += 1) await new Promise((resolve) => setImmediate(resolve));
};

describe('recent entries', () => {
  const names = Array.from({ length: 12 }, (_, i) => `/notes/n${i}.md`);
  const cases = [
    { name: 'named by the file, in the order given', paths: ['/a/one.md', '/b/two.md'], entries: [['/a/one.md', 'one.md'], ['/b/two.md', 'two.md']] },
    { name: 'files of the same name show their folders', paths: ['/a/notes.md', '/b/c/notes.md', '/a/x.md'], entries: [['/a/notes.md', 'notes.md — /a'], ['/b/c/notes.md', 'notes.md — /b/c'], ['/a/x.md', 'x.md']] },
    { name: 'a path given twice is listed once, where it first comes', paths: ['/a/x.md', '/a/y.md', '/a/x.md'], entries: [['/a/x.md', 'x.md'], ['/a/y.md', 'y.md']] },
    { name: 'at most ten', paths: names, entries: names.slice(0, 10).map((path) => [path, path.slice(7)]) },
    { name: 'what is no file path is left out', paths: ['/', '', 42, null, '/a/x.md'], entries: [['/a/x.md', 'x.md']] },
    { name: 'an answer that is no list gives none', paths: { path: '/a/x.md' }, entries: [] },
  ];
  for (const c of cases) {
    test(c.name, () => {
      assert.deepEqual(
        recentEntries(c.paths).map(({ path, label }) => [path, label]),
        c.entries,
      );
    });
  }
});

describe('Open Recent in the main menu', () => {
  const menu = document.getElementById('main-menu');
  const entries = () => {
    const group = menu.querySelector('[role=group][aria-label="Open Recent"]');
    return [...group.querySelectorAll('button')].map((button) => [button.textContent, button.title]);
  };

  test('shows the list when connected, and "No recent files" for an empty one', async () => {
    backend.recent = [];
    await addRecentMenu(openDocument);
    connectMainMenu(document);
    assert.deepEqual(entries(), [['No recent files', '']]);
  });

  test('a document opened or saved comes first, without reconnecting the menu', async () => {
    await noteRecent('/d/old.md');
    await noteRecent('/d/new.md');
    assert.deepEqual(entries(), [
      ['new.md', '/d/new.md'],
      ['old.md', '/d/old.md'],
    ]);
    await noteRecent('/d/old.md');
    assert.deepEqual(entries().map(([label]) => label), ['old.md', 'new.md']);
  });

  test('a list the backend cannot read keeps the entries shown', async () => {
    backend.listFails = true;
    await refreshRecent();
    backend.listFails = false;
    assert.deepEqual(entries().map(([label]) => label), ['old.md', 'new.md']);
  });

  test('an entry closes the menu and opens its file through the unsaved-changes question', async () => {
    backend.files['/d/new.md'] = '# New\n';
    setDirty(true);
    document.getElementById('btn-menu').click();
    assert.equal(menu.hidden, false);
    menu.querySelector('button[title="/d/new.md"]').click();
    assert.equal(menu.hidden, true);
    await flush();
    const discard = document.querySelector('.modal-overlay button[data-choice="discard"]');
    assert.ok(discard, 'the unsaved changes are asked about');
    assert.equal(DocumentState.currentPath, null);
    discard.click();
    await flush();
    assert.equal(DocumentState.currentPath, '/d/new.md');
    assert.equal(currentMarkdown(), '# New\n');
    assert.deepEqual(entries().map(([label]) => label), ['new.md', 'old.md']);
  });
});
