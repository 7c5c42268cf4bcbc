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
    // Typed literally, `$x$` would read as a formula: one escape is enough.
    { name: 'what would read as a formula', typed: ' Write $x$ here.', saved: 'Price list. Write \\$x$ here.\n' },
  ];
  // Each also where the paragraph is written anew, a word in it made bold.
  const anew = cases.map(({ name, typed, saved }) => ({
    name: `${name}, written anew`,
    typed,
    bold: 'list',
    saved: saved.replace('Price list.', 'Price **list**.'),
  }));
  for (const { name, typed, saved, bold } of [...cases, ...anew]) {
    test(name, async () => {
      const editorView = await open('Price list.\n');
      if (bold) makeBold(editorView, bold);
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
  // had. (A space before a line feed is not kept by the editor at all.)
  const splits = [
    { text: 'One &amp; two plain three &#169; \\*four\\*.\n', bold: 'plain', saved: 'One &amp; two **plain** three &#169; \\*four\\*.\n' },
    { text: 'A &lt;b&gt; middle C&amp;D \\# \\[x]\n', bold: 'middle', saved: 'A &lt;b&gt; **middle** C&amp;D \\# \\[x]\n' },
    // The editor splits a run at a line feed, written as a reference or not.
    { text: 'One &amp; two&#10;three plain.\n', bold: 'plain', saved: 'One &amp; two&#10;three **plain**.\n' },
    { text: 'A&#10;B middle C&lt;D\n', bold: 'middle', saved: 'A&#10;B **middle** C&lt;D\n' },
    { text: 'x &copy;\ny plain &amp; z\n\nA&#10;B\n', bold: 'plain', saved: 'x &copy;\ny **plain** &amp; z\n\nA&#10;B\n' },
  ];
  for (const { text, bold, saved } of splits) {
    test(`a run split by a bold word: ${JSON.stringify(text)}`, async () => {
      const editorView = await open(text);
      makeBold(editorView, bold);
      assert.equal(currentMarkdown(), saved);
    });
  }
});
