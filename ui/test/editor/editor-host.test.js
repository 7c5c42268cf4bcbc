import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { JSDOM } from 'jsdom';
import { FakeEditor, editors, log, newFakeEditor } from '../helpers/fake-editor.js';

const dom = new JSDOM(readFileSync(new URL('../../index.html', import.meta.url), 'utf8'));
globalThis.window = dom.window;
globalThis.document = dom.window.document;
// ProseMirror, loaded with Crepe, reads the browser's navigator when a document exists.
globalThis.navigator = dom.window.navigator;

const {
  EditorHost,
  currentMarkdown,
  hasEditor,
  initEditor,
  isLoading,
  loadMarkdown,
  loadsSettled,
  markSaved,
  setEditorFactory,
} = await import('../../src/editor/editor-host.js');

setEditorFactory(newFakeEditor);

const host = document.getElementById('editor');
let dirtyCalls = 0;
const dirtyReports = [];

function liveEditors() {
  return editors.filter((editor) => editor.alive);
}

function latest() {
  return editors[editors.length - 1];
}

// The tests below build on each other: the first one starts the editor.
describe('EditorHost', () => {
  test('before initEditor there is no editor and no text', () => {
    assert.equal(EditorHost.editor, null);
    assert.equal(currentMarkdown(), '');
  });

  test('initEditor creates one editor with the empty text and waits for it', async () => {
    let release;
    const held = new Promise((resolve) => {
      release = resolve;
    });
    setEditorFactory((options) => {
      const editor = new FakeEditor(options);
      editor.holdCreate = held;
      return editor;
    });
    let done = false;
    const init = initEditor(host, (dirty) => {
      dirtyCalls += 1;
      dirtyReports.push(dirty);
    }).then(() => {
      done = true;
    });
    await new Promise((resolve) => setImmediate(resolve));
    assert.equal(done, false, 'initEditor must wait for the creation');
    release();
    await init;
    setEditorFactory(newFakeEditor);

    assert.equal(editors.length, 1);
    assert.deepEqual(Object.keys(editors[0].options).sort(), ['defaultValue', 'featureConfigs', 'root']);
    // Only the image settings: local images shown, pasted ones kept beside the document.
    assert.deepEqual(Object.keys(editors[0].options.featureConfigs), ['image-block']);
    assert.equal(typeof editors[0].options.featureConfigs['image-block'].proxyDomURL, 'function');
    assert.equal(editors[0].options.root, host);
    assert.equal(editors[0].options.defaultValue, '');
    assert.deepEqual(log, ['new 0', 'on 0', 'create 0', 'created 0']);
    assert.equal(EditorHost.editor, editors[0]);
    assert.equal(EditorHost.lastMarkdown, '');
    assert.equal(currentMarkdown(), '');
    assert.equal(dirtyCalls, 0);
  });

  test('loadMarkdown destroys the old editor, empties the host, then creates a new one', async () => {
    const old = latest();
    host.append(document.createElement('span'));
    log.length = 0;
    await loadMarkdown('# Title\n\nText.\n');
    const fresh = latest();
    assert.notEqual(fresh, old);
    assert.deepEqual(log, [
      `destroy ${old.id}`,
      `destroyed ${old.id}`,
      `new ${fresh.id}`,
      `on ${fresh.id}`,
      `create ${fresh.id}`,
      `created ${fresh.id}`,
    ]);
    assert.deepEqual([...host.children], [fresh.element]);
    assert.equal(fresh.options.defaultValue, '# Title\n\nText.\n');
    assert.equal(EditorHost.lastMarkdown, '# Title\n\nText.\n');
    assert.equal(currentMarkdown(), '# Title\n\nText.\n');
    assert.deepEqual(liveEditors(), [fresh]);
    assert.equal(dirtyCalls, 0, 'a load is not a change');
  });

  test('the document is dirty exactly while its text differs from the loaded one', () => {
    const editor = latest();
    const loaded = EditorHost.lastMarkdown;
    const steps = [
      { report: loaded, dirty: false },
      { report: loaded + 'More.\n', dirty: true },
      { report: loaded + 'More. \n', dirty: true },
      // Undoing back to the loaded text makes the document clean again.
      { report: loaded, dirty: false },
    ];
    dirtyReports.length = 0;
    for (const step of steps) {
      editor.report(step.report);
      assert.equal(dirtyReports.at(-1), step.dirty, `after reporting ${JSON.stringify(step.report)}`);
      assert.equal(EditorHost.lastMarkdown, step.report);
    }
    assert.equal(currentMarkdown(), loaded);
  });

  test('a save makes the saved text the clean one', async () => {
    await loadMarkdown('# Saved\n');
    const editor = latest();
    dirtyReports.length = 0;
    editor.report('# Saved\n\nmore\n');
    assert.deepEqual(dirtyReports, [true]);
    markSaved('# Saved\n\nmore\n');
    editor.report('# Saved\n\nmore\n');
    assert.equal(dirtyReports.at(-1), false, 'the saved text reported again is clean');
    editor.report('# Saved\n');
    assert.equal(dirtyReports.at(-1), true, 'the text loaded before the save is now a change');

    // Typing went on while the file was written: the document stays dirty.
    dirtyReports.length = 0;
    editor.markdown = '# Saved\n\ntyped after\n';
    markSaved('# Saved\n\nmore\n');
    assert.deepEqual(dirtyReports, [true]);
  });

  test('front matter is kept out of the editor and written back in front', async () => {
    const frontMatter = '---\ntitle: Notes\ntags: [a, b]\n---\n';
    await loadMarkdown(`${frontMatter}\n# Body\n`);
    const editor = latest();
    assert.equal(editor.options.defaultValue, '\n# Body\n');
    assert.equal(currentMarkdown(), `${frontMatter}\n# Body\n`);
    const shown = host.querySelector('details.front-matter');
    assert.ok(shown, 'the front matter is shown above the document');
    assert.equal(shown.open, false);
    assert.equal(shown.querySelector('pre').textContent, 'title: Notes\ntags: [a, b]');

    dirtyReports.length = 0;
    editor.report('\n# Body\n');
    assert.deepEqual(dirtyReports, [false]);
    editor.report('\n# Body edited\n');
    assert.equal(currentMarkdown(), `${frontMatter}\n# Body edited\n`);
    assert.deepEqual(dirtyReports, [false, true]);

    await loadMarkdown('+++\ntitle = "x"\n+++\nBody\n');
    assert.equal(latest().options.defaultValue, 'Body\n');
    assert.equal(currentMarkdown(), '+++\ntitle = "x"\n+++\nBody\n');
    await loadMarkdown('---\n\nNot front matter: a rule first.\n\n---\n');
    assert.equal(latest().options.defaultValue, '---\n\nNot front matter: a rule first.\n\n---\n');
    assert.equal(host.querySelector('details.front-matter'), null);
  });

  test('loading the same text again still builds a new editor', async () => {
    const before = latest();
    await loadMarkdown(EditorHost.lastMarkdown);
    assert.notEqual(latest(), before);
    assert.deepEqual(liveEditors(), [latest()]);
  });

  test('two loads started together leave one editor, showing the later text', async () => {
    const first = loadMarkdown('first');
    const second = loadMarkdown('second');
    await Promise.all([first, second]);
    assert.deepEqual(liveEditors(), [latest()]);
    assert.equal(latest().options.defaultValue, 'second');
    assert.deepEqual([...host.children], [latest().element]);
    assert.equal(currentMarkdown(), 'second');
  });

  test('during a load the text being loaded stands in for the editor', async () => {
    let release;
    setEditorFactory((options) => {
      const editor = new FakeEditor(options);
      editor.holdCreate = new Promise((resolve) => {
        release = resolve;
      });
      return editor;
    });
    const load = loadMarkdown('incoming');
    let settled = false;
    const waiting = loadsSettled().then(() => {
      settled = true;
    });
    await new Promise((resolve) => setImmediate(resolve));
    assert.equal(currentMarkdown(), 'incoming');
    assert.equal(isLoading(), true);
    assert.equal(settled, false, 'loadsSettled waits for the load');
    release();
    await load;
    await waiting;
    assert.equal(isLoading(), false);
    setEditorFactory(newFakeEditor);
    assert.equal(currentMarkdown(), 'incoming');
  });

  test('a failed creation brings back the previous text, so a Save cannot write an empty file', async () => {
    await loadMarkdown('# kept\n');
    latest().report('# kept\n\nedited\n');
    let failing = true;
    setEditorFactory((options) => {
      const editor = new FakeEditor(options);
      if (failing) {
        failing = false;
        editor.create = async () => {
          throw new Error('cannot parse');
        };
      }
      return editor;
    });
    await assert.rejects(loadMarkdown('bad input'), /cannot parse/);
    setEditorFactory(newFakeEditor);
    assert.equal(currentMarkdown(), '# kept\n\nedited\n');
    assert.equal(EditorHost.lastMarkdown, '# kept\n\nedited\n');
    assert.deepEqual(liveEditors(), [latest()]);
  });

  test('a failed creation rejects the load and a later load still works', async () => {
    setEditorFactory((options) => {
      const editor = new FakeEditor(options);
      editor.create = async () => {
        throw new Error('cannot create');
      };
      return editor;
    });
    await assert.rejects(loadMarkdown('broken'), /cannot create/);
    setEditorFactory(newFakeEditor);
    await loadMarkdown('works');
    assert.equal(currentMarkdown(), 'works');
    assert.deepEqual(liveEditors(), [latest()]);
  });

  test('when not even the previous editor comes back there is no editor and no text', async () => {
    await loadMarkdown('# previous\n');
    setEditorFactory((options) => {
      const editor = new FakeEditor(options);
      editor.create = async () => {
        throw new Error('no editor at all');
      };
      return editor;
    });
    await assert.rejects(loadMarkdown('new'), /no editor at all/);
    assert.equal(hasEditor(), false);
    assert.equal(currentMarkdown(), '');
    assert.deepEqual(liveEditors(), []);
    setEditorFactory(newFakeEditor);
    await loadMarkdown('back');
    assert.equal(hasEditor(), true);
    assert.equal(currentMarkdown(), 'back');
  });

  test('each load marks its first screen and its whole document once painted; each report is measured', async () => {
    const names = ['penrill:first-screen', 'penrill:document-loaded'];
    const marks = () => performance.getEntriesByType('mark').filter((entry) => names.includes(entry.name));
    const reports = () => performance.getEntriesByName('penrill:change-report', 'measure');
    const painted = () => new Promise((resolve) => setTimeout(resolve, 5));

    await loadMarkdown('# One\n');
    await painted();
    assert.deepEqual(marks().map((entry) => entry.name), names);
    assert.ok(marks()[0].startTime <= marks()[1].startTime);
    latest().report('# One\n\nmore\n');
    latest().report('# One\n');
    assert.equal(reports().length, 2);
    assert.ok(reports().every((entry) => entry.duration >= 0));

    // A new load clears the previous load's entries before it adds its own.
    const load = loadMarkdown('# Two\n');
    await load;
    assert.deepEqual(marks(), []);
    assert.deepEqual(reports(), []);
    await painted();
    assert.deepEqual(marks().map((entry) => entry.name), names);

    // A load replaced before its paint leaves no mark of its own behind.
    const replaced = loadMarkdown('# Three\n');
    const last = loadMarkdown('# Four\n');
    await Promise.all([replaced, last]);
    await painted();
    assert.deepEqual(marks().map((entry) => entry.name), names);
  });
});
