import { describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { installCrepePage } from '../helpers/crepe-page.js';

installCrepePage();
// The editor draws its caret once it has the focus; jsdom lays nothing out.
Range.prototype.getClientRects = () => [];
Range.prototype.getBoundingClientRect = () => ({ left: 0, right: 0, top: 0, bottom: 0, width: 0, height: 0 });

const { EditorHost, currentMarkdown, initEditor, loadMarkdown } = await import('../../src/editor/editor-host.js');
const { RestingBlocks } = await import('../../src/large-docs/typing-costs.js');
const { afterPaint } = await import('../../src/large-docs/load-marks.js');
const { editorViewCtx } = await import('@milkdown/kit/core');
const { TextSelection } = await import('@milkdown/kit/prose/state');

await initEditor(document.getElementById('editor'), () => {});
Object.assign(RestingBlocks, { fewest: 20, reach: 8 });

const view = () => EditorHost.editor.editor.action((ctx) => ctx.get(editorViewCtx));
// Resting waits for the next frame (jsdom draws one every 16 ms): a wait
// queued the same way after it ends after it, however loaded the machine.
const settle = () => new Promise((resolve) => afterPaint(() => setTimeout(resolve, 0)));
// The elements of the document's top-level blocks, in order.
function blocks() {
  const found = [];
  view().state.doc.forEach((_, pos) => found.push(view().nodeDOM(pos)));
  return found;
}
const notEditable = () =>
  blocks()
    .map((block, i) => (block.getAttribute('contenteditable') === 'false' ? i : -1))
    .filter((i) => i >= 0);
const RULE = 45;

// `count` paragraphs, a thematic break at RULE.
function paragraphs(count) {
  const parts = [];
  for (let i = 0; i < count; i += 1) parts.push(i === RULE ? '---' : `Paragraph ${i} says something.`);
  return `${parts.join('\n\n')}\n`;
}

// Loads `text` with the rule drawn non-editable, as the views of some
// blocks are of their own: that stays as it is.
async function load(text) {
  await loadMarkdown(text);
  blocks()[RULE]?.setAttribute('contenteditable', 'false');
}

function caretInto(index) {
  const { doc } = view().state;
  let pos = 0;
  for (let i = 0; i < index; i += 1) pos += doc.child(i).nodeSize;
  view().dispatch(view().state.tr.setSelection(TextSelection.create(doc, pos + 3)));
}

// The browser typed something at the caret.
async function typed() {
  view().dom.dispatchEvent(new InputEvent('beforeinput', { bubbles: true }));
  view().dom.dispatchEvent(new InputEvent('input', { bubbles: true }));
  await settle();
}

const outside = (count, from, to, also = []) =>
  [...Array(count).keys()].filter((i) => i < from || i > to || also.includes(i)).sort((a, b) => a - b);

describe('typing in a long document', () => {
  test('blocks far from the caret rest while the user types; the document and its drawing stay', async () => {
    const text = paragraphs(60);
    await load(text);
    assert.deepEqual(notEditable(), [RULE]);
    caretInto(10);
    const before = blocks();
    await typed();
    assert.deepEqual(notEditable(), outside(60, 2, 18, [RULE]));

    // The editor goes on as usual and draws no resting block again.
    view().dispatch(view().state.tr.insertText('x'));
    await settle();
    const after = blocks();
    assert.equal(after.length, before.length);
    assert.deepEqual(
      after.map((block, i) => block === before[i]).map((same, i) => same || i === 10),
      after.map(() => true),
      'only the changed block is drawn again',
    );
    assert.equal(currentMarkdown(), text.replace('Paragraph 10 says', 'Paxragraph 10 says'), 'the text holds the typed letter');

    // Typing keys and modifiers on their own keep the rest.
    for (const key of [{ key: 'a' }, { key: 'A', shiftKey: true }, { key: 'Shift', shiftKey: true }, { key: 'Backspace' }]) {
      view().dom.dispatchEvent(new KeyboardEvent('keydown', { ...key, bubbles: true, cancelable: true }));
      assert.deepEqual(notEditable(), outside(60, 2, 18, [RULE]), `after ${JSON.stringify(key)}`);
    }
  });

  test('anything but typing makes every block editable again first', async () => {
    await load(paragraphs(60));
    const events = [
      ['keydown', { key: 'ArrowDown' }],
      ['keydown', { key: 'ArrowDown', shiftKey: true }],
      ['keydown', { key: 'End', ctrlKey: true, shiftKey: true }],
      ['keydown', { key: 'PageDown' }],
      ['keydown', { key: 'a', ctrlKey: true }],
      ['keydown', { key: 'Tab' }],
      ['mousedown', {}],
      ['pointerdown', {}],
    ];
    for (const [type, init] of events) {
      caretInto(10);
      await typed();
      assert.ok(notEditable().length > 40, 'far blocks rest');
      let seen = null;
      // What the browser would act on: the blocks as they are when the event
      // reaches the editor's own listeners.
      view().dom.addEventListener(type, () => (seen = notEditable()), { once: true });
      const Event = type === 'keydown' ? KeyboardEvent : MouseEvent;
      view().dom.dispatchEvent(new Event(type, { ...init, bubbles: true, cancelable: true }));
      assert.deepEqual(seen, [RULE], `${type} ${JSON.stringify(init)}`);
    }
  });

  test('the editable blocks follow the caret, and short documents never rest', async () => {
    await load(paragraphs(60));
    caretInto(10);
    await typed();
    caretInto(16);
    await typed();
    assert.deepEqual(notEditable(), outside(60, 2, 18, [RULE]), 'still well inside');
    caretInto(17);
    await typed();
    assert.deepEqual(notEditable(), outside(60, 9, 25, [RULE]), 'close to the resting ones');

    await loadMarkdown('One.\n\nTwo.\n\nThree.\n');
    caretInto(1);
    await typed();
    assert.deepEqual(notEditable(), []);
  });

  test('in a long list, the items far from the caret rest too, and wake first for anything but typing', async () => {
    const items = Array.from({ length: 60 }, (_, i) => `- item ${i}\n`).join('');
    const text = `# A list\n\n${items}\nAfter it.\n`;
    await loadMarkdown(text);
    // The list items' views put back the selection they had once drawn.
    await settle();
    const list = () => view().nodeDOM(view().state.doc.child(0).nodeSize);
    const restingItems = () =>
      [...list().children].map((item, i) => (item.getAttribute('contenteditable') === 'false' ? i : -1)).filter((i) => i >= 0);
    const { doc } = view().state;
    let at = -1;
    doc.descendants((node, pos) => {
      if (at < 0 && node.isText && node.text === 'item 30') at = pos + 2;
      return at < 0;
    });
    view().dispatch(view().state.tr.setSelection(TextSelection.create(doc, at)));
    await typed();
    assert.deepEqual(restingItems(), outside(60, 22, 38), 'the items beyond reach rest');
    assert.deepEqual(notEditable(), [], 'the document has too few blocks for them to rest');
    view().dom.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowUp', bubbles: true, cancelable: true }));
    assert.deepEqual(restingItems(), []);
    assert.equal(currentMarkdown(), text);
  });

  test("the editor does not scroll again to what the browser typed, but to its own changes", async () => {
    await load(paragraphs(30));
    const scrollSkipped = () => Boolean(view().someProp('handleScrollToSelection', (handle) => handle(view())));
    assert.equal(scrollSkipped(), false, 'a change of the editor scrolls');
    view().dom.dispatchEvent(new InputEvent('beforeinput', { bubbles: true }));
    assert.equal(scrollSkipped(), true, 'while the browser applies its edit');
    view().dom.dispatchEvent(new InputEvent('input', { bubbles: true }));
    assert.equal(scrollSkipped(), false, 'once its edit is in');
    view().dom.dispatchEvent(new InputEvent('beforeinput', { bubbles: true }));
    await new Promise((resolve) => setTimeout(resolve, 0));
    assert.equal(scrollSkipped(), false, 'an edit cancelled before it was made');
  });
});
