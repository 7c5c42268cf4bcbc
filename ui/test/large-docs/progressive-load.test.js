import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';

import { installCrepePage } from '../helpers/crepe-page.js';
import { listTableDocument, notesDocument, oneListDocument } from '../../../bench/large_documents.js';

installCrepePage();

const {
  EditorHost,
  Reading,
  currentMarkdown,
  hasEditor,
  initEditor,
  isLoading,
  loadMarkdown,
  loadsSettled,
  markSaved,
  setStockEditor,
  wholeDocumentLoaded,
} = await import('../../src/editor/editor-host.js');
const { PieceSizes } = await import('../../src/large-docs/progressive-load.js');
const { ParseUnits } = await import('../../src/large-docs/parse-units.js');
const { OffPageParse } = await import('../../src/markdown/off-page-parse.js');
const { answer, prepare } = await import('../../src/markdown/parse-worker.js');
const { listContinuation, planPieces } = await import('../../src/large-docs/load-plan.js');
const { loadingKey } = await import('../../src/large-docs/change-report.js');
const { editorViewCtx } = await import('@milkdown/kit/core');
const { undo } = await import('@milkdown/kit/prose/history');

// jsdom has no Worker: the worker's own answer stands in for it, sent
// through a structured copy as a message would be.
const workerCalls = { count: 0 };
async function parseInWorker(text, syntax) {
  workerCalls.count += 1;
  const job = { id: workerCalls.count, text, syntax };
  await prepare(job);
  const reply = structuredClone(answer(job));
  if (reply.error !== undefined) throw new Error(reply.error);
  return { tree: reply.tree, tops: reply.tops };
}
OffPageParse.parse = parseInWorker;

const dirtyReports = [];
await initEditor(document.getElementById('editor'), (dirty) => dirtyReports.push(dirty));

const defaults = { ...PieceSizes };
const unitDefaults = { ...ParseUnits };
// Small pieces, so that even short texts are read in many of them, each
// joined from several units, and a few units parsed ahead.
const small = { firstScreen: 300, firstPiece: 200, smallest: 100, largest: 400 };
const smallUnits = { size: 60, ahead: 300 };
const whole = { firstScreen: Infinity };
const STOCK = 'stock';

function view() {
  return EditorHost.editor.editor.action((ctx) => ctx.get(editorViewCtx));
}

// The document without the empty paragraph the editor adds at its end for
// the cursor after a transaction (appending a piece is one): it writes nothing.
function shown(doc) {
  const json = doc.toJSON();
  const last = json.content.at(-1);
  if (last && last.type === 'paragraph' && !last.content) json.content.pop();
  return json;
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 20));

// Reads `text` on the stock path, then whole on ours, and applies `edits`
// (state => transaction) on each: what `snapshot` records of the document
// after every edit, the document as shown and the Markdown at the end.
async function editedOnBothPaths(text, edits, snapshot) {
  const results = [];
  for (const path of [STOCK, whole]) {
    await read(text, path);
    const steps = [];
    for (const edit of edits) {
      view().dispatch(edit(view().state));
      await settle();
      steps.push(snapshot(view().state.doc));
    }
    results.push({ steps, doc: shown(view().state.doc), markdown: currentMarkdown() });
  }
  return results;
}

// Loads `text` with the given piece sizes and waits until all of it is in;
// returns the editor's document and Markdown.
async function read(text, sizes, units = smallUnits) {
  setStockEditor(sizes === STOCK);
  Object.assign(PieceSizes, defaults, sizes === STOCK ? whole : sizes);
  Object.assign(ParseUnits, unitDefaults, units);
  await loadMarkdown(text);
  await wholeDocumentLoaded();
  await settle();
  return { doc: view().state.doc, markdown: currentMarkdown() };
}

// Appends words to the first paragraph (or heading) of the document.
function editFirstTextblock() {
  const editorView = view();
  let at = -1;
  editorView.state.doc.descendants((node, pos) => {
    if (at >= 0) return false;
    if (node.isTextblock && node.type.name !== 'code_block') at = pos + node.nodeSize - 1;
    return at < 0;
  });
  if (at >= 0) editorView.dispatch(editorView.state.tr.insertText(' edited', at));
}

// Realistic notes: headings, paragraphs with reference links whose
// definitions come last, lists (loose, tight, ordered, tasks), tables, code
// with blank lines inside, math, quotes, HTML comments, footnotes.
function notes(sections) {
  const parts = [];
  for (let i = 0; i < sections; i += 1) {
    parts.push(`## Section ${i}\n\nSee [the guide][guide ${i % 3}] and *emphasis* with \`code\` and a footnote[^n${i % 4}].\n`);
    if (i % 2 === 0) parts.push(`- item one\n- item two with [a link](https://example.com/${i})\n  - nested\n`);
    else parts.push(`1. first\n\n2. second, loose\n\n3. third\n`);
    if (i % 3 === 0) parts.push(`| col | value |\n|:----|------:|\n| a${i} | ${i} |\n| b | **bold** |\n`);
    if (i % 4 === 1) parts.push('```js\nconst a = 1;\n\n\nconst b = 2;\n```\n');
    if (i % 5 === 2) parts.push('$$\nx^2 +\n\ny^2\n$$\n');
    if (i % 6 === 3) parts.push('> quoted\n> text\n\n> another quote\n');
    if (i % 7 === 4) parts.push('<!-- a comment\n\nover blank lines -->\n');
    if (i % 8 === 5) parts.push('- [ ] open task\n- [x] done task\n\n+ other bullet\n');
    if (i % 9 === 6) parts.push('Setext heading\n--------------\n\n***\n');
    parts.push(`Closing paragraph ${i} with ![image](pic${i}.png "title") and <b>inline html</b>.\n`);
  }
  parts.push('[guide 0]: https://example.com/0\n[Guide 1]: https://example.com/1 "One"\n[guide 2]: <https://example.com/2>\n');
  parts.push('[^n0]: Zero.\n[^n1]: One.\n[^n2]: Two.\n[^n3]: Three.\n');
  return parts.join('\n');
}

