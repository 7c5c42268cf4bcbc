import { describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { installCrepePage } from '../helpers/crepe-page.js';

installCrepePage();
Range.prototype.getClientRects = () => [];
Range.prototype.getBoundingClientRect = () => ({ left: 0, right: 0, top: 0, bottom: 0, width: 0, height: 0 });

const { makeCrepe } = await import('../../src/editor/crepe-editor.js');
const { CodeBlockEditor } = await import('../../src/editor/code-blocks.js');
const { LateViews } = await import('../../src/editor/late-plugin-views.js');
const { editorViewCtx } = await import('@milkdown/kit/core');
const { NodeSelection } = await import('@milkdown/kit/prose/state');
const { undoDepth } = await import('@milkdown/kit/prose/history');
const codeBlockEditor = await import('../../src/editor/code-block-editor.js');

LateViews.later = () => {};
const root = document.getElementById('editor');
const settle = () => new Promise((resolve) => setTimeout(resolve, 30));

// The code-block editor's module as the test lets it arrive: each load waits
// for `arrive` or `fail`.
function controlledLoads() {
  const loads = [];
  CodeBlockEditor.loading = null;
  CodeBlockEditor.later = (start) => start();
  CodeBlockEditor.load = () =>
    new Promise((resolve, reject) => {
      loads.push({ arrive: () => resolve(codeBlockEditor), fail: reject });
    });
  return loads;
}

async function editorWith(markdown) {
  root.replaceChildren();
  const crepe = makeCrepe({ root, defaultValue: markdown });
  await crepe.create();
  const view = crepe.editor.action((ctx) => ctx.get(editorViewCtx));
  const codeBlocks = () => [...view.dom.querySelectorAll(':scope > .milkdown-code-block')];
  return { crepe, view, codeBlocks };
}

// A light code block: the preformatted text CodeMirror's view shows before it
// is set up, but the editor's own and so editable.
function assertLight(dom, text) {
  assert.equal(dom.querySelector(':scope > pre.milkdown-code-block-placeholder > code').textContent, text);
  assert.notEqual(dom.contentEditable, 'false', 'a light block can be typed into');
  assert.equal(dom.querySelector('.cm-editor'), null);
}

// CodeMirror's view, not yet set up (it is set up once in view or selected).
function assertReal(dom, text) {
  assert.equal(dom.contentEditable, 'false', 'the block is CodeMirror\'s');
  assert.equal(dom.querySelector('pre.milkdown-code-block-placeholder').textContent, text);
}

describe('code blocks whose editor is loaded when first needed', () => {
  test('code blocks are light until the editor is in, then CodeMirror with its controls; the document and its history stay as they were', async () => {
    const loads = controlledLoads();
    const markdown = '```js\nconst a = 1;\n```\n\nBetween.\n\n```\nplain\n```\n\n$$\nx^2\n$$\n\nThe end.\n';
    const { crepe, view, codeBlocks } = await editorWith(markdown);
    const before = crepe.getMarkdown();
    const doc = view.state.doc;
    await settle();
    assert.equal(loads.length, 1, 'one load for all the blocks');
    const lights = codeBlocks();
    assert.equal(lights.length, 3);
    lights.forEach((dom, i) => assertLight(dom, ['const a = 1;', 'plain', 'x^2'][i]));

    loads[0].arrive();
    await settle();
    const reals = codeBlocks();
    reals.forEach((dom, i) => {
      assert.ok(!lights.includes(dom), 'drawn anew');
      assertReal(dom, ['const a = 1;', 'plain', 'x^2'][i]);
    });
    assert.ok(view.state.doc === doc, 'the document is the same');
    assert.equal(undoDepth(view.state), 0, 'drawing is no edit');
    assert.equal(crepe.getMarkdown(), before);
    assert.match(before, /```js\nconst a = 1;\n```/);

    // Selected, the block sets CodeMirror up with the language picker and
    // the copy button.
    view.dispatch(view.state.tr.setSelection(NodeSelection.create(view.state.doc, 0)));
    const first = codeBlocks()[0];
    assert.equal(first.querySelector('.cm-content').textContent, 'const a = 1;');
    assert.match(first.querySelector('.language-button').textContent, /js/);
    assert.ok(first.querySelector('.copy-button'));
    assert.equal(crepe.getMarkdown(), before);
    await crepe.destroy();
  });

  test('what is typed into a light block is kept, and a caret the editor has not read yet goes into the new view', async () => {
    const loads = controlledLoads();
    const { crepe, view, codeBlocks } = await editorWith('```\nlet x;\n```\n\nAfter.\n');
    await settle();
    // The browser types into the light block's text; the editor reads it.
    const text = codeBlocks()[0].querySelector('code').firstChild;
    text.appendData(' // kept');
    await settle();
    assert.equal(view.state.doc.firstChild.textContent, 'let x; // kept');
    // The browser's caret moves within the block; the editor has not heard.
    document.getSelection().collapse(text, 3);
    assert.notEqual(view.state.selection.head, 1 + 3);

    loads[0].arrive();
    await settle();
    assertReal(codeBlocks()[0], 'let x; // kept');
    assert.equal(view.state.selection.head, 1 + 3, 'the caret is where the browser had it');
    assert.equal(crepe.getMarkdown(), '```\nlet x; // kept\n```\n\nAfter.\n');
    await crepe.destroy();
  });

  test('a failed load leaves the light blocks as they are; the next code block asks again', async () => {
    const loads = controlledLoads();
    const { crepe, view, codeBlocks } = await editorWith('```\none\n```\n');
    await settle();
    const errors = [];
    const consoleError = console.error;
    console.error = (...args) => errors.push(args);
    try {
      loads[0].fail(new Error('no module'));
      await settle();
    } finally {
      console.error = consoleError;
    }
    assert.equal(errors.length, 1, 'the failure is reported');
    assertLight(codeBlocks()[0], 'one');

    const { schema } = view.state;
    view.dispatch(view.state.tr.insert(view.state.doc.content.size, schema.nodes.code_block.create({ language: 'py' }, schema.text('two'))));
    await settle();
    assert.equal(loads.length, 2, 'asked again');
    assertLight(codeBlocks()[1], 'two');
    loads[1].arrive();
    await settle();
    codeBlocks().forEach((dom, i) => assertReal(dom, ['one', 'two'][i]));
    assert.equal(crepe.getMarkdown(), '```\none\n```\n\n```py\ntwo\n```\n');
    await crepe.destroy();
  });
});
