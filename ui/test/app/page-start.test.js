// The page's start-up, run whole against a stand-in backend and editor. Each
// case runs in a fresh process (this file, started with the case's name in
// PENRILL_START_CASE), because the start-up connects module-level listeners
// that a second run in the same page would duplicate.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

const DOC = '/d/notes.md';
const DOC_TEXT = '# Notes\n\nThe start-up file.\n';
const UNREADABLE = 'Cannot open /d/notes.md: Permission denied';

// What the backend answers in each case: `startup` is get_startup_file's
// answer (an Error: it fails), `open` open_file's (an Error: it fails;
// 'held': it answers only after the case's steps ran). `served` is the body
// of the start-up document the page asked for while it loaded (null: that
// request failed; absent: the page made none, as in a page without the
// request).
const cases = {
  'no start-up file': { startup: null },
  'the question fails': { startup: new Error('Command get_startup_file not found') },
  'a start-up file': { startup: DOC, open: DOC_TEXT },
  'an unreadable start-up file': { startup: DOC, open: new Error(UNREADABLE) },
  'no start-up file, served early': { served: 'null\n' },
  'a start-up file served early': { served: `{"path":${JSON.stringify(DOC)}}\n${DOC_TEXT}` },
  'an unreadable start-up file, served early': {
    served: `${JSON.stringify({ path: DOC, error: UNREADABLE })}\n`,
  },
  'a start-up file whose early answer failed': { served: null, startup: DOC, open: DOC_TEXT },
  'an editor that cannot take the text': { startup: DOC, open: DOC_TEXT, editorFails: true },
  'a close asked for while the file is read': { startup: DOC, open: 'held', closeEarly: true },
  'typing while the start-up file is read': { startup: DOC, open: DOC_TEXT, typedWhileRead: true },
  // Started as the built page starts: the first screen drawn before the
  // rest of the page is loaded.
  'a start-up file drawn first': { served: `{"path":${JSON.stringify(DOC)}}\n${DOC_TEXT}`, firstScreen: true },
  'an editor that cannot take the text drawn first': {
    served: `{"path":${JSON.stringify(DOC)}}\n${DOC_TEXT}`,
    editorFails: true,
    firstScreen: true,
  },
};