// Long lists of every kind, read in pieces cut between their items: tight
// and loose ones, numbered ones (also all "1." and from 7), nested items,
// tasks, code and quotes in items, lines run on lazily, and the things that
// end a list or only look like an item.
function lists(rounds) {
  const parts = [];
  for (let i = 0; i < rounds; i += 1) {
    const items = (marker, count, text = (k) => `item ${i}.${k}`) =>
      Array.from({ length: count }, (_, k) => `${typeof marker === 'function' ? marker(k) : marker} ${text(k)}`);
    parts.push(`# List ${i}\n${items('-', 8).join('\n')}\n`);
    parts.push(items('*', 6).join('\n\n'));
    parts.push(items((k) => `${k + 1}.`, 6).join('\n'));
    parts.push(items(() => '1.', 5).join('\n'));
    parts.push(items((k) => `${k + 7})`, 5).join('\n'));
    parts.push(`+ tight\n+ tight\n+ tight\n\n+ then loose\n+ tight again\n`);
    parts.push(`- parent ${i}\n  - nested\n  - nested [x]\n\n    more of it\n- [ ] task\n- [x] done\n-\tafter a tab\n`);
    parts.push(`1. with code\n\n   \`\`\`\n   - not an item\n\n   \`\`\`\n2. with a quote\n   > quoted\n3. next\nlazy line\n4. after it\n`);
    parts.push(`- a\n- - -\n- b\n* * *\n- c\n<div>\n- in HTML\n- in HTML\n</div>\n`);
    parts.push(`Paragraph\n2. not a list\n3. still not\n\n<div>\n- html\n- still html\n</div>\n\n- a\n+ other kind\n+ other kind\n`);
    parts.push(`Setext\n-\n- item\n- item\n\n- with <!-- a comment\n\n- that goes on -->\n- and on\n`);
  }
  return parts.join('\n\n');
}

function commonmarkGroups() {
  const require = createRequire(import.meta.url);
  const examples = require('commonmark-spec').tests.map((example) => example.markdown);
  const groups = [];
  for (let i = 0; i < examples.length; i += 25) groups.push(examples.slice(i, i + 25).join('\n\n'));
  return groups;
}

const corpus = [
  ...commonmarkGroups().map((text, index) => ({ name: `CommonMark examples, group ${index}`, text })),
  { name: 'notes', text: notes(40) },
  { name: 'notes with Windows line ends', text: notes(12).replace(/\n/g, '\r\n') },
  { name: 'notes with front matter', text: `---\ntitle: Notes\n---\n${notes(10)}` },
  { name: 'an export fixture', text: readFileSync(new URL('../fixtures/export-golden.md', import.meta.url), 'utf8') },
  { name: 'a fence that never closes', text: `${notes(6)}\n\`\`\`\nopen fence\n\n${notes(3)}` },
  // Plain notes, which the quick parse reads (the stock path reads them with
  // remark alone).
  { name: 'generated plain notes', text: notesDocument(16 << 10, 7) },
  { name: 'generated lists and tables', text: listTableDocument(12 << 10, 8) },
  { name: 'long lists', text: lists(6) },
  { name: 'long lists with Windows line ends', text: lists(2).replace(/\n/g, '\r\n') },
  { name: 'one long list', text: oneListDocument(12 << 10, 9) },
];

