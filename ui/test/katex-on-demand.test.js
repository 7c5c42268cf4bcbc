import { test } from 'node:test';
import assert from 'node:assert/strict';
import { JSDOM } from 'jsdom';

const dom = new JSDOM('<!doctype html><div id="editor"></div>');
globalThis.window = dom.window;
globalThis.document = dom.window.document;
// The editor's modules read the browser's navigator when loaded.
globalThis.navigator = dom.window.navigator;

const { default: katex, katexLoaded, loadKatex } = await import('../src/katex-on-demand.js');
const { mayHoldMath } = await import('../src/crepe-editor.js');

// Everything here runs in order: the first part needs KaTeX not yet loaded.
test('math drawn before KaTeX arrives shows its source, then is drawn by KaTeX once it has', async () => {
  assert.equal(katexLoaded(), false, 'nothing loads KaTeX before math is drawn');
  const editor = document.getElementById('editor');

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

  await loadKatex();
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
