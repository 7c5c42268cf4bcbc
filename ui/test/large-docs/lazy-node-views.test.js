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
const { TablePreview } = await import('../../src/large-docs/table-preview.js');
const { LightTables } = await import('../../src/large-docs/light-tables.js');
const { countsOf } = await import('../../src/status/word-count.js');
const { ParagraphPreview } = await import('../../src/large-docs/paragraph-preview.js');
const { FIRST_SCREEN } = await import('../../src/large-docs/load-marks.js');
const { editorViewCtx } = await import('@milkdown/kit/core');
const { AllSelection, TextSelection } = await import('@milkdown/kit/prose/state');
const { undo } = await import('@milkdown/kit/prose/history');

// An observer the test drives: it records what it watches and tells the
// page that an element came near when asked. Like a real one, it reports
// at once on the elements it starts watching that are near already (those
// `nearAtStart` picks).
const observers = [];
let nearAtStart = () => false;
LightViews.observe = (callback, options) => {
  const observer = {
    callback,
    options,
    watched: new Set(),
    observe: (target) => {
      observer.watched.add(target);
      // (What the element shows is known once the editor has filled it.)
      queueMicrotask(() => {
        if (nearAtStart(target)) callback([{ target, isIntersecting: true }]);
      });
    },
    unobserve: (target) => observer.watched.delete(target),
    disconnect: () => observer.watched.clear(),
  };
  observers.push(observer);
  return observer;
};
const observer = () => observers.at(-1);
function comesNear(target) {
  const current = observer();
  assert.ok(current.watched.has(target), 'the light view is watched');
  current.callback([{ target, isIntersecting: true }]);
}

// Placeholders (the far top-level blocks) coming near all at once: the
// blocks are drawn, with light list items and tables inside as appended
// blocks of a large size are.
LightViews.largeBlock = 0;
function placeholdersNear() {
  const targets = [...document.querySelectorAll('[data-penrill-placeholder]')];
  if (targets.length > 0) observer().callback(targets.map((target) => ({ target, isIntersecting: true })));
}

const dirtyReports = [];
await initEditor(document.getElementById('editor'), (dirty) => dirtyReports.push(dirty));
Object.assign(PieceSizes, { firstScreen: 300, firstPiece: 200, smallest: 100, largest: 400 });

const view = () => EditorHost.editor.editor.action((ctx) => ctx.get(editorViewCtx));
const settle = () => new Promise((resolve) => setTimeout(resolve, 20));
const light = (kind) => [...document.querySelectorAll(`[data-penrill-light="${kind}"]`)];
const realItems = () => [...document.querySelectorAll('.milkdown-list-item-block:not([data-penrill-light])')];

function text() {
  const parts = ['# Lists and tables\n\n- first-screen item\n- another one\n'];
  for (let i = 0; i < 12; i += 1) {
    parts.push(`## Part ${i}\n\nSome words in part ${i}.\n`);
    parts.push(`- bullet ${i}\n  - nested ${i}\n- [ ] task ${i}\n`);
    parts.push(`3. third ${i}\n4. fourth ${i}\n`);
    parts.push(`| name | value |\n|------|------:|\n| a${i} | ${i} |\n`);
  }
  return parts.join('\n');
}

async function load(markdown) {
  await loadMarkdown(markdown);
  await wholeDocumentLoaded();
  placeholdersNear();
  await settle();
}

// The light view holding the text `words`.
function lightHolding(words) {
  const found = [...document.querySelectorAll('[data-penrill-light]')].filter((el) => el.textContent.includes(words));
  return found.at(-1);
}

function positionOf(words) {
  let at = -1;
  view().state.doc.descendants((node, pos) => {
    if (at < 0 && node.isText && node.text.includes(words)) at = pos;
    return at < 0;
  });
  assert.ok(at >= 0, `"${words}" is in the document`);
  return at;
}

