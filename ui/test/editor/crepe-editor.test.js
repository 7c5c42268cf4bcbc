import { describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { installCrepePage } from '../helpers/crepe-page.js';

installCrepePage();
Range.prototype.getClientRects = () => [];
Range.prototype.getBoundingClientRect = () => ({ left: 0, right: 0, top: 0, bottom: 0, width: 0, height: 0 });

const { MathLoading, makeCrepe } = await import('../../src/editor/crepe-editor.js');
const { LateViews } = await import('../../src/editor/late-plugin-views.js');
const { EditorStateReady, editorStateCtx } = await import('@milkdown/kit/core');

LateViews.later = () => {};
const root = document.getElementById('editor');
const settle = () => new Promise((resolve) => setTimeout(resolve, 50));

// KaTeX as the test lets it arrive: each load waits for `arrive` or `fail`.
function controlledKatex() {
  const loads = [];
  MathLoading.load = () =>
    new Promise((resolve, reject) => {
      loads.push({ arrive: resolve, fail: reject });
    });
  return loads;
}

// Whether the editor made its first state, and its view.
function progress(crepe) {
  let stateMade = false;
  try {
    stateMade = crepe.editor.ctx.isRecorded(EditorStateReady) && crepe.editor.ctx.timer(EditorStateReady).status === 'resolved';
    stateMade &&= crepe.editor.ctx.get(editorStateCtx).doc !== undefined;
  } catch {
    stateMade = false;
  }
  return { stateMade, viewMade: root.querySelector('.ProseMirror') !== null };
}

describe('KaTeX for an editor whose text may hold math', () => {
  test('the editor is set up while KaTeX loads; only its view waits for it', async () => {
    const loads = controlledKatex();
    root.replaceChildren();
    const crepe = makeCrepe({ root, defaultValue: 'Energy $E = mc^2$ here.\n' });
    let created = false;
    const creating = crepe.create().then(() => {
      created = true;
    });
    await settle();
    assert.equal(loads.length, 1, 'KaTeX is asked for once');
    assert.deepEqual(progress(crepe), { stateMade: true, viewMade: false });
    assert.equal(created, false);
    loads[0].arrive({});
    await creating;
    assert.deepEqual(progress(crepe), { stateMade: true, viewMade: true });
    assert.match(root.querySelector('.ProseMirror').textContent, /Energy/);
    await crepe.destroy();
  });

  test('KaTeX that arrives before the view asks for it, or fails to load, holds nothing up', async () => {
    for (const [name, settleLoad] of [
      ['arrives at once', (load) => load.arrive({})],
      ['fails', (load) => load.fail(new Error('no KaTeX'))],
    ]) {
      root.replaceChildren();
      MathLoading.load = () => new Promise((resolve, reject) => settleLoad({ arrive: resolve, fail: reject }));
      const crepe = makeCrepe({ root, defaultValue: 'A formula $x^2$.\n' });
      await crepe.create();
      assert.deepEqual(progress(crepe), { stateMade: true, viewMade: true }, name);
      await crepe.destroy();
    }
  });

  test('an editor whose formulas are drawn after the first paint is made without waiting for KaTeX', async () => {
    const loads = controlledKatex();
    root.replaceChildren();
    const crepe = makeCrepe({ root, defaultValue: 'Energy $E = mc^2$ here.\n', formulasAfterPaint: true });
    await crepe.create();
    assert.equal(loads.length, 0, 'KaTeX is not asked for before the view');
    assert.match(root.querySelector('.ProseMirror').textContent, /Energy/);
    await crepe.destroy();
  });

  test('a text without a dollar sign neither asks for KaTeX nor waits for it', async () => {
    const loads = controlledKatex();
    root.replaceChildren();
    const crepe = makeCrepe({ root, defaultValue: '# Plain\n\nNo formulas.\n' });
    await crepe.create();
    assert.equal(loads.length, 0);
    assert.equal(progress(crepe).viewMade, true);
    await crepe.destroy();
  });
});
