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

  test('text typed right after a link is not part of it, and the link is saved as written', async () => {
    const cases = [
      'Read [the guide][g]\n\n[g]: https://example.com/guide\n',
      'Get [Ninja][]\n\n[ninja]: https://ninja-build.org/\n',
      'Moved to https://example.org/new\n',
      '[![badge](https://example.com/b.svg)](https://example.com)\n',
    ];
    for (const text of cases) {
      await loadMarkdown(text);
      const editorView = view();
      const end = editorView.state.doc.child(0).nodeSize - 1;
      editorView.dispatch(editorView.state.tr.insertText(' today', end));
      const paragraph = editorView.state.doc.child(0);
      assert.deepEqual(paragraph.lastChild.marks, [], `${JSON.stringify(text)}: the typed text has no link`);
      const line = text.indexOf('\n');
      assert.equal(currentMarkdown(), `${text.slice(0, line)} today${text.slice(line)}`);
    }
  });

  test("a paragraph written anew keeps the document's hard-break style and the gap before a list", async () => {
    const cases = [
      ['First  \nsecond line\nthird  \nfourth\n- item\n', '**First**  \nsecond line\nthird  \nfourth\n- item\n'],
      ['First\\\nsecond\n', '**First**\\\nsecond\n'],
    ];
    for (const [text, expected] of cases) {
      await loadMarkdown(text);
      const editorView = view();
      editorView.dispatch(editorView.state.tr.addMark(1, 6, editorView.state.schema.marks.strong.create()));
      assert.equal(currentMarkdown(), expected, JSON.stringify(text));
    }
  });
});
