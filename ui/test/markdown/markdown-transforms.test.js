import { describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { installCrepePage } from '../helpers/crepe-page.js';
import { listTableDocument, notesDocument } from '../../../bench/large_documents.js';

installCrepePage();

const { MathLoading, makeCrepe } = await import('../../src/editor/crepe-editor.js');
const { remarkCtx, remarkPluginsCtx } = await import('@milkdown/kit/core');
const { unified } = await import('unified');
const { syntaxOf, topSpans, transformsIn } = await import('../../src/markdown/markdown-syntax.js');
const { leadingTransforms } = await import('../../src/markdown/markdown-transforms.js');
const { answer, parseQueue, prepare } = await import('../../src/markdown/parse-worker.js');

MathLoading.load = async () => {};
const crepe = makeCrepe({ root: document.getElementById('editor'), defaultValue: '' });
await crepe.create();
const { ctx } = crepe.editor;
const remark = ctx.get(remarkCtx);

// Texts that each of the editor's transforms changes: list order, emphasis
// markers, inline links from definitions, line breaks, HTML in block
// containers (a footnote definition is one only in the editor's list) and
// empty lines, then the image block's and the formulas' own.
const FIXTURE = [
  '# Title *one* and __two__',
  '',
  '3. three',
  '4. four  ',
  '   hard break\\',
  '   and soft',
  '',
  'a soft',
  'line break',
  '',
  'A [link][ref], ![an image][img] and <span>inline html</span>.',
  '',
  '[ref]: https://example.com "Title"',
  '[img]: ./assets/a.png',
  '',
  '<div>',
  'block html',
  '</div>',
  '',
  '<br />',
  '',
  '> quoted',
  '>',
  '> <br />',
  '',
  '- item',
  '',
  '  <br />',
  '',
  'Footnote[^1].',
  '',
  '[^1]: <br />',
  '',
  '| a | b |',
  '|---|---|',
  '| <br /> | x |',
  '',
  '![alone](./assets/b.png)',
  '',
  'Prices $5 and $10, and $x^2$ inline.',
  '',
  '$$',
  'E = mc^2',
  '$$',
  '',
].join('\n');

const TEXTS = [
  ['the fixture', FIXTURE],
  ['the fixture with CR LF', FIXTURE.replace(/\n/g, '\r\n')],
  ['notes', notesDocument(48 * 1024)],
  ['lists and tables', listTableDocument(48 * 1024)],
];

// The worker's answer for `text`, as the page receives it.
async function inWorker(text, syntax) {
  const job = { id: 1, text, syntax };
  await prepare(job);
  const reply = structuredClone(answer(job));
  assert.equal(reply.error, undefined, reply.error);
  return reply;
}

const editorTree = (text) => remark.runSync(remark.parse(text), text);

describe('transforms of the Markdown tree in the worker', () => {
  const leading = leadingTransforms(ctx);
  const syntax = [...syntaxOf(remark, ctx.get(remarkPluginsCtx)), ...leading.transforms];

  test('the worker runs the commonmark transforms; with the page\'s rest, the tree is the editor\'s own', async () => {
    assert.deepEqual(
      transformsIn(syntax).map((entry) => entry.transform),
      ['add-order-in-list', 'inline-link', 'line-break', 'html', 'marker', 'preserve-empty-line'],
    );
    for (const [name, text] of TEXTS) {
      const reply = await inWorker(text, syntax);
      assert.deepEqual(reply.tops, topSpans(remark.parse(text)), `${name}: the top-level nodes as parsed`);
      assert.deepEqual(leading.rest.runSync(reply.tree, text), editorTree(text), `${name}: the editor's tree`);
    }
    // The fixture needs every one of them, and the editor's block containers.
    const untransformed = leading.rest.runSync(remark.parse(FIXTURE), FIXTURE);
    assert.notDeepEqual(untransformed, editorTree(FIXTURE), 'the fixture is changed by the transforms');
    for (const dropped of leading.transforms) {
      const fewer = syntax.filter((entry) => entry !== dropped);
      const reply = await inWorker(FIXTURE, fewer);
      assert.notDeepEqual(leading.rest.runSync(reply.tree, FIXTURE), editorTree(FIXTURE), `without ${dropped.transform}`);
    }
    const rootOnly = syntax.map((entry) => (entry.transform ? { ...entry, containers: ['root'] } : entry));
    const reply = await inWorker(FIXTURE, rootOnly);
    assert.notDeepEqual(leading.rest.runSync(reply.tree, FIXTURE), editorTree(FIXTURE), 'with other block containers');
  });

  test('only the plugins that come first are run in the worker; the rest keeps the editor\'s order', async () => {
    const plugins = ctx.get(remarkPluginsCtx);
    const own = {
      plugin: () => (tree) => {
        tree.children.push({ type: 'paragraph', children: [{ type: 'text', value: `after ${tree.children.length}` }] });
      },
      options: {},
    };
    try {
      ctx.set(remarkPluginsCtx, [own, ...plugins]);
      assert.equal(leadingTransforms(ctx), null, 'a plugin the worker does not know first: the page runs them all');

      const reordered = [...plugins.slice(0, 2), own, ...plugins.slice(2)];
      ctx.set(remarkPluginsCtx, reordered);
      const { transforms, rest } = leadingTransforms(ctx);
      assert.deepEqual(transforms.map((entry) => entry.transform), ['add-order-in-list', 'inline-link']);
      const editor = unified();
      for (const { plugin, options } of reordered) editor.use(plugin, options);
      const reply = await inWorker(FIXTURE, [...syntaxOf(remark, plugins), ...transforms]);
      const expected = editor.runSync(remark.parse(FIXTURE), FIXTURE);
      assert.deepEqual(rest.runSync(reply.tree, FIXTURE), expected);
    } finally {
      ctx.set(remarkPluginsCtx, plugins);
    }
  });

  test('the worker waits for its transforms to be ready before it parses, and answers an unknown one with an error', async () => {
    const replies = [];
    const tasks = [];
    const queue = parseQueue((reply) => replies.push(reply), (fn) => tasks.push(fn), 0);
    const run = () => tasks.shift()();
    // The next task, once the worker has asked for one.
    const runWhenAsked = async () => {
      while (tasks.length === 0) await new Promise((resolve) => setTimeout(resolve, 0));
      run();
    };
    // Options of their own: a processor not made before.
    const fresh = syntax.map((entry) => (entry.transform ? { ...entry, options: { fresh: true } } : entry));
    queue.receive({ id: 1, text: FIXTURE, syntax: fresh });
    queue.receive({ take: 1 });
    run();
    assert.deepEqual(replies, [], 'nothing is answered before the transforms are made');
    await runWhenAsked();
    assert.equal(replies.length, 1);
    assert.ok(Array.isArray(replies[0].tops));
    assert.deepEqual(leading.rest.runSync(replies[0].tree, FIXTURE), editorTree(FIXTURE));

    queue.receive({ id: 2, text: 'x', syntax: [...syntax, { transform: 'no such transform', options: {} }] });
    queue.receive({ take: 2 });
    run();
    await runWhenAsked();
    assert.match(replies[1].error, /unknown Markdown transform/);
  });
});
