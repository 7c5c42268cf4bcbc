import { describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { installCrepePage } from '../helpers/crepe-page.js';
import { packageMarkdown } from '../helpers/package-markdown.js';

installCrepePage();
Range.prototype.getClientRects = () => [];
Range.prototype.getBoundingClientRect = () => ({ left: 0, right: 0, top: 0, bottom: 0, width: 0, height: 0 });
Element.prototype.scrollIntoView = function () {
  this.ownerDocument.defaultView.lastScrolledIntoView = this;
};

const { EditorHost, initEditor, loadMarkdown, wholeDocumentLoaded } = await import('../../src/editor/editor-host.js');
const { afterPaint } = await import('../../src/large-docs/load-marks.js');
const { headingEntries } = await import('../../src/outline/heading-entries.js');
const { Outline, goToEntry } = await import('../../src/outline/follow-outline.js');
const { makeOutlinePanel } = await import('../../src/outline/outline-panel.js');
const { editorViewCtx } = await import('@milkdown/kit/core');
const { TextSelection } = await import('@milkdown/kit/prose/state');

const container = document.createElement('nav');
document.body.append(container);
Outline.panel = makeOutlinePanel(container, goToEntry);
Outline.shown = true;
await initEditor(document.getElementById('editor'), () => {});

const view = () => EditorHost.editor.editor.action((ctx) => ctx.get(editorViewCtx));
const settle = () => new Promise((resolve) => afterPaint(() => setTimeout(resolve, 0)));
const rows = () => [...container.querySelectorAll('.outline-entry')].sort((a, b) => a.dataset.entry - b.dataset.entry);
const shownRows = () => rows().map((row) => [row.dataset.level, row.textContent, row.getAttribute('aria-current') === 'true']);
const entries = () => headingEntries(view().state.doc).map(({ level, text }) => [level, text]);

function caretInto(index, offset = 1) {
  const { doc } = view().state;
  let pos = 0;
  for (let i = 0; i < index; i += 1) pos += doc.child(i).nodeSize;
  view().dispatch(view().state.tr.setSelection(TextSelection.create(doc, pos + offset)));
}

describe('outline entries from documents', () => {
  const cases = [
    ['ATX headings at every level', '# One\n\n## Two\n\n###### Six\n', [[1, 'One'], [2, 'Two'], [6, 'Six']]],
    ['setext headings', 'Title\n=====\n\nSection\n-------\n\ntext\n', [[1, 'Title'], [2, 'Section']]],
    // A heading inside a quote or a list item is part of that block, not an entry.
    ['headings in quotes and lists are not entries', '# Top\n\n> ## Quoted\n\n- ## In a list\n\n## After\n', [[1, 'Top'], [2, 'After']]],
    ['an empty heading is an entry with no text', '# \n\n## Real\n', [[1, ''], [2, 'Real']]],
    ['inline marks are dropped from the text', '## **Bold** and `code` and [link](x) and $x^2$\n', [[2, 'Bold and code and link and x^2']]],
    ['closing hashes are not text', '## Closed ##\n', [[2, 'Closed']]],
    ['no headings', 'just text\n', []],
  ];
  for (const [name, markdown, expected] of cases) {
    test(name, async () => {
      await loadMarkdown(markdown);
      assert.deepEqual(entries(), expected);
      await settle();
      assert.deepEqual(
        shownRows().map(([level, text]) => [Number(level), text]),
        expected.map(([level, text]) => [level, text === '' ? '(empty heading)' : text]),
      );
      assert.equal(container.querySelector('.outline-empty').hidden, expected.length > 0);
    });
  }
});

describe('the outline follows the editor', () => {
  test("the caret's heading is marked as the caret moves and as headings are typed", async () => {
    await loadMarkdown('intro\n\n# A\n\ntext a\n\n## B\n\ntext b\n');
    caretInto(0);
    await settle();
    assert.deepEqual(shownRows().map((r) => r[2]), [false, false]);
    caretInto(4);
    await settle();
    assert.deepEqual(shownRows().map((r) => r[2]), [false, true]);
    // Typing "## " and a title in the paragraph after B makes a new heading
    // (through the editor's own input rule), which holds the caret.
    caretInto(4, 1);
    view().dispatch(view().state.tr.insertText('##'));
    const at = view().state.selection.from;
    const typed = view().someProp('handleTextInput', (handle) => handle(view(), at, at, ' ', () => view().state.tr.insertText(' ', at, at)));
    assert.ok(typed, 'the input rule took the space');
    view().dispatch(view().state.tr.insertText('New '));
    await settle();
    assert.deepEqual(shownRows(), [
      ['1', 'A', false],
      ['2', 'B', false],
      ['2', 'New text b', true],
    ]);
  });

  test('an edit in one heading changes only its row; the other rows stay the same elements', async () => {
    const text = Array.from({ length: 30 }, (_, i) => `## Heading ${i}\n\nBody ${i}.\n`).join('\n');
    await loadMarkdown(text);
    await settle();
    const before = rows();
    caretInto(20, 1 + 'Heading'.length);
    view().dispatch(view().state.tr.insertText(' changed'));
    await settle();
    const after = rows();
    assert.equal(after.length, before.length);
    const changed = after.filter((row, i) => row !== before[i] || row.textContent !== `Heading ${i}`);
    assert.deepEqual(changed.map((row) => row.textContent), ['Heading changed 10']);
    assert.equal(after[10].getAttribute('aria-current'), 'true');
  });

  test('choosing an entry puts the caret at its heading and scrolls the heading into view', async () => {
    await loadMarkdown('# First\n\npara\n\n## Second\n\nmore\n');
    await settle();
    rows()[1].click();
    const { selection, doc } = view().state;
    assert.equal(selection.$head.parent.type.name, 'heading');
    assert.equal(selection.$head.parent.textContent, 'Second');
    assert.equal(selection.$head.parentOffset, 0);
    assert.equal(window.lastScrolledIntoView, view().nodeDOM(selection.$head.before(1)));
    assert.equal(doc.textContent.includes('Second'), true);
  });

  test('5,000 headings: only rows near the view exist, and scrolling brings later ones', async () => {
    const text = Array.from({ length: 5000 }, (_, i) => `## Entry ${i}\n`).join('\n');
    await loadMarkdown(text);
    // A long document comes in pieces; the outline follows as they arrive.
    await settle();
    const early = rows().length;
    await wholeDocumentLoaded();
    await settle();
    assert.ok(early > 0, 'the first piece has entries at once');
    assert.equal(headingEntries(view().state.doc).length, 5000);
    assert.ok(rows().length < 200, `${rows().length} rows exist`);
    assert.equal(container.querySelector('.outline-space').style.height, `${5000 * 24}px`);
    container.scrollTop = 4000 * 24;
    container.dispatchEvent(new window.Event('scroll'));
    assert.ok(rows().some((row) => row.textContent === 'Entry 4000'));
    assert.ok(!rows().some((row) => row.textContent === 'Entry 0'));
  });

  test('a hidden outline does no work and catches up when shown', async () => {
    await loadMarkdown('# Shown\n');
    await settle();
    Outline.shown = false;
    await loadMarkdown('# Later\n\n## Also\n');
    await settle();
    assert.deepEqual(shownRows().map((r) => r[1]), ['Shown']);
    Outline.shown = true;
    Outline.refresh();
    await settle();
    assert.deepEqual(shownRows().map((r) => r[1]), ['Later', 'Also']);
  });
});

describe('on Markdown nobody here wrote, entries are the top-level ATX and setext headings', () => {
  for (const { name, text } of packageMarkdown({ minBytes: 3000, maxBytes: 12000 }).slice(0, 4)) {
    test(name, async () => {
      await loadMarkdown(text);
      const top = [];
      view().state.doc.forEach((block) => {
        if (block.type.name === 'heading') top.push(block.attrs.level);
      });
      assert.deepEqual(headingEntries(view().state.doc).map((e) => e.level), top);
      assert.ok(top.length > 0, `${name} has headings`);
    });
  }
});
