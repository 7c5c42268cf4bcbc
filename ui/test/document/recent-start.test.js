import { describe, test, mock } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { JSDOM } from 'jsdom';
import { standInWebkit } from '../helpers/native-shell.js';

const dom = new JSDOM(readFileSync(new URL('../../index.html', import.meta.url), 'utf8'));
globalThis.window = dom.window;
globalThis.document = dom.window.document;

const backend = { recent: ['/d/journal.md', '/d/plans.md'] };
window.webkit = standInWebkit({
  penrill_shell({ op, args }) {
    if (op === 'recent.add') {
      backend.recent = [args.path, ...backend.recent.filter((path) => path !== args.path)];
      return null;
    }
    if (op === 'recent.list') return backend.recent;
    return null;
  },
});

const { addRecentMenu, noteRecent, refreshRecent } = await import('../../src/document/recent-files.js');
const { showRecentStart } = await import('../../src/document/recent-start.js');
const { DocumentState, setDirty, setPath } = await import('../../src/document/document-state.js');

mock.timers.enable({ apis: ['setTimeout'] });

const opened = [];
await addRecentMenu((path) => opened.push(path));

const links = () =>
  [...document.querySelectorAll('#editor > #recent-start .recent-link')].map((link) => [link.textContent, link.title]);

describe('the recent files on an empty start', () => {
  test('a start with a file shows no list', () => {
    setPath('/d/journal.md');
    showRecentStart(document);
    assert.equal(document.getElementById('recent-start'), null);
    DocumentState.currentPath = null;
  });

  test("stand in the empty editor's place, follow the list, and open what is clicked", async () => {
    showRecentStart(document);
    assert.deepEqual(links(), [
      ['journal.md', '/d/journal.md'],
      ['plans.md', '/d/plans.md'],
    ]);
    assert.equal(document.getElementById('recent-start').hidden, false);
    await noteRecent('/e/ideas.md');
    assert.deepEqual(links().map(([label]) => label), ['ideas.md', 'journal.md', 'plans.md']);
    document.querySelector('#recent-start .recent-link[title="/d/plans.md"]').click();
    assert.deepEqual(opened, ['/d/plans.md']);
  });

  test('go at the first keystroke and stay gone', async () => {
    setDirty(true);
    assert.equal(document.getElementById('recent-start'), null);
    setDirty(false);
    await noteRecent('/e/later.md');
    assert.equal(document.getElementById('recent-start'), null);
  });
});

describe('an empty start with no recent files', () => {
  test('shows nothing, and goes when a document is opened', async () => {
    backend.recent = [];
    DocumentState.currentPath = null;
    DocumentState.dirty = false;
    const fresh = new JSDOM(readFileSync(new URL('../../index.html', import.meta.url), 'utf8')).window.document;
    await refreshRecent();
    showRecentStart(fresh);
    const nav = fresh.getElementById('recent-start');
    assert.equal(nav.hidden, true);
    setPath('/d/opened.md');
    assert.equal(fresh.getElementById('recent-start'), null);
  });
});