describe('reading a document in pieces', () => {
  test('gives the same editor document and Markdown as the stock editor path reading it whole, also after an edit', async () => {
    for (const { name, text } of corpus) {
      const expected = await read(text, STOCK);
      editFirstTextblock();
      await settle();
      const expectedEdited = currentMarkdown();

      assert.equal((await read(text, whole)).markdown, text, `${name}: the text read whole on the new path`);
      const pieces = planPieces(text).cuts.length;
      const calls = workerCalls.count;
      const { parsed, onPage } = OffPageParse;
      const got = await read(text, small);
      assert.ok(pieces > 2 || text.length < 1000, `${name}: the text is cut in pieces (${pieces} cuts)`);
      assert.equal(OffPageParse.onPage, onPage, `${name}: no piece was parsed on the page`);
      assert.equal(OffPageParse.parsed - parsed, workerCalls.count - calls, `${name}: every piece is built from the worker's tree`);
      if (name === 'notes') assert.ok(OffPageParse.parsed - parsed > 10, `${name}: its pieces were parsed in the worker`);
      if (/lists?$/.test(name)) {
        const plan = planPieces(text);
        const between = plan.cuts.filter((cut) => listContinuation(plan, cut) !== null).length;
        assert.ok(between > 20, `${name}: its lists are cut between items (${between} cuts)`);
        // Units of one cut each: the text is read in pieces at every cut.
        const atEveryCut = await read(text, small, { size: 1, inList: 1, ahead: 300 });
        assert.deepEqual(shown(atEveryCut.doc), shown(expected.doc), `${name}: the same document, cut everywhere`);
        assert.equal(atEveryCut.markdown, text, `${name}: the loaded text, cut everywhere`);
      }
      assert.deepEqual(shown(got.doc), shown(expected.doc), `${name}: the same document`);
      assert.equal(got.markdown, text, `${name}: the loaded text`);
      assert.equal(expected.markdown, text, `${name}: the text read whole`);
      editFirstTextblock();
      await settle();
      assert.equal(currentMarkdown(), expectedEdited, `${name}: the same text after an edit`);
    }
  });

  test('the editor starts with what its host holds of unbroken text; a host not laid out starts with firstScreen', async () => {
    const host = document.getElementById('editor');
    const text = notes(30);
    const { cuts } = planPieces(text);
    // A character 10 by 10 pixels and 20 pixels of padding on each side:
    // a 220 by 120 host holds 20 characters on 10 lines.
    const screen = { paddingX: 40, paddingY: 20, charWidth: 10, lineHeight: 10, least: 100 };
    const cases = [
      { size: null, holds: small.firstScreen },
      { size: [220, 120], holds: 200 },
      { size: [440, 120], holds: 400 },
      { size: [440, 320], holds: 1200 },
      // Less than `least` on screen: still `least`.
      { size: [60, 60], holds: 100 },
    ];
    const heads = [];
    try {
      for (const { size, holds } of cases) {
        for (const [key, value] of [['clientWidth', size?.[0]], ['clientHeight', size?.[1]]]) {
          if (value === undefined) delete host[key];
          else Object.defineProperty(host, key, { configurable: true, get: () => value });
        }
        setStockEditor(false);
        Object.assign(PieceSizes, defaults, small, { screen });
        Object.assign(ParseUnits, unitDefaults, smallUnits);
        await loadMarkdown(text);
        // Before any piece is appended, the rest is what the editor was not made with.
        const head = text.length - EditorHost.rest.length;
        heads.push(head);
        assert.equal(head, cuts.find((cut) => cut >= holds), `host ${size}: the first cut after ${holds} characters`);
        await wholeDocumentLoaded();
        assert.equal(currentMarkdown(), text, `host ${size}: the whole text is read`);
      }
    } finally {
      delete host.clientWidth;
      delete host.clientHeight;
    }
    assert.ok(heads[1] < heads[2] && heads[2] < heads[3], `a larger host starts with more text: ${heads}`);
  });

  test('cuts fall outside fenced code and math at every piece size, also with Windows line ends', async () => {
    // Pieces of these sizes once cut inside a fence whose opening line ended
    // in CR LF: the code block came apart in the editor.
    const sizes = [
      { firstScreen: 834, firstPiece: 180, smallest: 548, largest: 1508 },
      { firstScreen: 498, firstPiece: 180, smallest: 476, largest: 1644 },
      { firstScreen: 290, firstPiece: 100, smallest: 150, largest: 300 },
    ];
    for (const [name, text] of [
      ['Unix', notes(12)],
      ['Windows', notes(12).replace(/\n/g, '\r\n')],
    ]) {
      const expected = shown((await read(text, STOCK)).doc);
      for (const size of sizes) {
        const got = await read(text, size);
        assert.deepEqual(shown(got.doc), expected, `${name} line ends, pieces ${JSON.stringify(size)}`);
        assert.equal(got.markdown, text);
      }
    }
  });

  test('heading ids and list labels follow edits as on the stock path', async () => {
    const text = '# Same\n\n# Same\n\n1. one\n2. two\n3. three\n\n# Other\n\n# Same\n';
    // Removes the first heading and the first list item, then retitles the
    // last heading, one transaction each.
    const edits = [
      (state) => state.tr.delete(0, state.doc.child(0).nodeSize),
      (state) => {
        const list = state.doc.child(1);
        const start = state.doc.child(0).nodeSize + 1;
        return state.tr.delete(start, start + list.child(0).nodeSize);
      },
      (state) => state.tr.insertText('Other', state.doc.content.size - 5, state.doc.content.size - 1),
      // Two blocks apart in one transaction, an unchanged one between.
      (state) => {
        const list = state.doc.child(1);
        const start = state.doc.child(0).nodeSize + 1;
        const tr = state.tr.insertText(' too', state.doc.content.size - 1);
        return tr.delete(start, start + list.child(0).nodeSize);
      },
    ];
    const results = await editedOnBothPaths(text, edits, shown);
    assert.deepEqual(results[1], results[0]);
    const ids = results[1].steps.map((doc) => doc.content.filter((node) => node.type === 'heading').map((node) => node.attrs.id));
    assert.deepEqual(ids[2], ['same', 'other', 'other-#2'], 'a retitled heading counts as a duplicate');
    const labels = results[1].steps[1].content[1].content.map((item) => item.attrs.label);
    assert.deepEqual(labels, ['1.', '2.'], 'the list is labelled anew');
    const last = results[1].steps[3].content[1].content.map((item) => item.attrs.label);
    assert.deepEqual(last, ['1.'], 'a list changed with a block further on is labelled anew');
  });

  test("table cells follow their column's header alignment after edits as on the stock path", async () => {
    const text = '| a | b |\n|:--|--:|\n| 1 | 2 |\n| 3 | 4 |\n\n- item\n\n  | x | y |\n  |---|:-:|\n  | 5 | 6 |\n\nEnd.\n';
    // Sets the alignment of header cells, by their order in the document.
    const aligning = (changes) => (state) => {
      const headers = [];
      state.doc.descendants((node, pos) => {
        if (node.type.name === 'table_header') headers.push({ node, pos });
      });
      const tr = state.tr;
      for (const [index, alignment] of changes) tr.setNodeMarkup(headers[index].pos, undefined, { ...headers[index].node.attrs, alignment });
      return tr;
    };
    const edits = [
      aligning([[0, 'right']]),
      // the table inside the list
      aligning([[2, 'center']]),
      // both tables in one transaction
      aligning([
        [1, 'left'],
        [3, 'right'],
      ]),
    ];
    // The last body row's cells of each table.
    const columns = (doc) => {
      const rows = [];
      doc.descendants((node) => {
        if (node.type.name === 'table') rows.push(node.lastChild.content.content.map((cell) => cell.attrs.alignment));
        return node.type.name !== 'table';
      });
      return rows;
    };
    const results = await editedOnBothPaths(text, edits, columns);
    assert.deepEqual(results[1], results[0]);
    assert.deepEqual(results[1].steps, [
      [['right', 'right'], [null, 'center']],
      [['right', 'right'], ['center', 'center']],
      [['right', 'left'], ['center', 'right']],
    ], "each body cell takes its header's alignment");
  });

  test('while pieces are still out, the text is whole and clean; a save of it keeps it clean', async () => {
    const tightList = Array.from({ length: 80 }, (_, i) => `- item ${i} of a tight list\n`).join('');
    const texts = [
      ['notes', notes(30)],
      ['a tight list cut after its first screen', `# Tasks\n\n${tightList}\nAfter the list.\n`],
      ['two blank lines where the first screen ends', `${'Words in a paragraph. '.repeat(20)}\n\n\n${notes(10)}`],
    ];
    for (const [name, text] of texts) {
      Object.assign(PieceSizes, defaults, small);
      dirtyReports.length = 0;
      await loadMarkdown(text);
      assert.ok(EditorHost.rest.length > 0, `${name}: part of the text is not in the editor yet`);
      assert.equal(currentMarkdown(), text, `${name}: a save now writes the whole document`);
      markSaved(currentMarkdown());
      await wholeDocumentLoaded();
      await settle();
      assert.equal(EditorHost.rest, '');
      assert.equal(currentMarkdown(), text, name);
      assert.deepEqual(dirtyReports, [], `${name}: reading the pieces is no change`);
    }
  });

  test('an edit while pieces come in is kept and reported; undo never removes loaded text', async () => {
    const text = notes(30);
    Object.assign(PieceSizes, defaults, small);
    dirtyReports.length = 0;
    await loadMarkdown(text);
    editFirstTextblock();
    await wholeDocumentLoaded();
    await settle();
    assert.equal(dirtyReports.at(-1), true);
    assert.equal(currentMarkdown(), text.replace('## Section 0', '## Section 0 edited'));

    const editorView = view();
    while (undo(editorView.state, editorView.dispatch));
    await settle();
    assert.equal(currentMarkdown(), text, 'undoing every edit gives the loaded text, all of it');
    assert.equal(dirtyReports.at(-1), false, 'and the document is clean again');
  });

  test('edits to a list whose items are still coming in keep every item once; undo gives the loaded text', async () => {
    // Items that end in a needless escape, which the editor would not
    // write: written anew, they would change.
    const text = `${oneListDocument(3 << 10, 3).replace(/^(- .*)\.$/gm, '$1\\.')}\n1. one\n2. two\n`;
    const items = text.split('\n').filter((line) => line.startsWith('- '));
    const listOf = (state) => {
      let found = null;
      state.doc.forEach((node, offset) => {
        if (!found && node.type.name === 'bullet_list') found = { node, offset };
      });
      return found;
    };
    // Each edit, and the text it must give when made while the first
    // `loaded` items are in (null: the text it gives on the text read whole).
    const edits = [
      {
        name: 'an item edited',
        // at the end of the first item's paragraph
        edit: (state) => {
          const { offset, node } = listOf(state);
          return state.tr.insertText(' edited', offset + 1 + node.child(0).child(0).nodeSize);
        },
        expected: () => null,
      },
      {
        name: 'a paragraph typed after it',
        edit: (state) => {
          const { offset, node } = listOf(state);
          return state.tr.insert(offset + node.nodeSize, state.schema.nodes.paragraph.create(null, state.schema.text('typed')));
        },
        // The items still out come after the paragraph, as a list of their own.
        expected: (loaded) => text.replace(items[loaded], `\ntyped\n\n${items[loaded]}`),
      },
      {
        name: 'the list removed',
        edit: (state) => state.tr.delete(listOf(state).offset, listOf(state).offset + listOf(state).node.nodeSize),
        expected: (loaded) => text.replace(`${items.slice(0, loaded).join('\n')}\n`, ''),
      },
    ];
    for (const { name, edit, expected } of edits) {
      await read(text, whole);
      view().dispatch(edit(view().state));
      await settle();
      const editedWhole = currentMarkdown();

      setStockEditor(false);
      Object.assign(PieceSizes, defaults, small);
      Object.assign(ParseUnits, unitDefaults, smallUnits);
      dirtyReports.length = 0;
      await loadMarkdown(text);
      const loaded = listOf(view().state).node.childCount;
      assert.ok(loaded > 0 && loaded < items.length, `${name}: the list is still coming in (${loaded} items in)`);
      view().dispatch(edit(view().state));
      await wholeDocumentLoaded();
      await settle();
      assert.equal(currentMarkdown(), expected(loaded) ?? editedWhole, `${name}: the text with the edit`);
      assert.equal(dirtyReports.at(-1), true, `${name}: reported`);
      const editorView = view();
      while (undo(editorView.state, editorView.dispatch));
      await settle();
      assert.equal(currentMarkdown(), text, `${name}: undone, the loaded text`);
      assert.equal(dirtyReports.at(-1), false, `${name}: clean again`);
    }
  });

  test('pieces wait while the user types, and come in once they pause', async () => {
    const text = notes(30);
    Object.assign(PieceSizes, defaults, small, { quietMs: 2000 });
    await loadMarkdown(text);
    const waiting = EditorHost.rest;
    assert.ok(waiting.length > 0);
    const host = document.getElementById('editor');
    host.dispatchEvent(new host.ownerDocument.defaultView.KeyboardEvent('keydown', { key: 'a', bubbles: true }));
    await new Promise((resolve) => setTimeout(resolve, 300));
    assert.equal(EditorHost.rest, waiting, 'no piece came in while the user typed');
    await wholeDocumentLoaded();
    assert.equal(EditorHost.rest, '');
    assert.equal(currentMarkdown(), text);
    Object.assign(PieceSizes, defaults);
  });

  test('when the worker fails or is missing, the pieces are parsed on the page and nothing is lost', async () => {
    const failures = [
      ['a worker that fails', async () => Promise.reject(new Error('worker gone'))],
      ['a worker answering an error', async (text) => {
        const reply = answer({ id: 1, text, syntax: [{ name: 'no such syntax' }] });
        throw new Error(reply.error);
      }],
      ['no worker', null],
    ];
    const text = notes(20);
    const expected = await read(text, STOCK);
    for (const [name, parse] of failures) {
      OffPageParse.parse = parse;
      const { parsed, onPage } = OffPageParse;
      try {
        const got = await read(text, small);
        assert.equal(OffPageParse.parsed, parsed, `${name}: no worker tree was used`);
        assert.ok(OffPageParse.onPage > onPage + 10, `${name}: the pieces were parsed on the page`);
        assert.deepEqual(shown(got.doc), shown(expected.doc), `${name}: the same document`);
        assert.equal(got.markdown, text, `${name}: the whole text`);
      } finally {
        OffPageParse.parse = parseInWorker;
      }
    }
  });

  test('a new load while pieces come in stops the old reading and asks for no more of its pieces', async () => {
    // A worker that answers only when the test lets it, so that the new load
    // comes while the old reading waits for a piece.
    const asked = [];
    let held = [];
    OffPageParse.parse = (text, syntax) => {
      asked.push(text);
      return new Promise((resolve) => held.push(() => resolve(parseInWorker(text, syntax))));
    };
    const answerAll = () => {
      const answers = held;
      held = [];
      for (const answerOne of answers) answerOne();
    };
    try {
      Object.assign(PieceSizes, defaults, small);
      const old = notes(30);
      await loadMarkdown(old);
      while (held.length === 0) await settle();
      // The first piece comes in, the next is asked for, and the reading
      // waits for the second.
      held.shift()();
      while (asked.length < 4) await settle();
      await settle();
      const replacing = loadMarkdown('# Short\n');
      const askedThen = asked.length;
      answerAll();
      await replacing;
      await wholeDocumentLoaded();
      await settle();
      answerAll();
      await settle();
      assert.equal(currentMarkdown(), '# Short\n');
      assert.equal(asked.length, askedThen, 'no piece of the old text was asked for after the new load');
      assert.ok(asked.join('').length < old.length / 2, 'the old text was not read to its end');
    } finally {
      OffPageParse.parse = parseInWorker;
      Object.assign(PieceSizes, defaults);
    }
  });

  test('pieces parsed ahead come in in order, whatever order the worker answers in, and one failing midway leaves the rest to the page', async () => {
    const text = notes(30);
    const expected = await read(text, STOCK);
    // A seeded worker whose answers take a random time, so that later pieces
    // are often answered before earlier ones.
    let seed = 7;
    const random = () => {
      seed = (seed * 16807) % 2147483647;
      return seed / 2147483647;
    };
    const slow = (text, syntax) =>
      new Promise((resolve) => setTimeout(resolve, Math.floor(random() * 30))).then(() => parseInWorker(text, syntax));
    let calls = 0;
    const failingMidway = (text, syntax) => {
      calls += 1;
      return calls > 6 ? Promise.reject(new Error('worker gone')) : slow(text, syntax);
    };
    for (const [name, parse, ahead] of [
      ['answers out of order', slow, 300],
      ['answers out of order, many ahead', slow, 3000],
      ['a worker that fails midway', failingMidway, 300],
    ]) {
      OffPageParse.parse = parse;
      const { parsed, onPage } = OffPageParse;
      try {
        const got = await read(text, small, { ...smallUnits, ahead });
        assert.deepEqual(shown(got.doc), shown(expected.doc), `${name}: the same document`);
        assert.equal(got.markdown, text, `${name}: the whole text`);
        assert.ok(OffPageParse.parsed > parsed, `${name}: pieces were built from the worker's trees`);
        if (parse === failingMidway) assert.ok(OffPageParse.onPage > onPage, `${name}: the rest was parsed on the page`);
        else assert.equal(OffPageParse.onPage, onPage, `${name}: no piece was parsed on the page`);
      } finally {
        OffPageParse.parse = parseInWorker;
      }
    }
  });

  test('pieces are joined from several units, parsed from before the editor exists; early trees of another syntax are dropped', async () => {
    const text = notes(30);
    const expected = await read(text, STOCK);
    const expectedSyntax = ParseUnits.expected;
    for (const [name, guess] of [
      ['the expected syntax', expectedSyntax],
      ['a wrong guess (no math)', [{ name: 'gfm', options: {} }]],
    ]) {
      // Counts the worker's answers by the syntax asked for, and the units
      // asked for while no editor existed yet.
      const calls = { beforeEditor: 0, bySyntax: new Map() };
      OffPageParse.parse = (unit, syntax) => {
        if (EditorHost.editor === null) calls.beforeEditor += 1;
        const key = JSON.stringify(syntax);
        calls.bySyntax.set(key, (calls.bySyntax.get(key) ?? 0) + 1);
        return parseInWorker(unit, syntax);
      };
      ParseUnits.expected = guess;
      const { parsed, onPage } = OffPageParse;
      let pieces = 0;
      try {
        setStockEditor(false);
        Object.assign(PieceSizes, defaults, small);
        Object.assign(ParseUnits, unitDefaults, smallUnits, { expected: guess, early: true });
        await loadMarkdown(text);
        const editorView = view();
        editorView.dispatch = (tr) => {
          if (tr.getMeta(loadingKey)) pieces += 1;
          Object.getPrototypeOf(editorView).dispatch.call(editorView, tr);
        };
        await wholeDocumentLoaded();
        await settle();
        delete editorView.dispatch;
      } finally {
        OffPageParse.parse = parseInWorker;
        ParseUnits.expected = expectedSyntax;
      }
      const units = OffPageParse.parsed - parsed;
      assert.ok(calls.beforeEditor > 1, `${name}: units were asked for before the editor existed`);
      assert.ok(pieces > 3, `${name}: the text came in pieces (${pieces})`);
      assert.ok(units > 2 * pieces, `${name}: each piece was joined from several units (${units} units)`);
      assert.equal(OffPageParse.onPage, onPage, `${name}: no unit was parsed on the page`);
      assert.deepEqual(shown(view().state.doc), shown(expected.doc), `${name}: the same document`);
      assert.equal(currentMarkdown(), text, `${name}: the loaded text`);
      if (guess !== expectedSyntax) {
        assert.ok(calls.bySyntax.get(JSON.stringify(guess)) > 0, `${name}: the early parse used the guess`);
        assert.equal(calls.bySyntax.get(JSON.stringify(expectedSyntax)), units, `${name}: every unit built was parsed with the editor's syntax`);
      } else {
        assert.equal(calls.bySyntax.size, 1);
      }
    }
  });

  test('blocks written anew follow the style of a list first seen in a unit parsed after definitions', async () => {
    const head = Array.from({ length: 12 }, (_, i) => `Paragraph ${i} of the first screen.\n`).join('\n');
    const text = `${head}\nSee [the reference].\n\n+ plus item\n+ another\n\n[the reference]: https://example.com\n`;
    await read(text, small);
    assert.equal(currentMarkdown(), text);
    const editorView = view();
    const { schema } = editorView.state;
    const list = schema.nodes.bullet_list.create(null, [
      schema.nodes.list_item.create(null, [schema.nodes.paragraph.create(null, [schema.text('new item')])]),
    ]);
    editorView.dispatch(editorView.state.tr.insert(editorView.state.doc.content.size, list));
    await settle();
    assert.match(currentMarkdown(), /\n\+ new item\n/, 'the new list takes the document\'s bullet');
  });

  test('the first document comes with its heading ids and end paragraph: nothing is dispatched, reported or undoable for them', async () => {
    const headings = '# Same\n\n- item\n\n  ## Same\n\n# Same\n\n#\n\n# Other\n';
    const { EditorView } = await import('@milkdown/kit/prose/view');
    const idsOf = (doc) => {
      const ids = [];
      doc.descendants((node) => {
        if (node.type.name === 'heading') ids.push(node.attrs.id);
      });
      return ids;
    };
    const dispatch = EditorView.prototype.dispatch;
    const cases = [
      [headings, ['same', 'same-#2', 'same-#3', '', 'other']],
      // Ends in a list: the editor keeps an empty paragraph after it.
      [`${headings}\n- last\n- list\n`, ['same', 'same-#2', 'same-#3', '', 'other']],
      ['Text.\n\n1. one\n2. two\n', []],
    ];
    for (const [text, expected] of cases) {
      for (const [name, sizes] of [['whole', whole], ['small pieces', small]]) {
        setStockEditor(false);
        Object.assign(PieceSizes, defaults, sizes);
        dirtyReports.length = 0;
        const changes = [];
        EditorView.prototype.dispatch = function (tr) {
          if (tr.docChanged && !tr.getMeta(loadingKey)) changes.push(tr);
          return dispatch.call(this, tr);
        };
        try {
          await loadMarkdown(text);
          await wholeDocumentLoaded();
          await settle();
        } finally {
          EditorView.prototype.dispatch = dispatch;
        }
        const about = `${JSON.stringify(text)} (${name})`;
        assert.equal(changes.length, 0, `no transaction changed the document: ${about}`);
        assert.deepEqual(dirtyReports, [], `loading reported no change: ${about}`);
        assert.deepEqual(idsOf(view().state.doc), expected, about);
        const last = view().state.doc.lastChild;
        const endsInBlock = last.type.name === 'paragraph' || last.type.name === 'heading';
        assert.ok(endsInBlock, `the document ends where the cursor can go: ${about}`);
        assert.equal(undo(view().state, view().dispatch), false, `nothing to undo: ${about}`);
        assert.equal(currentMarkdown(), text);
      }
    }
    Object.assign(PieceSizes, defaults);
  });

  test('appended blocks come with their heading ids, duplicates counted over the whole text, in one transaction each', async () => {
    const sections = [];
    for (let i = 0; i < 60; i += 1) sections.push(`## Same\n\nText ${i}.\n\n- item\n\n  ### Nested ${i % 3}\n`);
    const text = sections.join('\n');
    const expected = await read(text, STOCK);
    setStockEditor(false);
    Object.assign(PieceSizes, defaults, small);
    await loadMarkdown(text);
    const editorView = view();
    const transactions = { loading: 0, other: 0 };
    editorView.dispatch = (tr) => {
      if (tr.docChanged) transactions[tr.getMeta(loadingKey) ? 'loading' : 'other'] += 1;
      Object.getPrototypeOf(editorView).dispatch.call(editorView, tr);
    };
    try {
      await wholeDocumentLoaded();
      await settle();
    } finally {
      delete editorView.dispatch;
    }
    assert.ok(transactions.loading > 5, 'the text came in pieces');
    assert.equal(transactions.other, 0, 'no transaction set heading ids afterwards');
    // The source map knows the appended headings as they are in the
    // document, so the first change report need not look at them.
    const headings = [];
    view().state.doc.forEach((node) => {
      if (node.type.name === 'heading') headings.push(node);
    });
    const unknown = headings.slice(headings.length / 2).filter((node) => !EditorHost.source.isLoaded(node));
    assert.equal(unknown.length, 0, 'appended headings are known to the source map');
    assert.deepEqual(shown(view().state.doc), shown(expected.doc));
    const ids = [];
    view().state.doc.descendants((node) => {
      if (node.type.name === 'heading') ids.push(node.attrs.id);
    });
    assert.equal(ids.at(-2), 'same-#60');
    assert.equal(ids.at(-1), 'nested-2-#20');
    Object.assign(PieceSizes, defaults);
  });
});

