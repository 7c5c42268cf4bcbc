import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { installPlainPage, plainMilkdown } from '../helpers/plain-page.js';

// The real schema and parser: a plain Milkdown editor with Crepe's presets.
installPlainPage();

const { ParserState } = await import('@milkdown/kit/transformer');
const { plainTableNode } = await import('../../src/markdown/table-nodes.js');
const { quickParse } = await import('../../src/markdown/quick-markdown.js');

const { schema, remark } = await plainMilkdown();

// Milkdown's own runner on a transformed Markdown tree: its top-level nodes.
function milkdownNodes(tree) {
  const state = new ParserState(schema);
  state.openNode(schema.topNodeType);
  state.next(tree.children);
  return state.toDoc().content.content;
}

const transformed = (text) => remark.runSync(remark.parse(text), text);

describe('tables built without the generic parser', () => {
  test('give the very nodes Milkdown builds, for every table of plain cells', () => {
    const cases = [
      '| a | b |\n| --- | --- |\n| 1 | 2 |',
      '| left | centre | right | none |\n| :-- | :-: | --: | --- |\n| x | y | z | w |\n| 1 | 2 | 3 | 4 |',
      '| only head |\n| --- |',
      '| a | b |\n| - | - |\n|  | 2 |\n| 3 |',
      '| a \\| b | c |\n| --- | --- |\n| d &amp; e | f |',
    ];
    // Tables nobody here wrote.
    const root = 'node_modules';
    for (const dir of ['markdown-it/README.md', 'micromark-extension-gfm-table/readme.md', 'mdast-util-gfm-table/readme.md']) {
      let text;
      try {
        text = readFileSync(join(root, dir), 'utf8');
      } catch {
        continue;
      }
      cases.push(text);
    }
    let built = 0;
    for (const text of cases) {
      const tree = transformed(text);
      const expected = milkdownNodes(tree);
      tree.children.forEach((child, index) => {
        if (child.type !== 'table') return;
        const node = plainTableNode(schema, child);
        if (node === null) return;
        built += 1;
        assert.ok(node.eq(expected[index]), `table ${index} of ${text.slice(0, 40)}`);
      });
    }
    assert.ok(built >= 5, `only ${built} tables built`);
  });

  test('take the quick parse of a wide table as it comes', () => {
    const row = (cell) => `|${Array.from({ length: 30 }, (_, c) => cell(c)).join('|')}|`;
    const lines = [row((c) => `h${c}`), row(() => '---')];
    for (let r = 0; r < 50; r += 1) lines.push(row((c) => String(r * 30 + c)));
    const text = lines.join('\n');
    const tree = remark.runSync(quickParse(text), text);
    const node = plainTableNode(schema, tree.children[0]);
    assert.ok(node.eq(milkdownNodes(tree)[0]));
    assert.equal(node.childCount, 51);
  });

  test('leave tables with formatted cells to the generic parser', () => {
    const tree = transformed('| a | b |\n| --- | --- |\n| *x* | `y` |');
    assert.equal(plainTableNode(schema, tree.children[0]), null);
    assert.equal(plainTableNode(schema, transformed('para')), null);
  });
});
