import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { installPlainPage, plainMilkdown } from '../helpers/plain-page.js';

import { packageMarkdown } from '../helpers/package-markdown.js';

// A plain Milkdown editor with the presets Crepe builds on gives the real
// schema, parser and serialiser.
installPlainPage();

const { EditorState } = await import('@milkdown/kit/prose/state');
const { parseWithSourceMap, writeMarkdown } = await import('../../src/markdown/source-map.js');
const { parseMarkdown } = await import('../../src/markdown/markdown-syntax.js');
const { NestingCap, capNesting, parseCapped } = await import('../../src/markdown/nesting-cap.js');
const { unified } = await import('unified');
const remarkParse = (await import('remark-parse')).default;
const remarkGfm = (await import('remark-gfm')).default;

const { schema, remark, serializer } = await plainMilkdown();
const serialize = (node) => serializer(schema.topNodeType.create(null, [node]));

const SYNTAX = [
  { name: 'gfm', options: {} },
  { name: 'math', options: {} },
];
const CONTAINERS = new Set(['blockquote', 'listItem', 'blockquote_node', 'list_item']);
const PLACEHOLDER = /[\uE000-\uF8FF]/;

// How many quotes and list items nest at most in a Markdown tree.
function treeDepth(node) {
  let deepest = 0;
  const stack = [[node, 0]];
  while (stack.length > 0) {
    const [next, depth] = stack.pop();
    const own = depth + (CONTAINERS.has(next.type) ? 1 : 0);
    deepest = Math.max(deepest, own);
    for (const child of next.children ?? []) stack.push([child, own]);
  }
  return deepest;
}

// The same of an editor document.
function docDepth(node) {
  let deepest = 0;
  const walk = (at, depth) => {
    const own = depth + (at.type.name === 'blockquote' || at.type.name === 'list_item' ? 1 : 0);
    deepest = Math.max(deepest, own);
    at.forEach((child) => walk(child, own));
  };
  walk(node, 0);
  return deepest;
}

function strings(node, found = []) {
  for (const [key, value] of Object.entries(node)) {
    if (key === 'position' || key === 'type') continue;
    if (typeof value === 'string') found.push(value);
    else if (value && typeof value === 'object') strings(value, found);
  }
  return found;
}

// Files that a few thousand characters make hostile: nested far deeper than
// any note, each ending in text that must still show.
const N = 5000;
const HOSTILE = [
  { name: 'bullets on one line', text: `# Deep\n\n${'- '.repeat(N)}end of the bullets\n\nAfter.\n`, tail: '- - - end of the bullets' },
  { name: 'quote marks', text: `${'>'.repeat(N)} end of the quotes\n`, tail: '>>> end of the quotes' },
  { name: 'ordered items on one line', text: `${'1. '.repeat(N)}end of the numbers\n`, tail: '1. 1. end of the numbers' },
  { name: 'quotes in items', text: `${'> * '.repeat(N / 2)}end of both\n`, tail: '> * > * end of both' },
  {
    name: 'indented items',
    text: `${Array.from({ length: 120 }, (_, i) => `${' '.repeat(2 * i)}- level ${i}`).join('\n')}\n`,
    tail: '- level 119',
  },
];

