import { describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { installCrepePage } from '../helpers/crepe-page.js';

installCrepePage();
Range.prototype.getClientRects = () => [];
Range.prototype.getBoundingClientRect = () => ({ left: 0, right: 0, top: 0, bottom: 0, width: 0, height: 0 });

const { makeCrepe } = await import('../../src/editor/crepe-editor.js');
const { LateViews } = await import('../../src/editor/late-plugin-views.js');
const { editorViewCtx } = await import('@milkdown/kit/core');
const { TextSelection } = await import('@milkdown/kit/prose/state');

// The first paint comes when the test says.
let painted = [];
LateViews.later = (make) => painted.push(make);
const paint = () => {
  const due = painted;
  painted = [];
  for (const make of due) make();
};

const settle = () => new Promise((resolve) => setTimeout(resolve, 60));
// The parts that put their element into the page when made (the slash menu
// does so at the first update after it is made).
const LATE = ['.milkdown-toolbar', '.milkdown-link-preview', '.milkdown-link-edit'];
const present = () => LATE.map((selector) => document.querySelectorAll(selector).length);

async function editorWith(text) {
  const root = document.getElementById('editor');
  root.replaceChildren();
  const crepe = makeCrepe({ root, defaultValue: text });
  await crepe.create();
  const view = crepe.editor.action((ctx) => ctx.get(editorViewCtx));
  return { crepe, view };
}

describe('the toolbar, menus and tooltips made after the first paint', () => {
  test('they are made once, after the paint, and the editor works meanwhile', async () => {
    const { crepe, view } = await editorWith('# Notes\n\nSome [link](https://example.org) text.\n');
    assert.deepEqual(present(), [0, 0, 0], 'none before the paint');
    view.dispatch(view.state.tr.insertText('More ', 1));
    assert.match(view.state.doc.textContent, /^More Notes/);
    assert.equal(document.querySelectorAll('.milkdown-slash-menu').length, 0);
    paint();
    assert.deepEqual(present(), [1, 1, 1]);
    paint();
    await settle();
    assert.deepEqual(present(), [1, 1, 1], 'made once');
    assert.equal(document.querySelectorAll('.milkdown-slash-menu').length, 1, 'the slash menu is in the page');
    await crepe.destroy();
    assert.deepEqual(present(), [0, 0, 0], 'gone with the editor');
  });

  test('a key, a click or the focus in the editor before the paint makes them at once', async () => {
    for (const type of ['keydown', 'pointerdown', 'focusin']) {
      const { crepe, view } = await editorWith('Text.\n');
      assert.deepEqual(present(), [0, 0, 0]);
      const target = view.dom.querySelector('p');
      const event = type === 'keydown' ? new window.KeyboardEvent(type, { key: 'a', bubbles: true }) : new window.Event(type, { bubbles: true });
      let seenByEditor = null;
      view.dom.addEventListener(type, () => {
        seenByEditor = present();
      });
      target.dispatchEvent(event);
      assert.deepEqual(seenByEditor, [1, 1, 1], `${type}: made before the editor handles it`);
      paint();
      assert.deepEqual(present(), [1, 1, 1], `${type}: the paint makes no second set`);
      await crepe.destroy();
    }
  });

  test('the toolbar made late shows for a selection made before it', async () => {
    const { crepe, view } = await editorWith('Some words to select.\n');
    view.focus();
    view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, 1, 5)));
    paint();
    await settle();
    assert.equal(document.querySelector('.milkdown-toolbar').dataset.show, 'true');
    await crepe.destroy();
  });

  test('an editor ended before the paint makes nothing afterwards', async () => {
    const { crepe } = await editorWith('Text.\n');
    await crepe.destroy();
    paint();
    await settle();
    assert.deepEqual(present(), [0, 0, 0]);
  });
});
