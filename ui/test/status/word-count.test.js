import { describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { installCrepePage } from '../helpers/crepe-page.js';
import { packageMarkdown } from '../helpers/package-markdown.js';
import { standInWebkit } from '../helpers/native-shell.js';

installCrepePage();
Range.prototype.getClientRects = () => [];
Range.prototype.getBoundingClientRect = () => ({ left: 0, right: 0, top: 0, bottom: 0, width: 0, height: 0 });

const { countText, statusText, readingMinutes } = await import('../../src/status/text-count.js');
const { countsOf } = await import('../../src/status/word-count.js');
const { EditorHost, initEditor, loadMarkdown } = await import('../../src/editor/editor-host.js');
const { afterPaint } = await import('../../src/large-docs/load-marks.js');
const { editorViewCtx } = await import('@milkdown/kit/core');
const { EditorState, TextSelection } = await import('@milkdown/kit/prose/state');

// Settings as the store keeps them: a change is told back to the page.
window.webkit = standInWebkit({
  penrill_shell({ op, args }) {
    if (op === 'settings.get') return {};
    if (op === 'settings.set') setImmediate(() => window.__penrillShell.dispatch('settings-changed', args));
    return null;
  },
});
const { loadSettings, changeSetting } = await import('../../src/settings/settings.js');
const { connectStatusBar } = await import('../../src/status/status-bar.js');

const bar = document.createElement('div');
bar.id = 'status-bar';
document.body.append(bar);
await initEditor(document.getElementById('editor'), () => {});
await loadSettings();
connectStatusBar(document);

const view = () => EditorHost.editor.editor.action((ctx) => ctx.get(editorViewCtx));
const settle = () => new Promise((resolve) => afterPaint(() => setTimeout(resolve, 0)));

// Every text segmented while `fn` runs (each count segments its text twice:
// once for words, once for characters).
function segmentedDuring(fn) {
  const segment = Intl.Segmenter.prototype.segment;
  const texts = [];
  Intl.Segmenter.prototype.segment = function (text) {
    texts.push(text);
    return segment.call(this, text);
  };
  try {
    fn();
  } finally {
    Intl.Segmenter.prototype.segment = segment;
  }
  return texts;
}

describe('counting text as a reader would', () => {
  const cases = [
    ['English with punctuation', 'The quick brown fox — jumps, twice!', 6, 35],
    ['German compounds are one word each', 'Donaudampfschiffahrtsgesellschaft und Straßenbahnhaltestelle', 3, 60],
    ['Chinese without spaces', '我们在北京吃饭。', 4, 8],
    ['Japanese in three scripts', '日本語のテキストです', 4, 10],
    ['emoji are one character, and no word', 'ok 👍🏽 👨‍👩‍👧', 1, 6],
    ['line breaks part words and are not characters', 'one\ntwo\r\nthree', 3, 11],
    ['numbers and contractions', "It's 3.5 kg, isn't it?", 5, 22],
    ['nothing', '', 0, 0],
  ];
  for (const [name, text, words, characters] of cases) {
    test(name, () => assert.deepEqual(countText(text), { words, characters }));
  }

  test('the status line for a document and for a selection', () => {
    assert.equal(statusText({ words: 1234, characters: 7890 }), '1,234 words · 7,890 characters · 6 min');
    assert.equal(statusText({ words: 1, characters: 1 }), '1 word · 1 character · 1 min');
    assert.equal(statusText({ words: 0, characters: 0 }), '0 words · 0 characters · 0 min');
    assert.equal(
      statusText({ words: 1234, characters: 7890 }, { words: 120, characters: 600 }),
      '120 of 1,234 words · 600 of 7,890 characters',
    );
    assert.deepEqual([1, 99, 100, 299, 301].map(readingMinutes), [1, 1, 1, 1, 2]);
  });
});

describe('counting the editor document', () => {
  const documents = [
    ['paragraphs and a heading', '# Title here\n\nOne two three.\n\nFour five.\n', 7],
    ['front matter is not counted', '---\ntitle: Many words in here\ntags: [a, b]\n---\n\nTwo words\n', 2],
    ['code counts as its text', '```js\nconst x = 1;\n```\n', 3],
    ['inline formulas count as their source', 'Sum $a + b$ here\n', 4],
    ['formula blocks count as their source', '$$\nE = mc^2\n$$\n', 3],
    ['list items and quotes do not run together', '- alpha\n- beta\n\n> gamma\n> delta\n', 4],
    ['table cells do not run together', '| a | b |\n| - | - |\n| cell | more |\n', 4],
    ['a hard break parts words', 'end\\\nstart\n', 2],
  ];
  for (const [name, markdown, words] of documents) {
    test(name, async () => {
      await loadMarkdown(markdown);
      assert.equal(countsOf(view().state).document.words, words);
    });
  }

  test('a selection counts its share, cut blocks by their selected text', async () => {
    await loadMarkdown('First block has five words.\n\nSecond has three.\n\nThird one.\n');
    const { doc } = view().state;
    // From "has" in the first block to "Third" (excluded) in the last.
    const from = 1 + 'First block '.length;
    const third = doc.child(0).nodeSize + doc.child(1).nodeSize;
    view().dispatch(view().state.tr.setSelection(TextSelection.create(doc, from, third + 1 + 'Third'.length)));
    const counts = countsOf(view().state);
    assert.deepEqual(counts.selection, { words: 3 + 3 + 1, characters: 'has five words.'.length + 'Second has three.'.length + 5 });
    assert.equal(counts.document.words, 10);
    await settle();
    assert.equal(bar.textContent, '7 of 10 words · 37 of 54 characters');
    view().dispatch(view().state.tr.setSelection(TextSelection.create(view().state.doc, 2)));
    await settle();
    assert.equal(bar.textContent, '10 words · 54 characters · 1 min');
  });

  test('typing reads only the changed block again, and the bar follows', async () => {
    const blocks = Array.from({ length: 200 }, (_, i) => `Paragraph number ${i} here.`);
    await loadMarkdown(`${blocks.join('\n\n')}\n`);
    countsOf(view().state);
    const { doc } = view().state;
    let pos = 0;
    for (let i = 0; i < 100; i += 1) pos += doc.child(i).nodeSize;
    view().dispatch(view().state.tr.insertText(' extra words', pos + 1 + 'Paragraph'.length));
    const texts = segmentedDuring(() => countsOf(view().state));
    assert.deepEqual(texts, ['Paragraph extra words number 100 here.', 'Paragraph extra words number 100 here.']);
    assert.equal(countsOf(view().state).document.words, 200 * 4 + 2);
    await settle();
    assert.match(bar.textContent, /^802 words · /);
  });
});

describe('hiding the status bar', () => {
  test('a hidden bar counts nothing while typing; shown again, it counts what is there', async () => {
    await loadMarkdown('One two three.\n');
    await settle();
    assert.equal(bar.textContent, '3 words · 14 characters · 1 min');

    await changeSetting('view.status-bar', false);
    await new Promise((resolve) => setImmediate(resolve));
    assert.equal(bar.hidden, true);
    const segment = Intl.Segmenter.prototype.segment;
    let segmented = 0;
    Intl.Segmenter.prototype.segment = function (text) {
      segmented += 1;
      return segment.call(this, text);
    };
    try {
      view().dispatch(view().state.tr.insertText(' four five', 'One two three'.length + 1));
      await settle();
    } finally {
      Intl.Segmenter.prototype.segment = segment;
    }
    assert.equal(segmented, 0);
    assert.equal(bar.textContent, '3 words · 14 characters · 1 min');

    await changeSetting('view.status-bar', true);
    await new Promise((resolve) => setImmediate(resolve));
    assert.equal(bar.hidden, false);
    await settle();
    assert.equal(bar.textContent, '5 words · 24 characters · 1 min');
  });
});

describe('counts kept per block agree with a fresh count, on Markdown nobody here wrote', () => {
  const files = packageMarkdown({ minBytes: 4000, maxBytes: 20000 }).slice(0, 4);
  for (const { name, text } of files) {
    test(name, async () => {
      await loadMarkdown(text);
      const before = countsOf(view().state).document;
      // Edit a block in the middle, then count the same document made of
      // new nodes, which nothing was remembered for.
      const { doc } = view().state;
      let pos = 0;
      const middle = Math.floor(doc.childCount / 2);
      for (let i = 0; i < middle; i += 1) pos += doc.child(i).nodeSize;
      const end = pos + doc.child(middle).nodeSize;
      const inside = TextSelection.near(doc.resolve(pos + 1)).from;
      if (inside < end) view().dispatch(view().state.tr.insertText(' added text ', inside));
      const kept = countsOf(view().state).document;
      const fresh = EditorState.create({ doc: view().state.schema.nodeFromJSON(view().state.doc.toJSON()) });
      assert.deepEqual(kept, countsOf(fresh).document);
      assert.ok(before.words > 100, `${name} has words`);
    });
  }
});