describe('nesting cap', () => {
  test('deep quotes and lists parse on both roads without throwing, capped, with the rest as text', () => {
    for (const { name, text, tail } of HOSTILE) {
      for (const [road, parse] of [
        ['worker', () => parseMarkdown(text, SYNTAX)],
        ['page', () => parseCapped(text, (capped) => remark.parse(capped))],
      ]) {
        const tree = parse();
        const depth = treeDepth(tree);
        assert.ok(depth <= NestingCap.depth && depth >= NestingCap.depth - 1, `${name} (${road}): depth ${depth}`);
        const all = strings(tree).join('\n');
        assert.ok(all.includes(tail), `${name} (${road}): the text beyond the cap shows`);
        assert.ok(!PLACEHOLDER.test(all), `${name} (${road}): no stand-in character is left`);
      }
    }
  });

  test('the editor shows the text beyond the cap and saves the file byte for byte', () => {
    for (const { name, text, tail } of HOSTILE) {
      const { doc, map } = parseWithSourceMap(schema, remark, text);
      assert.ok(docDepth(doc) <= NestingCap.depth, name);
      assert.ok(doc.textContent.includes(tail), `${name}: the editor shows the rest as text`);
      assert.equal(writeMarkdown(doc, map, serialize), text, `${name}: open and save`);
      // An edit elsewhere leaves the capped block as it was read.
      let state = EditorState.create({ schema, doc });
      state = state.apply(state.tr.insert(0, schema.nodes.paragraph.create(null, schema.text('New first.'))));
      assert.equal(writeMarkdown(state.doc, map, serialize), `New first.\n\n${text}`, `${name}: edit elsewhere`);
    }
  });

  test('text nobody here wrote stays untouched under the cap, and a tight cap gives its text back whole', () => {
    const texts = createRequire(import.meta.url)('commonmark-spec').tests.map((example) => example.markdown);
    for (const { text } of packageMarkdown({ maxBytes: 32 * 1024 })) texts.push(text);
    const plain = unified().use(remarkParse).use(remarkGfm);
    for (const text of texts) assert.equal(capNesting(text), null, JSON.stringify(text.slice(0, 80)));
    // A cap of two containers on the same texts: nothing nests deeper, no
    // stand-in is left.
    const tight = NestingCap.depth;
    NestingCap.depth = 2;
    try {
      let changed = 0;
      for (const text of texts) {
        const tree = parseCapped(text, (t) => plain.parse(t));
        if (capNesting(text) !== null) changed += 1;
        assert.ok(treeDepth(tree) <= 2, JSON.stringify(text.slice(0, 80)));
        assert.ok(!PLACEHOLDER.test(strings(tree).join('')) || PLACEHOLDER.test(text), JSON.stringify(text.slice(0, 80)));
      }
      assert.ok(changed > 10, `the tight cap changed ${changed} texts`);
    } finally {
      NestingCap.depth = tight;
    }
  });
  test('code blocks are read as code: their lines open nothing, and a container ending ends its fence', () => {
    const deep = (n) => '- '.repeat(n);
    const quotes = `${'>'.repeat(40)} x`;
    const plain = unified().use(remarkParse).use(remarkGfm);
    const codes = (node, found = []) => {
      if (node.type === 'code') found.push(node.value);
      for (const child of node.children ?? []) codes(child, found);
      return found;
    };
    // cut: whether anything in the text nests beyond the cap.
    const cases = [
      { name: 'backtick fence', text: `\`\`\`\n${deep(40)}x\n${quotes}\n\`\`\`\n`, cut: false },
      { name: 'tilde fence with a shorter fence inside', text: `~~~~ js\n${deep(40)}x\n~~~\n${quotes}\n~~~~\n`, cut: false },
      { name: 'fence in an item', text: `- item\n\n  \`\`\`\n  ${deep(40)}x\n  \`\`\`\n`, cut: false },
      { name: 'fence in a quote', text: `> \`\`\`\n> ${quotes}\n> \`\`\`\n`, cut: false },
      { name: 'fence never closed', text: `\`\`\`\n${deep(40)}x\n`, cut: false },
      { name: 'indented code', text: `    ${deep(40)}x\n\t${quotes}\n`, cut: false },
      { name: 'indented code in an item', text: `- item\n\n      ${deep(40)}x\n`, cut: false },
      { name: 'indented code ends, then a paragraph and a list 32 deep', text: `- a\n\n      code\nb\n  ${deep(32)}x\n`, cut: false },
      { name: 'an indented line goes on with a paragraph', text: `para\n    ${deep(40)}x\n`, cut: false },
      { name: 'after the closing fence', text: `\`\`\`\ncode\n\`\`\`\n${deep(40)}x\n`, cut: true },
      { name: 'the quote holding the fence ends', text: `> \`\`\`\n> code\n${deep(40)}x\n`, cut: true },
      { name: 'the item holding the fence ends', text: `- a\n  \`\`\`\n  code\n${deep(40)}x\n`, cut: true },
      { name: 'a backtick in the info string is no fence', text: `\`\`\` a\`b\n${deep(40)}x\n`, cut: true },
    ];
    for (const { name, text, cut } of cases) {
      assert.equal(treeDepth(plain.parse(text)) > NestingCap.depth, cut, `${name}: the case itself`);
      assert.equal(capNesting(text) !== null, cut, name);
      const tree = parseMarkdown(text, SYNTAX);
      assert.deepEqual(codes(tree), codes(plain.parse(text)), `${name}: the code is read whole`);
      const { doc, map } = parseWithSourceMap(schema, remark, text);
      assert.equal(writeMarkdown(doc, map, serialize), text, `${name}: open and save`);
    }
  });
});
