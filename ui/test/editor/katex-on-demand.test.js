import { test } from 'node:test';
import assert from 'node:assert/strict';
import { JSDOM } from 'jsdom';

const dom = new JSDOM('<!doctype html><div id="editor"></div>');
globalThis.window = dom.window;
globalThis.document = dom.window.document;
// The editor's modules read the browser's navigator when loaded.
globalThis.navigator = dom.window.navigator;

const { default: katex, LaterFormulas, drawingLater, holdKatex, katexLoaded, loadKatex } = await import('../../src/editor/katex-on-demand.js');
const { mayHoldMath } = await import('../../src/editor/crepe-editor.js');

// Everything here runs in order: the first part needs KaTeX not yet loaded.
test('math drawn before KaTeX arrives shows its source, then is drawn by KaTeX once it has; a held load waits for its release', async () => {
  assert.equal(katexLoaded(), false, 'nothing loads KaTeX before math is drawn');
  const editor = document.getElementById('editor');
  // Held, as while a long document's first screen is drawn.
  const release = holdKatex();

  // An inline formula, as the editor's math node draws itself.
  const inline = document.createElement('span');
  editor.append(inline);
  katex.render('a^2', inline, { throwOnError: false });
  assert.equal(inline.textContent, 'a^2');

  // A math block's preview, which the editor takes as HTML text.
  const preview = document.createElement('div');
  preview.innerHTML = katex.renderToString('\\frac{1}{2} < x', { displayMode: true, throwOnError: false });
  editor.append(preview);
  assert.equal(preview.textContent, '\\frac{1}{2} < x', 'the source is shown as text, not as markup');

  await new Promise((resolve) => setTimeout(resolve, 200));
  assert.equal(katexLoaded(), false, 'the math asked for KaTeX, but its load is held');
  const drawn = release();
  assert.ok(drawn, 'the release loads KaTeX, which the math asked for');
  assert.equal(release(), null, 'a second release does nothing');
  await drawn;
  assert.equal(katexLoaded(), true);
  assert.ok(inline.querySelector('.katex'), 'the inline formula is redrawn by KaTeX');
  assert.match(inline.textContent, /a2/);
  assert.ok(preview.querySelector('.katex-display'), 'the preview is redrawn in display mode');
  assert.equal(preview.querySelector('[data-katex-pending]'), null);

  // Once loaded, both calls draw at once.
  const later = document.createElement('span');
  katex.render('b', later);
  assert.ok(later.querySelector('.katex'));
  assert.match(katex.renderToString('c'), /class="katex"/);
  assert.equal(holdKatex()(), null, 'a hold no math asked through has nothing to draw');
});

test('texts with a dollar sign may hold math; others need no KaTeX before their editor is made', () => {
  const table = [
    ['Energy $E = mc^2$', true],
    ['$$\n\\frac{1}{2}\n$$', true],
    ['Costs 5$', true],
    ['# Plain\n\nNo formulas here.', false],
    ['', false],
    [undefined, false],
  ];
  for (const [text, expected] of table) assert.equal(mayHoldMath(text), expected, JSON.stringify(text));
});

test('formulas drawn while a long document is read wait, as their source, until they come near the visible part', async () => {
  await loadKatex();
  const root = document.createElement('div');
  document.body.append(root);
  const observed = [];
  let report = null;
  LaterFormulas.observe = (callback, options) => {
    report = callback;
    assert.equal(options.root, root);
    return { observe: (element) => observed.push(element), unobserve: () => {}, disconnect: () => {} };
  };
  const formulas = drawingLater(root, () =>
    ['x^2', 'y_1', 'z'].map((tex) => {
      const element = document.createElement('span');
      katex.render(tex, element, { throwOnError: false });
      root.append(element);
      return element;
    }),
  );
  assert.deepEqual(formulas.map((element) => element.textContent), ['x^2', 'y_1', 'z'], 'each shows its source');
  assert.equal(root.querySelector('.katex'), null, 'none is drawn yet');
  assert.deepEqual(observed, formulas);

  report([{ target: formulas[1], isIntersecting: true }, { target: formulas[2], isIntersecting: false }]);
  assert.ok(formulas[1].querySelector('.katex'), 'the one that came near is drawn');
  assert.equal(formulas[0].querySelector('.katex'), null);
  assert.equal(formulas[2].querySelector('.katex'), null);

  // Outside the reading, formulas are drawn at once; so they are where the
  // page has no IntersectionObserver.
  const now = document.createElement('span');
  katex.render('w', now);
  assert.ok(now.querySelector('.katex'));
  LaterFormulas.observe = () => {
    throw new Error('no IntersectionObserver');
  };
  const elsewhere = document.createElement('div');
  const drawn = drawingLater(elsewhere, () => {
    const element = document.createElement('span');
    katex.render('v', element);
    return element;
  });
  assert.ok(drawn.querySelector('.katex'));
});
