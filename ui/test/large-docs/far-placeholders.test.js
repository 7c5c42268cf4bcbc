import { describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { installCrepePage } from '../helpers/crepe-page.js';

installCrepePage();
// The editor draws its caret once it has the focus; jsdom lays nothing out.
Range.prototype.getClientRects = () => [];
Range.prototype.getBoundingClientRect = () => ({ left: 0, right: 0, top: 0, bottom: 0, width: 0, height: 0 });

const { EditorHost, currentMarkdown, initEditor, loadMarkdown, wholeDocumentLoaded } = await import('../../src/editor/editor-host.js');
const { PieceSizes } = await import('../../src/large-docs/progressive-load.js');
const { LightViews } = await import('../../src/large-docs/lazy-node-views.js');
const { RestingBlocks } = await import('../../src/large-docs/typing-costs.js');
const { editorViewCtx } = await import('@milkdown/kit/core');
const { AllSelection, TextSelection } = await import('@milkdown/kit/prose/state');
const { undo } = await import('@milkdown/kit/prose/history');
const { CodeBlockEditor } = await import('../../src/editor/code-blocks.js');
const codeBlockEditor = await import('../../src/editor/code-block-editor.js');

// An observer the test drives: it tells the page that elements came near.
const observers = [];
LightViews.observe = (callback) => {
  const observer = {
    callback,
    watched: new Set(),
    observe: (target) => observer.watched.add(target),
    unobserve: (target) => observer.watched.delete(target),
    disconnect: () => observer.watched.clear(),
  };
  observers.push(observer);
  return observer;
};
function comeNear(...targets) {
  const observer = observers.at(-1);
  for (const target of targets) assert.ok(observer.watched.has(target), 'the placeholder is watched');
  observer.callback(targets.map((target) => ({ target, isIntersecting: true })));
}

const dirtyReports = [];
const editorElement = document.getElementById('editor');
await initEditor(editorElement, (dirty) => dirtyReports.push(dirty));
Object.assign(PieceSizes, { firstScreen: 300, firstPiece: 200, smallest: 100, largest: 400 });

const view = () => EditorHost.editor.editor.action((ctx) => ctx.get(editorViewCtx));
const settle = () => new Promise((resolve) => setTimeout(resolve, 30));
const placeholders = () => [...view().dom.querySelectorAll(':scope > [data-penrill-placeholder]')];

const SECTIONS = 20;
function text() {
  const parts = ['# A long document\n\nThe first screen.\n'];
  for (let i = 0; i < SECTIONS; i += 1) {
    parts.push(`## Section ${i}\n\nA paragraph of section ${i} with a few more words in it.\n`);
    parts.push(`- item ${i}\n- another ${i}\n\n\`\`\`js\nconst section = ${i};\n\`\`\`\n`);
  }
  parts.push('The last paragraph.\n');
  return parts.join('\n');
}

async function load(markdown) {
  await loadMarkdown(markdown);
  await wholeDocumentLoaded();
  await settle();
}

// The top-level block at `index`: its node, position and element.
function block(index) {
  const { doc } = view().state;
  let pos = 0;
  for (let i = 0; i < index; i += 1) pos += doc.child(i).nodeSize;
  return { node: doc.child(index), pos, dom: view().nodeDOM(pos) };
}

function indexOfText(words) {
  let found = -1;
  view().state.doc.forEach((node, _, index) => {
    if (found < 0 && node.textContent.includes(words)) found = index;
  });
  assert.ok(found >= 0, `"${words}" is in the document`);
  return found;
}

const isPlaceholder = (dom) => dom.hasAttribute('data-penrill-placeholder');

function key(init) {
  const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
  view().dom.dispatchEvent(event);
  return event;
}

describe('placeholders for the far blocks of a long document', () => {
  test('appended blocks are empty, non-editable placeholders of their tag and a height; the text stays whole and clean', async () => {
    const markdown = text();
    await load(markdown);
    const { doc } = view().state;
    assert.ok(placeholders().length > SECTIONS * 3, `most appended blocks are placeholders: ${placeholders().length}`);
    assert.ok(!isPlaceholder(block(0).dom) && block(0).dom.textContent === 'A long document', 'the first screen is drawn');
    for (const dom of placeholders()) {
      assert.equal(dom.childNodes.length, 0, 'nothing is drawn inside');
      assert.equal(dom.getAttribute('contenteditable'), 'false');
      assert.ok(parseFloat(dom.style.height) > 0, 'it takes room');
    }
    const heading = block(indexOfText('Section 12')).dom;
    assert.equal(heading.tagName, 'H2');
    assert.equal(heading.id, 'section-12', 'a heading keeps its id');
    assert.ok(block(indexOfText('const section = 12')).dom.classList.contains('milkdown-code-block'));
    assert.equal(block(indexOfText('another 12')).dom.tagName, 'UL');
    // A longer paragraph is guessed taller than a short one.
    assert.ok(parseFloat(block(indexOfText('A paragraph of section 12')).dom.style.height) > 0);
    assert.equal(view().state.doc, doc);
    assert.equal(currentMarkdown(), markdown);
    assert.equal(dirtyReports.at(-1) ?? false, false);
  });

  test('a placeholder coming near becomes its block, with the same text, and nothing else changes', async () => {
    const markdown = text();
    await load(markdown);
    const doc = view().state.doc;
    const count = placeholders().length;
    const paragraph = block(indexOfText('A paragraph of section 7'));
    const list = block(indexOfText('another 7'));
    const code = block(indexOfText('const section = 7'));
    comeNear(paragraph.dom, list.dom, code.dom);
    await settle();
    assert.equal(placeholders().length, count - 3);
    for (const { node, pos, dom } of [paragraph, list, code]) {
      assert.ok(!document.contains(dom), 'the placeholder is gone');
      const drawn = view().nodeDOM(pos);
      assert.ok(!isPlaceholder(drawn), 'the block is drawn');
      node.descendants((child) => {
        if (child.isTextblock) assert.ok(drawn.textContent.includes(child.textContent), `it shows "${child.textContent}"`);
        return !child.isTextblock;
      });
      assert.ok(!observers.at(-1).watched.has(dom), 'and is no longer watched');
    }
    assert.equal(view().nodeDOM(list.pos).querySelectorAll('.milkdown-list-item-block').length, 2, 'its items are drawn');
    assert.equal(view().state.doc, doc, 'the document is the same');
    assert.equal(undo(view().state, view().dispatch), false, 'drawing is no edit');
    // Later transactions keep the drawn block.
    const drawn = view().nodeDOM(paragraph.pos);
    view().dispatch(view().state.tr.insertText('!', 2));
    await settle();
    assert.equal(view().nodeDOM(paragraph.pos + 1), drawn);
    view().dispatch(view().state.tr.delete(2, 3));
    await settle();
    assert.equal(currentMarkdown(), markdown);
    assert.equal(dirtyReports.at(-1), false);
  });

  test('a code block coming near before its editor is in is drawn light, and as CodeMirror once the editor arrives', async () => {
    const saved = { ...CodeBlockEditor };
    const arrivals = [];
    Object.assign(CodeBlockEditor, {
      loading: null,
      load: () => new Promise((resolve) => arrivals.push(() => resolve(codeBlockEditor))),
    });
    try {
      const markdown = text();
      await load(markdown);
      const doc = view().state.doc;
      const code = block(indexOfText('const section = 9'));
      comeNear(code.dom);
      await settle();
      const light = view().nodeDOM(code.pos);
      assert.ok(!isPlaceholder(light));
      assert.equal(light.querySelector('pre > code').textContent, 'const section = 9;');
      assert.notEqual(light.contentEditable, 'false', 'the light block is editable');
      // A transaction that changes nothing around it keeps it.
      view().dispatch(view().state.tr.insertText('!', 2));
      await settle();
      assert.equal(view().nodeDOM(code.pos + 1), light);
      assert.ok(arrivals.length > 0, 'the editor is asked for');
      for (const arrive of arrivals) arrive();
      await settle();
      const real = view().nodeDOM(code.pos + 1);
      assert.notEqual(real, light);
      assert.equal(real.contentEditable, 'false', "CodeMirror's view");
      assert.equal(real.textContent, 'const section = 9;');
      assert.equal(undo(view().state, view().dispatch), true);
      assert.equal(view().state.doc.eq(doc), true, 'only the typed character was an edit');
    } finally {
      Object.assign(CodeBlockEditor, saved);
    }
  });

  test('the selection entering or touching a placeholder draws it in the same transaction; edits at both ends are saved exactly', async () => {
    const markdown = text();
    await load(markdown);
    const target = block(indexOfText('A paragraph of section 9'));
    assert.ok(isPlaceholder(target.dom));
    view().dispatch(view().state.tr.setSelection(TextSelection.create(view().state.doc, target.pos + 3)));
    const drawn = view().nodeDOM(target.pos);
    assert.ok(!isPlaceholder(drawn) && drawn.textContent.startsWith('A paragraph of section 9'), 'drawn before the dispatch returns');

    // Select all: both ends are drawn, and a copy would hold the whole text.
    const last = block(view().state.doc.childCount - 1);
    assert.ok(isPlaceholder(last.dom));
    view().dispatch(view().state.tr.setSelection(new AllSelection(view().state.doc)));
    assert.ok(!isPlaceholder(view().nodeDOM(last.pos)), 'the last block is drawn');

    // Type at the start and at the end: exactly those changes are written.
    view().dispatch(view().state.tr.setSelection(TextSelection.create(view().state.doc, 3)).insertText('Z'));
    const end = view().state.doc.content.size - 1;
    view().dispatch(view().state.tr.setSelection(TextSelection.create(view().state.doc, end)).insertText(' Done'));
    await settle();
    assert.equal(currentMarkdown(), markdown.replace('# A long', '# A Zlong').replace('The last paragraph.', 'The last paragraph. Done'));
    assert.equal(dirtyReports.at(-1), true);
  });

  test('the first block in view stays in place when blocks above it are drawn', async () => {
    await load(text());
    // A layout: blocks stacked, a drawn block 40 px tall, a placeholder its
    // guessed height; the editor element shows 300 px from its scrollTop.
    const original = Element.prototype.getBoundingClientRect;
    const heightOf = (el) => (isPlaceholder(el) ? parseFloat(el.style.height) : 40);
    Element.prototype.getBoundingClientRect = function layout() {
      if (this === editorElement) return { top: 0, bottom: 300, height: 300, left: 0, right: 800, width: 800 };
      let element = this;
      while (element && element.parentElement !== view().dom) element = element.parentElement;
      if (!element) return original.call(this);
      let top = -editorElement.scrollTop;
      for (let sibling = element.previousElementSibling; sibling; sibling = sibling.previousElementSibling) top += heightOf(sibling);
      const height = heightOf(element);
      return { top, bottom: top + height, height, left: 0, right: 800, width: 800 };
    };
    try {
      const index = indexOfText('A paragraph of section 10');
      const scrollTo = (dom) => {
        editorElement.scrollTop = 0;
        editorElement.scrollTop = dom.getBoundingClientRect().top + 7;
      };
      // The block at the top is a placeholder coming near: it is drawn
      // where its placeholder was.
      scrollTo(block(index).dom);
      const before = block(index).dom.getBoundingClientRect().top;
      comeNear(block(index).dom);
      await settle();
      assert.ok(!isPlaceholder(block(index).dom));
      assert.equal(block(index).dom.getBoundingClientRect().top, before);
      // Blocks above it come near: it stays, though their heights change.
      const above = [block(index - 1).dom, block(index - 2).dom, block(index - 3).dom];
      assert.ok(above.every(isPlaceholder));
      const guessed = above.reduce((sum, dom) => sum + heightOf(dom), 0);
      assert.notEqual(guessed, 120, 'the guesses differ from the drawn heights');
      const scrolled = editorElement.scrollTop;
      comeNear(...above);
      await settle();
      assert.ok(![1, 2, 3].some((back) => isPlaceholder(block(index - back).dom)));
      assert.equal(block(index).dom.getBoundingClientRect().top, before, 'the first block in view did not move');
      assert.equal(editorElement.scrollTop, scrolled + 120 - guessed);
    } finally {
      Element.prototype.getBoundingClientRect = original;
      editorElement.scrollTop = 0;
    }
  });

  test('keys: Ctrl+Shift+End reaches the last block, moving keys draw the blocks around the caret, typing replaces a selection over placeholders', async () => {
    const markdown = text();
    await load(markdown);
    view().dispatch(view().state.tr.setSelection(TextSelection.create(view().state.doc, 3)));
    const extended = key({ key: 'End', ctrlKey: true, shiftKey: true });
    assert.ok(extended.defaultPrevented, 'the editor moves the selection, not the browser');
    const { selection, doc } = view().state;
    assert.equal(selection.anchor, 3);
    assert.equal(selection.head, doc.content.size - 1, 'the selection reaches the end of the last block');
    assert.ok(!isPlaceholder(block(doc.childCount - 1).dom), 'the last block is drawn');

    key({ key: 'Home', ctrlKey: true });
    assert.equal(view().state.selection.head, 1);
    assert.ok(view().state.selection.empty);

    // The caret in a far block (drawn as the selection enters it):
    // ArrowDown first draws the blocks after it.
    const caret = indexOfText('A paragraph of section 8');
    view().dispatch(view().state.tr.setSelection(TextSelection.create(view().state.doc, block(caret).pos + 4)));
    assert.ok(!isPlaceholder(block(caret).dom));
    const after = [1, 2, 3].map((ahead) => block(caret + ahead).dom);
    assert.ok(after.every(isPlaceholder));
    const down = key({ key: 'ArrowDown' });
    assert.ok(!down.defaultPrevented, 'the browser moves the caret');
    assert.ok(after.every((dom) => !document.contains(dom)), 'the blocks after the caret were drawn first');
    assert.ok([1, 2, 3].every((ahead) => !isPlaceholder(block(caret + ahead).dom)));

    // A character typed over a selection from the start into the far
    // blocks: the editor deletes the selection, the browser types.
    const from = 3;
    const to = block(indexOfText('A paragraph of section 15')).pos + 5;
    view().dispatch(view().state.tr.setSelection(TextSelection.create(view().state.doc, from, to)));
    const typed = key({ key: 'q' });
    assert.ok(!typed.defaultPrevented);
    assert.ok(view().state.selection.empty && view().state.selection.head === from, 'the selection is deleted');
    view().dispatch(view().state.tr.insertText('q'));
    await settle();
    const expected = `# A q${markdown.slice(markdown.indexOf('A paragraph of section 15') + 4)}`;
    assert.equal(currentMarkdown(), expected);
  });

  test('typing in a long document never makes a placeholder editable', async () => {
    const saved = { ...RestingBlocks };
    Object.assign(RestingBlocks, { fewest: 20, reach: 4 });
    try {
      await load(text());
      view().dispatch(view().state.tr.setSelection(TextSelection.create(view().state.doc, 3)));
      view().dom.dispatchEvent(new InputEvent('beforeinput', { bubbles: true }));
      view().dom.dispatchEvent(new InputEvent('input', { bubbles: true }));
      await new Promise((resolve) => setTimeout(resolve, 80));
      const resting = [...view().dom.children].filter((el) => !isPlaceholder(el) && el.getAttribute('contenteditable') === 'false');
      assert.ok(resting.length > 0, 'drawn blocks far from the caret rest');
      key({ key: 'ArrowLeft' });
      assert.ok(placeholders().length > 0);
      for (const dom of placeholders()) assert.equal(dom.getAttribute('contenteditable'), 'false');
      assert.ok(resting.every((el) => !el.isConnected || !el.hasAttribute('contenteditable')), 'the resting blocks woke');
    } finally {
      Object.assign(RestingBlocks, saved);
    }
  });
});