async function runCase(name) {
  const { JSDOM } = await import('jsdom');
  const { standInWebkit } = await import('../helpers/native-shell.js');
  const setup = cases[name];
  const dom = new JSDOM(readFileSync(new URL('../../index.html', import.meta.url), 'utf8'));
  globalThis.window = dom.window;
  globalThis.document = dom.window.document;
  globalThis.navigator = dom.window.navigator;

  const calls = [];
  let releaseOpen;
  const openHeld = new Promise((resolve) => {
    releaseOpen = resolve;
  });
  const answer = (value) => {
    if (value instanceof Error) throw value.message;
    return value;
  };
  if ('served' in setup) {
    window.penrillStartupDocument = Promise.resolve(
      setup.served === null
        ? null
        : {
            ok: true,
            async text() {
              calls.push('served');
              return setup.served;
            },
          },
    );
  }
  window.webkit = standInWebkit({
    async penrill({ cmd, args }) {
      calls.push(cmd);
      if (cmd === 'get_startup_file') return answer(setup.startup);
      if (cmd === 'open_file') {
        if (setup.open === 'held') {
          await openHeld;
          return DOC_TEXT;
        }
        return answer(setup.open);
      }
      if (cmd === 'list_dir') return [];
      throw `Command ${cmd} not found`;
    },
    async penrill_shell({ op, args }) {
      calls.push(op === 'event.listen' ? `${op} ${args.event}` : op);
      if (op === 'window.set_title') {
        calls.push(`title: ${args.title}`);
        const drawn = document.querySelector('.first-screen');
        if (drawn) calls.push(`first screen: ${drawn.textContent.trim()}`);
      }
      if (op === 'watch.follow') calls.push(`follow: ${args.path}`);
      if (op === 'recovery.leftovers') return [];
      return null;
    },
  });

  const { setEditorFactory, hasEditor } = await import('../../src/editor/editor-host.js');
  const { DocumentState } = await import('../../src/document/document-state.js');
  const editors = [];
  setEditorFactory((options) => {
    const editor = {
      text: options.defaultValue,
      created: false,
      on() {
        return this;
      },
      async create() {
        if (document.querySelector('.first-screen')) calls.push('editor made under the first screen');
        if (setup.editorFails && this.text !== '') throw new Error('the editor could not be made');
        calls.push(`editor made: ${JSON.stringify(this.text)}`);
        this.created = true;
      },
      async destroy() {
        calls.push('editor destroyed');
      },
      // The user typed while the text was read, before the page named the
      // document after its file.
      getMarkdown() {
        return setup.typedWhileRead && this.created ? `${this.text}Typed meanwhile.\n` : this.text;
      },
    };
    editors.push(editor);
    return editor;
  });

  const { startPage } = await import('../../src/app/page-start.js');
  const { startWithFirstScreen } = await import('../../src/app/first-screen.js');
  const started = setup.firstScreen
    ? startWithFirstScreen(() => import('../../src/app/page-start.js'))
    : startPage();
  let closedBeforeEditor = null;
  if (setup.closeEarly) {
    for (let i = 0; i < 50 && !calls.includes('open_file'); i += 1) await new Promise((r) => setImmediate(r));
    window.__penrillShell.dispatch('penrill://close-requested');
    for (let i = 0; i < 50 && !calls.includes('window.destroy'); i += 1) await new Promise((r) => setImmediate(r));
    closedBeforeEditor = calls.includes('window.destroy') && !hasEditor();
    releaseOpen();
  }
  await started;
  const toast = document.getElementById('toast');
  return {
    calls,
    editorsMade: editors.filter((e) => e.created).length,
    path: DocumentState.currentPath,
    dirty: DocumentState.dirty,
    toast: toast.hidden ? null : toast.textContent,
    closedBeforeEditor,
    firstScreenLeft: document.querySelectorAll('.first-screen').length,
  };
}