describe('light views of list items and tables', () => {
  test('blocks read after the first screen are placeholders, then light views with the real ones\' classes; the document is whole and clean', async () => {
    const markdown = text();
    await loadMarkdown(markdown);
    await wholeDocumentLoaded();
    await settle();
    const tablePlaceholders = document.querySelectorAll('[data-penrill-placeholder="table"]').length;
    assert.ok(tablePlaceholders >= 10, 'appended tables are placeholders');
    assert.ok(document.querySelectorAll('[data-penrill-placeholder="bullet_list"]').length >= 10, 'so are appended lists');
    assert.equal(document.querySelectorAll('[data-penrill-placeholder] *').length, 0, 'nothing inside a placeholder is drawn');

    // Coming near, each table is drawn once, for real (Crepe's table view
    // asks to be built again when only its decorations change), and the
    // list items are light.
    const tablesAdded = [];
    const watcher = new MutationObserver((records) => {
      for (const record of records) {
        for (const added of record.addedNodes) {
          if (added.nodeType === 1 && added.matches('.milkdown-table-block')) tablesAdded.push(added);
        }
      }
    });
    watcher.observe(document.getElementById('editor'), { childList: true, subtree: true });
    placeholdersNear();
    await settle();
    watcher.disconnect();
    assert.equal(tablesAdded.length, tablePlaceholders);
    assert.ok(tablesAdded.every((table) => document.contains(table) && table.querySelector('.cell-handle')), 'real tables with their handles');
    assert.equal(document.querySelectorAll('[data-penrill-placeholder]').length, 0);
    assert.ok(light('list_item').length > 20, 'appended list items are light');
    const firstItem = [...document.querySelectorAll('.milkdown-list-item-block')].find((el) => el.textContent.includes('first-screen item'));
    assert.equal(firstItem.dataset.penrillLight, 'list_item', 'the first screen is drawn light, and nothing of it came near');
    for (const item of light('list_item')) {
      assert.ok(item.querySelector(':scope > li.list-item > .label-wrapper > .label'), 'a light item has its label');
      assert.ok(item.querySelector(':scope > li.list-item > .children > .content-dom'), 'and its content');
    }
    const ordered = lightHolding('third 5').querySelector('.label');
    assert.equal(ordered.textContent, '3.');
    assert.ok(ordered.classList.contains('ordered'));
    assert.ok(lightHolding('task 5').querySelector('.label.unchecked'));
    assert.ok(lightHolding('bullet 5').querySelector('.label.bullet svg'), 'a bullet shows the configured icon');
    // Only the outermost light view is watched: a nested item comes with its own.
    assert.ok(!observer().watched.has(lightHolding('nested 5')));
    assert.equal(currentMarkdown(), markdown);
    assert.equal(dirtyReports.at(-1) ?? false, false);
  });

  test('a block coming near the visible part gets its real view, nested items with it, and nothing else changes', async () => {
    const markdown = text();
    await load(markdown);
    const doc = view().state.doc;
    const outer = lightHolding('bullet 3');
    const lightBefore = light('list_item').length;
    comesNear(outer);
    await settle();
    assert.ok(!document.contains(outer), 'the light view is gone');
    const item = realItems().find((el) => el.textContent.includes('bullet 3'));
    assert.ok(item, 'the item has its real view');
    assert.ok(realItems().some((el) => el.textContent.includes('nested 3') && !el.textContent.includes('bullet 3')), 'so has the nested one');
    assert.equal(light('list_item').length, lightBefore - 2);
    assert.ok(!observer().watched.has(outer), 'a replaced light view is no longer watched');
    assert.equal(view().state.doc, doc, 'the document is the same');
    assert.equal(currentMarkdown(), markdown);

    const realTable = [...document.querySelectorAll('.milkdown-table-block')].find((el) => el.textContent.includes('a6'));
    assert.ok(realTable && realTable.querySelector('.cell-handle'), 'a real table with its handles');
    // Undo has nothing to take back: swapping views is no edit.
    assert.equal(undo(view().state, view().dispatch), false);
    assert.equal(dirtyReports.at(-1) ?? false, false);

    // The real views stay as they are through later transactions.
    const realItem = realItems().find((el) => el.textContent.includes('bullet 3'));
    view().dispatch(view().state.tr.setSelection(TextSelection.create(view().state.doc, positionOf('Some words in part 1'))));
    view().dispatch(view().state.tr.insertText('!', positionOf('Some words in part 11')));
    await settle();
    assert.ok(document.contains(realTable) && document.contains(realItem), 'the real views are not built again');
    assert.equal(view().state.doc.childCount, doc.childCount);
    view().dispatch(view().state.tr.delete(positionOf('!Some words in part 11'), positionOf('!Some words in part 11') + 1));
    await settle();
    assert.equal(currentMarkdown(), markdown);
    assert.equal(dirtyReports.at(-1), false, 'the text is the loaded one again');
  });

  test('the selection entering a light item gives it its real view, and typing there is kept', async () => {
    await load(text());
    const at = positionOf('task 7');
    assert.ok(lightHolding('task 7'), 'the item starts light');
    const editorView = view();
    editorView.dispatch(editorView.state.tr.setSelection(TextSelection.create(editorView.state.doc, at + 4)));
    await settle();
    assert.ok(!lightHolding('task 7'), 'no light view holds the selection');
    assert.ok(realItems().some((el) => el.textContent.includes('task 7')));
    view().dispatch(view().state.tr.insertText('ed'));
    await settle();
    assert.match(currentMarkdown(), /- \[ \] tasked 7\n/);
    assert.equal(dirtyReports.at(-1), true);
  });

  test('a huge table in the first screen is a preview of its first rows, saved from its source; a click edits the cell clicked', async () => {
    Object.assign(TablePreview, { hugeCells: 100, rows: 5 });
    try {
      const row = (cell) => `| ${Array.from({ length: 10 }, (_, c) => cell(c)).join(' | ')} |`;
      const lines = [row((c) => `h${c}`), row(() => '--')];
      for (let r = 0; r < 40; r += 1) lines.push(row((c) => `${r}x${c}`));
      const markdown = `# Big table\n\n${lines.join('\n')}\n\nAfter the table.\n`;
      await load(markdown);
      const preview = document.querySelector('[data-penrill-preview="table"]');
      assert.ok(preview, 'the table is a preview');
      assert.equal(preview.querySelectorAll('tr').length, 5);
      assert.match(preview.textContent, /36 more rows/);
      assert.equal(currentMarkdown(), markdown, 'saved byte for byte');
      const cell = [...preview.querySelectorAll('td')].find((td) => td.textContent === '2x3');
      cell.dispatchEvent(new window.MouseEvent('mousedown', { bubbles: true, cancelable: true, button: 0 }));
      await settle();
      assert.equal(document.querySelector('[data-penrill-preview]'), null, 'the table is drawn for real');
      view().dispatch(view().state.tr.insertText('Y'));
      await settle();
      // Only the edited row changes.
      assert.equal(currentMarkdown(), markdown.replace('| 2x3 |', '| Y2x3 |'));
    } finally {
      Object.assign(TablePreview, { hugeCells: 20000, rows: 50 });
    }
  });

  // A table of 10 columns and 40 rows, its cells spaced unevenly, between
  // a heading and a paragraph; huge from 100 cells on.
  const unevenTable = () => {
    const row = (cell) => `|${Array.from({ length: 10 }, (_, c) => cell(c)).join('|')}|`;
    const lines = [row((c) => ` h${c}`), row((c) => (c % 2 ? ':-:' : '---'))];
    for (let r = 0; r < 40; r += 1) lines.push(row((c) => (c % 3 ? `${r}x${c}` : `  ${r}x${c} `)));
    return { lines, markdown: `# Light table\n\n${lines.join('\n')}\n\nAfter the table.\n` };
  };
  const tableNode = () => view().state.doc.child(1);
  const lightTablesAt = async (fn) => {
    Object.assign(LightTables, { hugeCells: 100 });
    Object.assign(TablePreview, { rows: 5 });
    try {
      await fn();
    } finally {
      Object.assign(LightTables, { hugeCells: 20000 });
      Object.assign(TablePreview, { rows: 50 });
    }
  };

  test('a huge table of plain cells loads light: a preview of its source rows; a click builds its rows with the caret in the cell clicked; an edit changes its row alone', () =>
    lightTablesAt(async () => {
      const { lines, markdown } = unevenTable();
      await load(markdown);
      assert.equal(tableNode().childCount, 2, 'only the first rows are nodes');
      const preview = document.querySelector('[data-penrill-preview="table"]');
      assert.ok(preview, 'the table is a preview');
      const drawn = [...preview.querySelectorAll('tr')].map((tr) => [...tr.children].map((cell) => cell.textContent));
      assert.equal(drawn.length, 5);
      assert.deepEqual(drawn[3], Array.from({ length: 10 }, (_, c) => `2x${c}`), 'cells from the source, trimmed');
      assert.equal(preview.querySelectorAll('th').length, 10);
      assert.equal(preview.querySelectorAll('td')[1].style.textAlign, 'center');
      assert.match(preview.textContent, /36 more rows/);
      assert.equal(currentMarkdown(), markdown, 'saved byte for byte');

      const reportsBefore = dirtyReports.length;
      const countsBefore = countsOf(view().state).document;
      const cell = [...preview.querySelectorAll('td')].find((td) => td.textContent === '2x3');
      cell.dispatchEvent(new window.MouseEvent('mousedown', { bubbles: true, cancelable: true, button: 0 }));
      await settle();
      assert.equal(tableNode().childCount, 41, 'every row is a node');
      assert.equal(view().state.selection.$head.parent.textContent, '2x3', 'the caret is in the cell clicked');
      assert.equal(document.querySelector('[data-penrill-preview]'), null, 'the table is drawn for real');
      assert.ok(!dirtyReports.slice(reportsBefore).includes(true), 'building the rows is no change');
      assert.equal(currentMarkdown(), markdown, 'still saved byte for byte');
      assert.deepEqual(countsOf(view().state).document, countsBefore, 'the light table counted all its words');

      view().dispatch(view().state.tr.insertText('Y'));
      await settle();
      assert.equal(currentMarkdown(), markdown.replace(lines[4], lines[4].replace(' 2x3 ', ' Y2x3 ')));
      undo(view().state, view().dispatch);
      await settle();
      assert.equal(tableNode().childCount, 41, 'undo keeps the rows');
      assert.equal(currentMarkdown(), markdown);
    }));

  test('a light table gets its rows before any selection holding it acts; an edit past the selection never reaches it', () =>
    lightTablesAt(async () => {
      const { markdown } = unevenTable();
      await load(markdown);
      assert.equal(tableNode().childCount, 2);
      // A change inside the table that no selection brought is refused: the
      // table would be written with its first rows alone.
      const inHeader = view().state.doc.child(0).nodeSize + 4;
      view().dispatch(view().state.tr.insertText('Q', inHeader));
      assert.equal(tableNode().childCount, 2);
      assert.equal(currentMarkdown(), markdown);

      // Select all, then cut: the whole table goes.
      view().dispatch(view().state.tr.setSelection(new AllSelection(view().state.doc)));
      assert.equal(tableNode().childCount, 41, 'the rows are built for the selection');
      const slice = view().state.selection.content();
      let cells = 0;
      slice.content.descendants((node) => {
        if (node.type.name === 'table_cell') cells += 1;
      });
      assert.equal(cells, 400, 'a copy holds every cell');
      view().dispatch(view().state.tr.deleteSelection());
      await settle();
      assert.equal(currentMarkdown().includes('39x9'), false);
    }));

  // A paragraph of words, strong text, links and formulas on one line.
  const longLine = (count) =>
    Array.from({ length: count }, (_, i) => `Word ${i} with **bold ${i}** and [link ${i}](https://example.com/${i}) and $x+${i}$.`).join(' ');
  const shortParagraphs = Array.from({ length: 30 }, (_, i) => `Short paragraph ${i} before the long line.`).join('\n\n');

  for (const [where, markdown] of [
    ['in the first screen', `# Long line\n\n${longLine(40)}\n\nAfter the line.\n`],
    ['read after the first screen', `# Long line\n\n${shortParagraphs}\n\n${longLine(40)}\n\nAfter the line.\n`],
  ]) {
    test(`a huge paragraph ${where} is a preview of its start, saved from its source; a click edits where it was clicked`, async () => {
      Object.assign(ParagraphPreview, { hugeSize: 1000, shown: 400 });
      const caretRangeFromPoint = document.caretRangeFromPoint;
      try {
        await load(markdown);
        const preview = document.querySelector('[data-penrill-preview="paragraph"]');
        assert.ok(preview, 'the paragraph is a preview');
        assert.match(preview.textContent, /^Word 0 with bold 0 and link 0 and x\+0\. Word 1/);
        assert.match(preview.textContent, /more characters: click the paragraph to edit it$/);
        assert.ok(preview.textContent.length < 500, 'only the start of the text is shown');
        assert.equal(currentMarkdown(), markdown, 'saved byte for byte');
        // The browser says the pointer is on the third character of the run
        // holding "Word 3 with".
        const run = [...preview.children].find((span) => span.textContent.includes('Word 3 with'));
        const within = run.textContent.indexOf('Word 3') + 2;
        document.caretRangeFromPoint = () => ({ startContainer: run.firstChild, startOffset: within });
        run.dispatchEvent(new window.MouseEvent('mousedown', { bubbles: true, cancelable: true, button: 0 }));
        await settle();
        assert.equal(document.querySelector('[data-penrill-preview]'), null, 'the paragraph is drawn for real');
        view().dispatch(view().state.tr.insertText('Y'));
        await settle();
        assert.equal(currentMarkdown(), markdown.replace('Word 3 with', 'WoYrd 3 with'), 'the edit lands where clicked');
      } finally {
        document.caretRangeFromPoint = caretRangeFromPoint;
        Object.assign(ParagraphPreview, { hugeSize: 100 * 1024, shown: 16 * 1024 });
      }
    });
  }

  test('a click on the line after a huge paragraph\'s preview puts the caret after the text shown', async () => {
    Object.assign(ParagraphPreview, { hugeSize: 1000, shown: 400 });
    try {
      const markdown = `# Long line\n\n${longLine(40)}\n\nAfter the line.\n`;
      await load(markdown);
      const preview = document.querySelector('[data-penrill-preview="paragraph"]');
      const shown = [...preview.children].slice(0, -1).map((span) => span.textContent).join('');
      preview.lastChild.dispatchEvent(new window.MouseEvent('mousedown', { bubbles: true, cancelable: true, button: 0 }));
      await settle();
      const { $head } = view().state.selection;
      assert.equal($head.parent.type.name, 'paragraph');
      assert.equal($head.parent.textBetween(0, $head.parentOffset, undefined, (leaf) => leaf.attrs.value), shown);
    } finally {
      Object.assign(ParagraphPreview, { hugeSize: 100 * 1024, shown: 16 * 1024 });
    }
  });

  test('pressing a light checkbox brings the real one, which then ticks the task', async () => {
    await load(text());
    // The checkbox focuses the editor first.
    view().hasFocus = () => true;
    const label = lightHolding('task 9').querySelector('.label-wrapper');
    label.dispatchEvent(new document.defaultView.Event('pointerdown', { bubbles: true }));
    await settle();
    const item = realItems().find((el) => el.textContent.includes('task 9'));
    assert.ok(item, 'the real item is there');
    item.querySelector('.label-wrapper .label').dispatchEvent(new document.defaultView.Event('pointerdown', { bubbles: true }));
    await settle();
    assert.match(currentMarkdown(), /- \[x\] task 9\n/);
  });

  test("the first screen's list items and tables are painted light, and those near get their real views once it is shown", async () => {
    const near = (target) => /top item|top cell/.test(target.textContent);
    const markdown = `# Near the top\n\n- top item one\n- top item two\n\n| name | value |\n|---|---|\n| top cell | 0 |\n\n${text()}`;
    // Each real view of a block near the top is added after the first
    // screen's mark, never before.
    const added = new Map();
    const watcher = new MutationObserver((records) => {
      for (const record of records) {
        for (const node of record.addedNodes) {
          if (node.nodeType !== 1 || node.dataset.penrillLight || node.dataset.penrillPlaceholder || added.has(node)) continue;
          if (!node.matches('.milkdown-list-item-block, .milkdown-table-block') || !near(node)) continue;
          added.set(node, { kind: node.className, afterMark: performance.getEntriesByName(FIRST_SCREEN).length > 0 });
        }
      }
    });
    watcher.observe(document.getElementById('editor'), { childList: true, subtree: true });
    const reportsBefore = dirtyReports.length;
    nearAtStart = near;
    try {
      await load(markdown);
    } finally {
      nearAtStart = () => false;
      watcher.disconnect();
    }
    const views = [...added.values()];
    assert.equal(views.filter((view) => view.kind.includes('list-item')).length, 2, 'both items near the top got their real views');
    assert.equal(views.filter((view) => view.kind.includes('table')).length, 1, 'so did the table');
    assert.ok(views.every((view) => view.afterMark), 'all of them after the first screen was shown');
    assert.ok(realItems().some((el) => el.textContent.includes('top item one')));
    assert.ok(lightHolding('first-screen item'), 'a first-screen item not near stays light');
    assert.equal(currentMarkdown(), markdown, 'views change no text');
    assert.ok(!dirtyReports.slice(reportsBefore).includes(true), 'nor make the document dirty');
  });

  test('a long list read in pieces has light items; those coming near get real ones', async () => {
    const items = Array.from({ length: 120 }, (_, i) => `- item number ${i}\n`);
    const markdown = `# One long list\n\n${items.join('')}\nThe end.\n`;
    await load(markdown);
    assert.equal(currentMarkdown(), markdown);
    const lights = light('list_item');
    assert.ok(lights.length >= 100, `the list's items start light: ${lights.length}`);
    comesNear(lightHolding('item number 3'));
    await settle();
    assert.ok(realItems().some((el) => el.textContent.includes('item number 3')), 'the item that came near is real');
    assert.ok(lightHolding('item number 90'), 'the far ones stay light');
    assert.equal(currentMarkdown(), markdown, 'views change no text');

  });

  test('a list that goes loose as its items come in keeps its view where the caret is', async () => {
    const items = Array.from({ length: 60 }, (_, i) => `- item number ${i}\n`);
    const markdown = `# One list\n\n${items.join('')}\n- loose at last\n`;
    await loadMarkdown(markdown);
    const caret = positionOf('item number 1') + 3;
    view().dispatch(view().state.tr.setSelection(TextSelection.create(view().state.doc, caret)));
    await wholeDocumentLoaded();
    await settle();
    const list = view().state.doc.child(1);
    assert.equal(list.childCount, 61, 'every item went on the one list');
    assert.equal(list.attrs.spread, true, 'which is loose');
    const holding = view().domAtPos(view().state.selection.from).node;
    const element = holding.nodeType === 1 ? holding : holding.parentElement;
    assert.equal(element.closest('[data-penrill-placeholder]'), null, 'the caret is in no placeholder');
    assert.ok(element.closest('ul')?.textContent.includes('item number 1'), 'but in the list as drawn');
    assert.equal(currentMarkdown(), markdown);
  });

  test('small documents and edits after the load get real views only', async () => {
    await load('- one\n- two\n\n| a |\n|---|\n| b |\n');
    assert.equal(light('list_item').length + light('table').length, 0);
    await load(text());
    const editorView = view();
    const end = editorView.state.doc.content.size;
    const list = editorView.state.schema.nodes.bullet_list.create(null, [
      editorView.state.schema.nodes.list_item.create(null, [editorView.state.schema.nodes.paragraph.create(null, editorView.state.schema.text('added later'))]),
    ]);
    editorView.dispatch(editorView.state.tr.insert(end, list));
    await settle();
    assert.ok(realItems().some((el) => el.textContent.includes('added later')));
  });
});
