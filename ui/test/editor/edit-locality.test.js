// Typing one word changes only the bytes of that word, measured on Markdown
// nobody here wrote (the *.md files of the page's packages) through the real
// editor host: open, type at the end of the first top-level paragraph, write;
// and open, type at the end of the middle item of the longest list, write.
// The misses are printed by cause. PENRILL_LOCALITY_SHOW=1 prints each miss.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { installCrepePage } from '../helpers/crepe-page.js';
import { packageMarkdown } from '../helpers/package-markdown.js';

installCrepePage();

const { EditorHost, currentMarkdown, initEditor, loadMarkdown, wholeDocumentLoaded } = await import(
  '../../src/editor/editor-host.js'
);
const { editorViewCtx } = await import('@milkdown/kit/core');

await initEditor(document.getElementById('editor'), () => {});

const WORD = ' Lovely.';
const view = () => EditorHost.editor.editor.action((ctx) => ctx.get(editorViewCtx));

// Whether `edited` is `input` with `word` typed in at one place.
function onlyInserted(input, edited, word) {
  if (edited.length !== input.length + word.length) return false;
  let start = 0;
  while (start < input.length && input[start] === edited[start]) start += 1;
  let end = 0;
  while (end < input.length - start && input[input.length - 1 - end] === edited[edited.length - 1 - end]) end += 1;
  return start + end === input.length;
}

// Where to type: the end of the first top-level paragraph with text (the
// empty paragraph the editor keeps at the end is not one of the text's).
function firstParagraph(doc) {
  let pos = 0;
  for (let i = 0; i < doc.childCount; i += 1) {
    const node = doc.child(i);
    if (node.type.name === 'paragraph' && node.content.size > 0) return pos + node.nodeSize - 1;
    pos += node.nodeSize;
  }
  return null;
}

// The end of the middle item's first textblock in the top-level list with
// the most items (the first of them on a tie), or null.
function middleOfLongestList(doc) {
  let best = null;
  doc.forEach((node, offset) => {
    if (node.type.name.endsWith('_list') && (!best || node.childCount > best.node.childCount)) best = { node, offset };
  });
  if (!best || best.node.childCount < 2) return null;
  const middle = Math.floor(best.node.childCount / 2);
  let at = best.offset + 1;
  for (let i = 0; i < middle; i += 1) at += best.node.child(i).nodeSize;
  const item = best.node.child(middle);
  let end = null;
  item.descendants((node, offset) => {
    if (end !== null) return false;
    if (node.isTextblock) {
      end = at + 1 + offset + node.nodeSize - 1;
      return false;
    }
    return true;
  });
  return end;
}

// A short name for what an edit changed besides the word: the lines around
// the first difference, either way.
function difference(input, edited) {
  let start = 0;
  while (start < input.length && input[start] === edited[start]) start += 1;
  let end = 0;
  while (end < input.length - start && end < edited.length - start && input[input.length - 1 - end] === edited[edited.length - 1 - end]) end += 1;
  const lineStart = input.lastIndexOf('\n', start - 1) + 1;
  return {
    was: input.slice(lineStart, input.length - end),
    now: edited.slice(lineStart, edited.length - end),
  };
}

// The cause of a miss, told from what changed.
function causeOf({ was, now }) {
  const gone = (re) => re.test(was) && !re.test(now);
  if (/\]\(/.test(now) && !/\]\(/.test(was)) return 'reference link inlined';
  if (/<https?:|<mailto:|<[^>]+@/.test(now) && !/<https?:|<mailto:|<[^>]+@/.test(was)) return 'autolink literal bracketed';
  if (gone(/ +\n/) || (/\\\n/.test(now) && !/\\\n/.test(was))) return 'trailing spaces / hard break';
  if (/\\\$/.test(now) || /&#?\w+;/.test(was)) return 'escape or entity';
  if (was.replace(/\s/g, '') === now.replace(/\s/g, '').replace(WORD.replace(/\s/g, ''), '')) return 'gap around the block';
  return 'other';
}

// Each file is loaded once; each place is typed at in the loaded document
// (the editor's state is put back between the two).
async function measure(files, places) {
  const results = places.map(() => ({ tried: 0, misses: [] }));
  for (const { name, text } of files) {
    await loadMarkdown(text);
    await wholeDocumentLoaded();
    const editorView = view();
    const loaded = editorView.state;
    places.forEach((place, k) => {
      const result = results[k];
      editorView.updateState(loaded);
      if (currentMarkdown() !== text) {
        result.tried += 1;
        result.misses.push({ name, cause: 'not saved as loaded', was: '', now: '' });
        return;
      }
      const at = place(loaded.doc);
      if (at === null) return;
      result.tried += 1;
      editorView.dispatch(loaded.tr.insertText(WORD, at));
      const edited = currentMarkdown();
      if (onlyInserted(text, edited, WORD)) return;
      const diff = difference(text, edited);
      result.misses.push({ name, cause: causeOf(diff), ...diff });
    });
  }
  return results;
}

function report(title, { tried, misses }) {
  const byCause = new Map();
  for (const miss of misses) byCause.set(miss.cause, (byCause.get(miss.cause) ?? 0) + 1);
  const figure = ((100 * (tried - misses.length)) / tried).toFixed(1);
  const lines = [`${title}: ${tried - misses.length} of ${tried} files (${figure} %) change only by the typed word`];
  for (const [cause, count] of [...byCause].sort((a, b) => b[1] - a[1])) lines.push(`  ${count} ${cause}`);
  if (process.env.PENRILL_LOCALITY_SHOW) {
    for (const miss of misses) lines.push(`  - ${miss.name} [${miss.cause}]\n    was ${JSON.stringify(miss.was.slice(0, 400))}\n    now ${JSON.stringify(miss.now.slice(0, 400))}`);
  }
  console.log(lines.join('\n'));
  return (tried - misses.length) / tried;
}

describe('an edit changes only what was edited, on Markdown nobody here wrote', () => {
  test('typing at the end of the first top-level paragraph, and in the middle item of the longest list', async () => {
    const [paragraph, item] = await measure(packageMarkdown(), [firstParagraph, middleOfLongestList]);
    const shares = [report('first paragraph', paragraph), report('middle list item', item)];
    assert.ok(paragraph.tried > 300 && item.tried > 100, 'hundreds of files were tried');
    assert.ok(shares[0] >= 0.99, `first paragraph: at least 99 % (${(shares[0] * 100).toFixed(1)} %)`);
    assert.ok(shares[1] >= 0.99, `middle list item: at least 99 % (${(shares[1] * 100).toFixed(1)} %)`);
  });
});
