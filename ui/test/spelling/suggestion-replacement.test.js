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

// The input event WebKit sends for a picked suggestion, over the DOM range
// of document positions from..to.
function replacementInput(editorView, from, to, text, inputType = 'insertReplacementText') {
  const event = new window.InputEvent('beforeinput', { inputType, data: text, bubbles: true, cancelable: true });
  const start = editorView.domAtPos(from);
  const end = editorView.domAtPos(to);
  event.getTargetRanges = () => [
    new window.StaticRange({
      startContainer: start.node,
      startOffset: start.offset,
      endContainer: end.node,
      endOffset: end.offset,
    }),
  ];
  return event;
}

// Types `text` at the end of the first paragraph as the editor gets typing:
// one transaction a character, quickly enough to make one undo step.
function typeAtEnd(editorView, text) {
  for (const character of text) {
    const end = editorView.state.doc.child(0).nodeSize - 1;
    editorView.dispatch(editorView.state.tr.insertText(character, end));
  }
}

describe('a picked spelling suggestion', () => {
  test('replaces the word as one undo step of its own and makes the document dirty', async () => {
    const text = 'Fix *this* and\n\nleave that.\n';
    await loadMarkdown(text);
    await settle();
    const editorView = view();
    typeAtEnd(editorView, ' teh');
    await settle();
    assert.equal(currentMarkdown(), 'Fix *this* and teh\n\nleave that.\n');
    dirtyReports.length = 0;

    const end = editorView.state.doc.child(0).nodeSize - 1;
    const event = replacementInput(editorView, end - 3, end, 'the');
    editorView.dom.dispatchEvent(event);
    assert.equal(event.defaultPrevented, true, 'the editor makes the change, not the browser');
    await settle();
    assert.equal(currentMarkdown(), 'Fix *this* and the\n\nleave that.\n', 'only that block changes');
    assert.deepEqual(dirtyReports, [true]);

    undo(editorView.state, editorView.dispatch);
    await settle();
    assert.equal(currentMarkdown(), 'Fix *this* and teh\n\nleave that.\n', 'the typing stays');
    undo(editorView.state, editorView.dispatch);
    await settle();
    assert.equal(currentMarkdown(), text);
    assert.deepEqual(dirtyReports, [true, true, false], "clean again back at the loaded text");
  });

  test('typing right after the replacement is undone on its own', async () => {
    await loadMarkdown('teh\n');
    await settle();
    const editorView = view();
    editorView.dom.dispatchEvent(replacementInput(editorView, 1, 4, 'the'));
    typeAtEnd(editorView, ' end');
    await settle();
    assert.equal(currentMarkdown(), 'the end\n');
    undo(editorView.state, editorView.dispatch);
    await settle();
    assert.equal(currentMarkdown(), 'the\n');
  });

  test('WebKitGTK\'s form: typed text over the word right after the context menu', async () => {
    await loadMarkdown('one teh two\n');
    await settle();
    const editorView = view();
    editorView.dom.dispatchEvent(new window.MouseEvent('contextmenu', { button: 2, bubbles: true }));
    const event = replacementInput(editorView, 5, 8, 'the', 'insertText');
    editorView.dom.dispatchEvent(event);
    assert.equal(event.defaultPrevented, true);
    await settle();
    assert.equal(currentMarkdown(), 'one the two\n');
    undo(editorView.state, editorView.dispatch);
    await settle();
    assert.equal(currentMarkdown(), 'one teh two\n');
  });

  test('other input is left to the editor', async () => {
    await loadMarkdown('teh\n');
    await settle();
    const editorView = view();
    const cases = [
      ['typed over a selection, no menu', () => {}, 1, 4],
      ['a key pressed after the menu closed', () => {
        editorView.dom.dispatchEvent(new window.MouseEvent('contextmenu', { bubbles: true }));
        editorView.dom.dispatchEvent(new window.KeyboardEvent('keydown', { key: 'x', bubbles: true }));
      }, 1, 4],
      ['typed at the caret with the menu open', () => {
        editorView.dom.dispatchEvent(new window.MouseEvent('contextmenu', { bubbles: true }));
      }, 4, 4],
    ];
    for (const [name, before, from, to] of cases) {
      before();
      const event = replacementInput(editorView, from, to, 'x', 'insertText');
      editorView.dom.dispatchEvent(event);
      assert.equal(event.defaultPrevented, false, name);
      assert.equal(currentMarkdown(), 'teh\n', name);
    }
  });

  test('inline code is not spell checked, the prose around it is', async () => {
    await loadMarkdown('Some `teh code` here.\n');
    await settle();
    const code = view().dom.querySelector('code');
    assert.equal(code.getAttribute('spellcheck'), 'false');
    assert.notEqual(view().dom.querySelector('p').getAttribute('spellcheck'), 'false');
  });
});
