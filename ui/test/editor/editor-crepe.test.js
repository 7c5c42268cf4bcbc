import { describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { installCrepePage } from '../helpers/crepe-page.js';

installCrepePage();

const { EditorHost, currentMarkdown, initEditor, loadMarkdown } = await import('../../src/editor/editor-host.js');
const { editorViewCtx } = await import('@milkdown/kit/core');
const { undo } = await import('@milkdown/kit/prose/history');

const dirtyReports = [];
await initEditor(document.getElementById('editor'), (dirty) => dirtyReports.push(dirty));

function view() {
  return EditorHost.editor.editor.action((ctx) => ctx.get(editorViewCtx));
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 30));
const reports = () => performance.getEntriesByName('penrill:change-report', 'measure');

describe('the editor host with the real editor', () => {
  test('a change is reported once per turn, measured, and exact about dirtiness', async () => {
    const text = '# Notes\n\nFirst *paragraph*.\n\n- one\n- two\n';
    await loadMarkdown(text);
    await settle();
    assert.deepEqual(dirtyReports, [], 'loading is not a change');
    assert.equal(currentMarkdown(), text);

    const editorView = view();
    const end = editorView.state.doc.child(0).nodeSize - 1;
    editorView.dispatch(editorView.state.tr.insertText('!', end));
    editorView.dispatch(editorView.state.tr.insertText('?', end + 1));
    await settle();
    assert.deepEqual(dirtyReports, [true]);
    assert.equal(reports().length, 1, 'two transactions in one turn make one report');
    assert.equal(currentMarkdown(), text.replace('# Notes', '# Notes!?'));

    undo(editorView.state, editorView.dispatch);
    await settle();
    assert.equal(currentMarkdown(), text);
    assert.deepEqual(dirtyReports, [true, false], 'undoing back to the loaded text is clean');
    assert.equal(reports().length, 2);
  });
});