const caseName = process.env.PENRILL_START_CASE;
if (caseName) {
  process.stdout.write(JSON.stringify(await runCase(caseName)));
  // The toast's timer would keep the process for seconds more.
  process.exit(0);
} else {
  const run = promisify(execFile);
  const startCase = async (name) => {
    const { stdout } = await run(process.execPath, [fileURLToPath(import.meta.url)], {
      env: { ...process.env, PENRILL_START_CASE: name },
    });
    return JSON.parse(stdout);
  };
  const before = (calls, first, second) => {
    assert.ok(calls.includes(first), `${first} happened`);
    assert.ok(calls.includes(second), `${second} happened`);
    assert.ok(calls.indexOf(first) < calls.indexOf(second), `${first} came before ${second}`);
  };
  // Whatever the start, the page ends connected to the backend.
  const connectedFully = (calls) => {
    for (const step of [
      'window.listen_close',
      'event.listen file-changed',
      'event.listen open-path',
      'recovery.leftovers',
    ]) {
      assert.ok(calls.includes(step), `${step} happened`);
    }
  };

  describe('starting the page', () => {
    test('without a start-up file (or without an answer) one empty editor is made and no file is read', async () => {
      for (const name of ['no start-up file', 'the question fails', 'no start-up file, served early']) {
        const started = await startCase(name);
        assert.equal(started.editorsMade, 1, name);
        assert.ok(started.calls.includes('editor made: ""'), name);
        assert.ok(!started.calls.includes('open_file'), name);
        assert.equal(started.path, null, name);
        assert.equal(started.toast, null, name);
        connectedFully(started.calls);
      }
    });

    test('with a start-up file the one editor is made with its text, then the title, watch and tree follow it', async () => {
      // Served early, the text needs no command; an early answer that failed
      // leaves the commands to read it.
      const table = [
        { name: 'a start-up file', read: 'open_file' },
        { name: 'a start-up file served early', read: 'served', noCommands: true },
        { name: 'a start-up file whose early answer failed', read: 'open_file' },
      ];
      for (const c of table) {
        const started = await startCase(c.name);
        assert.equal(started.editorsMade, 1, c.name);
        assert.ok(!started.calls.includes('editor made: ""'), 'no empty editor is made first');
        assert.ok(!started.calls.includes('editor destroyed'), c.name);
        before(started.calls, c.read, `editor made: ${JSON.stringify(DOC_TEXT)}`);
        before(started.calls, `editor made: ${JSON.stringify(DOC_TEXT)}`, 'title: notes.md — penrill');
        if (c.noCommands) {
          assert.ok(!started.calls.includes('get_startup_file') && !started.calls.includes('open_file'), c.name);
        }
        assert.ok(started.calls.includes(`follow: ${DOC}`), 'the file watch follows the document');
        assert.ok(started.calls.includes('list_dir'), "the tree shows the document's folder");
        assert.equal(started.path, DOC, c.name);
        assert.equal(started.dirty, false, c.name);
        assert.equal(started.toast, null, c.name);
        connectedFully(started.calls);
      }
    });

    test('a start-up file that cannot be read, or that the editor cannot take, leaves one empty untitled editor and says why', async () => {
      const table = [
        { name: 'an unreadable start-up file', toast: UNREADABLE },
        { name: 'an unreadable start-up file, served early', toast: UNREADABLE },
        { name: 'an editor that cannot take the text', toast: 'the editor could not be made' },
      ];
      for (const c of table) {
        const started = await startCase(c.name);
        assert.equal(started.editorsMade, 1, c.name);
        assert.ok(started.calls.includes('editor made: ""'), c.name);
        assert.equal(started.path, null, c.name);
        assert.ok(!started.calls.some((call) => call.startsWith('title:')), c.name);
        assert.equal(started.toast, c.toast);
        connectedFully(started.calls);
      }
    });

    test("drawn first, the start-up file's first screen and its name in the title come before the editor, which then takes its place", async () => {
      const started = await startCase('a start-up file drawn first');
      before(started.calls, 'first screen: Notes\nThe start-up file.', `editor made: ${JSON.stringify(DOC_TEXT)}`);
      assert.equal(started.calls[started.calls.indexOf('first screen: Notes\nThe start-up file.') - 1], 'title: notes.md — penrill');
      assert.ok(started.calls.includes('editor made under the first screen'), 'the first screen stays until the editor is made');
      assert.equal(started.firstScreenLeft, 0, 'the first screen is gone once the editor is made');
      assert.equal(started.editorsMade, 1);
      assert.equal(started.path, DOC);
      assert.equal(started.calls.filter((call) => call.startsWith('title:')).at(-1), 'title: notes.md — penrill');
      connectedFully(started.calls);

      const failed = await startCase('an editor that cannot take the text drawn first');
      assert.equal(failed.firstScreenLeft, 0, 'no first screen stays over the empty editor');
      assert.equal(failed.path, null);
      assert.equal(failed.calls.filter((call) => call.startsWith('title:')).at(-1), 'title: Untitled — penrill',
        'the title no longer names the file the editor could not take');
      assert.equal(failed.toast, 'the editor could not be made');
      connectedFully(failed.calls);
    });

    test('text typed while the start-up file is read leaves the document named after its file and unsaved', async () => {
      const started = await startCase('typing while the start-up file is read');
      assert.equal(started.path, DOC);
      assert.equal(started.dirty, true);
      assert.ok(started.calls.includes('title: ● notes.md — penrill'), 'the title says so');
    });

    test('a close asked for while the start-up file is read goes ahead: nothing is unsaved yet', async () => {
      const started = await startCase('a close asked for while the file is read');
      assert.equal(started.closedBeforeEditor, true);
    });
  });
}