// A long start-up text comes in two parts, the rest asked for once the first
// screen is painted. `parted(text, at)` gives `text` parted after the first
// line end at or after `at`; its rest can be held back and released, or made
// to fail, and says whether the editor showed the start when it was asked.
function parted(text, at) {
  const cut = text.indexOf('\n', at) + 1;
  const parts = { head: text.slice(0, cut), asked: 0, shownWhenAsked: false, failure: null };
  let release;
  const held = new Promise((resolve) => {
    release = resolve;
  });
  parts.hold = () => {
    parts.held = true;
  };
  parts.release = release;
  parts.rest = async () => {
    parts.asked += 1;
    parts.shownWhenAsked = Reading.editor !== null && readingView().state.doc.textContent.length > 0;
    if (parts.held) await held;
    if (parts.failure) throw parts.failure;
    return text.slice(cut);
  };
  return parts;
}

const readingView = () => Reading.editor.editor.action((ctx) => ctx.get(editorViewCtx));

async function untilReading() {
  while (Reading.editor === null) await new Promise((resolve) => setTimeout(resolve, 1));
}

describe('a long text given in two parts', () => {
  test('shows the same document as the text given whole, wherever the parts meet', async () => {
    const texts = [
      { name: 'generated plain notes', text: notesDocument(16 << 10, 7), startsFirst: true },
      { name: 'generated lists and tables', text: listTableDocument(12 << 10, 8), startsFirst: true },
      { name: 'notes with Windows line ends', text: notes(12).replace(/\n/g, '\r\n') },
      { name: 'notes with front matter', text: `---\ntitle: Notes\n---\n${notes(10)}` },
      { name: 'front matter longer than the first part', text: `---\ntitle: Notes\n${'key: value\n'.repeat(60)}---\n${notesDocument(4 << 10, 3)}` },
      { name: 'a fence that never closes', text: `${notesDocument(2 << 10, 4)}\n\`\`\`\nopen fence\n\n${notesDocument(4 << 10, 5)}` },
    ];
    for (const { name, text, startsFirst } of texts) {
      const expected = await read(text, STOCK);
      for (const at of [10, 400, text.length >> 1, text.length - 50]) {
        const parts = parted(text, at);
        Object.assign(PieceSizes, defaults, small);
        Object.assign(ParseUnits, unitDefaults, smallUnits);
        setStockEditor(false);
        await loadMarkdown(parts);
        await wholeDocumentLoaded();
        await settle();
        const where = `${name}, parted at ${parts.head.length}`;
        assert.deepEqual(shown(view().state.doc), shown(expected.doc), `${where}: the same document`);
        assert.equal(currentMarkdown(), text, `${where}: the same text`);
        assert.equal(parts.asked, 1, `${where}: the rest is asked for once`);
        // Where the first part holds the first screen, that screen is shown
        // before the rest is asked for.
        if (startsFirst && at >= 2000) assert.ok(parts.shownWhenAsked, `${where}: the first screen comes first`);
      }
    }
  });

  test('until the rest is in the load goes on: a save waits for the whole text, and changes made meanwhile are reported then', async () => {
    const text = notesDocument(16 << 10, 11);
    Object.assign(PieceSizes, defaults, small);
    Object.assign(ParseUnits, unitDefaults, smallUnits);
    dirtyReports.length = 0;
    const parts = parted(text, 2000);
    parts.hold();
    const loading = loadMarkdown(parts);
    await untilReading();
    assert.ok(isLoading() && !hasEditor(), 'no text is offered to save meanwhile');
    const editorView = readingView();
    editorView.dispatch(editorView.state.tr.insertText('Typed first. ', 1));
    let savedText = null;
    const saving = loadsSettled().then(() => {
      savedText = currentMarkdown();
    });
    await settle();
    assert.equal(savedText, null, 'the save waits');
    assert.deepEqual(dirtyReports, [], 'the change is not yet compared with a text not yet known');
    parts.release();
    await loading;
    await saving;
    const edited = text.replace(/^# /, '# Typed first. ');
    assert.notEqual(edited, text);
    assert.equal(savedText, edited, 'the save writes the whole text with the change');
    assert.equal(dirtyReports.at(-1), true, 'the change is reported once the rest is in');

    await wholeDocumentLoaded();
    const finalView = view();
    while (undo(finalView.state, finalView.dispatch));
    await settle();
    assert.equal(currentMarkdown(), text, 'undo gives back the text as loaded, all of it');
    assert.equal(dirtyReports.at(-1), false);

    dirtyReports.length = 0;
    await loadMarkdown(notes(2));
    await settle();
    assert.deepEqual(dirtyReports, [], 'the next load reports nothing of this one');
  });

  test('typing while the rest is read is kept when the whole text needs the editor made anew', async () => {
    // A link definition in the rest: the first screen's links need it, so the
    // editor is made again for the whole text.
    const text = `${notesDocument(16 << 10, 14)}\n[later]: https://example.com/later\n`;
    Object.assign(PieceSizes, defaults, small);
    Object.assign(ParseUnits, unitDefaults, smallUnits);
    setStockEditor(false);
    for (const typing of [true, false]) {
      dirtyReports.length = 0;
      const parts = parted(text, 2000);
      parts.hold();
      const loading = loadMarkdown(parts);
      await untilReading();
      const first = Reading.editor;
      if (typing) readingView().dispatch(readingView().state.tr.insertText('Typed first. ', 1));
      await settle();
      parts.release();
      await loading;
      await wholeDocumentLoaded();
      await settle();
      assert.notEqual(EditorHost.editor, first, 'the editor was made anew');
      const expected = typing ? text.replace(/^# /, '# Typed first. ') : text;
      assert.equal(currentMarkdown(), expected, `typing ${typing}: the whole text, with what was typed`);
      assert.equal(dirtyReports.at(-1) ?? false, typing, `typing ${typing}: dirty exactly when typed`);
    }
  });

  test('a rest that cannot be had ends the load with its reason and leaves no part of the text to save', async () => {
    const text = notesDocument(16 << 10, 12);
    Object.assign(PieceSizes, defaults, small);
    const parts = parted(text, 2000);
    parts.failure = new Error('/d/long.md changed while it was read; open it again.');
    const before = notes(2);
    await loadMarkdown(before);
    await assert.rejects(loadMarkdown(parts), { message: parts.failure.message });
    assert.equal(Reading.editor, null);
    assert.equal(currentMarkdown(), before, 'the document shown before is back, none of the new one');
    assert.equal(document.querySelectorAll('#editor .ProseMirror').length, 1, 'the start shown is gone');
  });

  test('a close while the rest is read waits for it: a clean document closes, one changed meanwhile is asked about', async () => {
    const { closeGuard } = await import('../../src/document/document-actions.js');
    const { DocumentState, setDirty } = await import('../../src/document/document-state.js');
    const text = notesDocument(16 << 10, 13);
    Object.assign(PieceSizes, defaults, small);
    const reportDirty = EditorHost.onDirty;
    EditorHost.onDirty = (dirty) => {
      reportDirty(dirty);
      setDirty(dirty);
    };
    try {
      for (const changed of [false, true]) {
        await loadMarkdown(notes(1));
        const parts = parted(text, 2000);
        parts.hold();
        const loading = loadMarkdown(parts);
        await untilReading();
        if (changed) readingView().dispatch(readingView().state.tr.insertText('Typed. ', 1));
        let destroyed = 0;
        const request = {
          prevented: false,
          preventDefault() {
            this.prevented = true;
          },
        };
        const closing = closeGuard({
          async destroy() {
            destroyed += 1;
          },
        })(request);
        assert.ok(request.prevented, `changed ${changed}: the close waits for the rest`);
        await settle();
        assert.equal(destroyed, 0);
        parts.release();
        await loading;
        if (changed) {
          while (!document.querySelector('.modal-overlay')) await settle();
          document.querySelector('.modal-overlay button[data-choice="cancel"]').click();
        }
        await closing;
        assert.equal(destroyed, changed ? 0 : 1, `changed ${changed}: closed only when nothing changed`);
        assert.equal(DocumentState.dirty, changed);
      }
    } finally {
      EditorHost.onDirty = reportDirty;
      await loadMarkdown(notes(1));
      setDirty(false);
    }
  });
});
