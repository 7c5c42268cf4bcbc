// Text in an edited paragraph, in the real editor with its math syntax: a
// typed `$` is escaped only where it would start a formula, and character
// references and escapes stay as written in the runs the edit left alone.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { installCrepePage } from '../helpers/crepe-page.js';

installCrepePage();

const { EditorHost, currentMarkdown, initEditor, loadMarkdown, wholeDocumentLoaded } = await import(
  '../../src/editor/editor-host.js'
);
const { editorViewCtx } = await import('@milkdown/kit/core');

await initEditor(document.getElementById('editor'), () => {});

const view = () => EditorHost.editor.editor.action((ctx) => ctx.get(editorViewCtx));

async function open(text) {
  await loadMarkdown(text);
  await wholeDocumentLoaded();
  assert.equal(currentMarkdown(), text, 'saved as loaded before the edit');
  return view();
}

function typeAtEndOfFirstBlock(editorView, typed) {
  const end = editorView.state.doc.child(0).nodeSize - 1;
  editorView.dispatch(editorView.state.tr.insertText(typed, end));
}

function makeBold(editorView, word) {
  const { state } = editorView;
  let from = null;
  state.doc.descendants((node, pos) => {
    if (from === null && node.isText && node.text.includes(word)) from = pos + node.text.indexOf(word);
  });
  editorView.dispatch(state.tr.addMark(from, from + word.length, state.schema.marks.strong.create()));
}

describe('dollar signs typed into a paragraph', () => {
  const cases = [
    // A formula cannot open before a space or close after one, nor be
    // followed by a digit: prices stay as typed.
    { name: 'prices', typed: ' It costs $5 and $6 now.', saved: 'Price list. It costs $5 and $6 now.\n' },
    { name: 'a lone dollar', typed: ' Pay in $.', saved: 'Price list. Pay in $.\n' },
    // Typed literally, `$x$` would read as a formula.
    { name: 'what would read as a formula', typed: ' Write $x$ here.', saved: 'Price list. Write \\$x\\$ here.\n' },
  ];
  for (const { name, typed, saved } of cases) {
    test(name, async () => {
      const editorView = await open('Price list.\n');
      typeAtEndOfFirstBlock(editorView, typed);
      const markdown = currentMarkdown();
      assert.equal(markdown, saved);
      // What was typed is what is read back, not a formula.
      await loadMarkdown(markdown);
      await wholeDocumentLoaded();
      let formulas = 0;
      view().state.doc.descendants((node) => {
        if (node.type.name === 'math_inline') formulas += 1;
      });
      assert.equal(formulas, 0);
      assert.equal(view().state.doc.child(0).textContent, `Price list.${typed}`);
    });
  }
});

describe('character references and escapes in an edited paragraph', () => {
  test('typing keeps them in the text around', async () => {
    const editorView = await open('Line&#10;one &amp; two &copy; \\*x\\* end.\n');
    typeAtEndOfFirstBlock(editorView, ' More.');
    assert.equal(currentMarkdown(), 'Line&#10;one &amp; two &copy; \\*x\\* end. More.\n');
  });

  test('a paragraph written anew keeps them in the runs it left as they were', async () => {
    const editorView = await open('One &amp; two &#169; *em &lt;b&gt; \\_x\\_* plain.\n');
    makeBold(editorView, 'plain');
    assert.equal(currentMarkdown(), 'One &amp; two &#169; *em &lt;b&gt; \\_x\\_* **plain**.\n');
  });

  // A word made bold splits its run of text: the parts keep the source they
  // had.
  const splits = [
    { text: 'One &amp; two plain three &#169; \\*four\\*.\n', bold: 'plain', saved: 'One &amp; two **plain** three &#169; \\*four\\*.\n' },
    { text: 'A &lt;b&gt; middle C&amp;D \\# \\[x]\n', bold: 'middle', saved: 'A &lt;b&gt; **middle** C&amp;D \\# \\[x]\n' },
  ];
  for (const { text, bold, saved } of splits) {
    test(`a run split by a bold word: ${JSON.stringify(text)}`, async () => {
      const editorView = await open(text);
      makeBold(editorView, bold);
      assert.equal(currentMarkdown(), saved);
    });
  }
});
