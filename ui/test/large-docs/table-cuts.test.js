import { describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { installPlainPage, plainMilkdown } from '../helpers/plain-page.js';
import { packageMarkdown } from '../helpers/package-markdown.js';

// The real schema and parser: a plain Milkdown editor with Crepe's presets.
installPlainPage();

const { parseWithSourceMap } = await import('../../src/markdown/source-map.js');
const { quickParse } = await import('../../src/markdown/quick-markdown.js');
const { tableNodeOf } = await import('../../src/markdown/table-nodes.js');
const { LightTables, isLightTable, lightTableRows } = await import('../../src/large-docs/light-tables.js');
const { cutLightTables, restoreCutTables } = await import('../../src/large-docs/table-cuts.js');

const { schema, remark } = await plainMilkdown();

const parse = (text) => quickParse(text) ?? remark.parse(text);

// The document and block ranges `text` loads as with its huge tables cut
// out of the parse, their light tables given all their rows; null when no
// table was cut.
function loadedCut(text) {
  const cut = cutLightTables(text);
  if (cut === null) return null;
  const tree = restoreCutTables(parse(cut.text), cut);
  assert.ok(tree, 'the cut tables are tables of the parse');
  const { doc, map } = parseWithSourceMap(schema, remark, text, 0, text.length, { tree, lightTables: true });
  const blocks = [];
  doc.forEach((node) => {
    if (!isLightTable(node)) return blocks.push(node);
    const { rows, align } = lightTableRows(node, Infinity);
    blocks.push(tableNodeOf(schema, { rows, align }));
  });
  return { doc: doc.copy(doc.content.constructor.from(blocks)), map, cut };
}

function loadedWhole(text) {
  return parseWithSourceMap(schema, remark, text, 0, text.length, { tree: parse(text) });
}

const ranges = (map) => map.blocks.map((block) => [block.from, block.to]);

function tableText(rows, columns, cell = (r, c) => `${r}x${c}`, { head = '|', tail = '|' } = {}) {
  const line = (cells) => `${head}${cells.join('|')}${tail}`;
  const lines = [line(Array.from({ length: columns }, (_, c) => ` h${c} `)), line(Array.from({ length: columns }, (_, c) => (c % 2 ? ':--:' : '---')))];
  for (let r = 0; r < rows; r += 1) lines.push(line(Array.from({ length: columns }, (_, c) => cell(r, c))));
  return lines.join('\n');
}

const withHugeFrom = (cells, fn) => {
  const before = LightTables.hugeCells;
  LightTables.hugeCells = cells;
  try {
    fn();
  } finally {
    LightTables.hugeCells = before;
  }
};

describe('huge plain tables cut out of the parse', () => {
  const big = tableText(30, 6);
  const cut = [
    ['a table between a heading and a paragraph', `# Title\n\n${big}\n\nAfter the table.\n`],
    ['a table that ends the text', `Intro.\n\n${big}`],
    ['two tables, a list between them', `${big}\n\n- item\n- item\n\n${tableText(20, 5, (r, c) => (c === 2 ? '' : `  cell ${r} ${c}`))}\n\nEnd.\n`],
    ['rows without their last pipe, cells with spaces and punctuation', `${tableText(25, 4, (r, c) => ` a-b (c) ${r}.${c}; "q" # % `, { tail: '' }).replace(/ +$/gm, '')}\n\nEnd.\n`],
    ['a table at the start, then a blank line of spaces', `${big}\n   \nNext paragraph.\n`],
  ];
  for (const [name, text] of cut) {
    test(`${name}: the same document and block ranges as the whole parse`, () =>
      withHugeFrom(50, () => {
        const loaded = loadedCut(text);
        assert.ok(loaded, 'a table was cut');
        assert.ok(loaded.cut.text.length < text.length);
        const whole = loadedWhole(text);
        assert.ok(loaded.doc.eq(whole.doc), 'the same document');
        assert.deepEqual(ranges(loaded.map), ranges(whole.map));
      }));
  }

  const kept = [
    ['a table inside a fence', `\`\`\`\ncode\n\n${big}\n\`\`\`\n`],
    ['a table inside HTML', `<!--\n\n${big}\n\n-->\n`],
    ['a cell with emphasis', big.replace('3x2', '*3x2*')],
    ['a cell with an escaped pipe', big.replace('3x2', '3\\|2')],
    ['a cell with an entity', big.replace('3x2', '3&amp;2')],
    ['a cell with an address', big.replace('3x2', 'www.example.com')],
    ['a row with a cell too few', big.replace('|3x5|', '|')],
    ['a line that is no row goes on the table', `${big}\nno pipe here\n`],
    ['a table straight after a paragraph line', `Para\n${big}\n`],
    ['a tab in a cell', big.replace('3x2', '3\t2')],
    ['trailing spaces after a row', big.replace('|3x5|', '|3x5|  ')],
  ];
  test('tables that may read otherwise are parsed whole', () =>
    withHugeFrom(50, () => {
      for (const [name, text] of kept) assert.equal(cutLightTables(text), null, name);
      // A small table is never cut.
      assert.equal(cutLightTables(tableText(3, 3)), null);
    }));

  test('Markdown nobody here wrote loads the same with its tables cut', () =>
    withHugeFrom(1, () => {
      let cutFiles = 0;
      for (const { name: file, text } of packageMarkdown({ maxBytes: 200 * 1024 })) {
        if (!text.includes('\n|')) continue;
        const loaded = loadedCut(text);
        if (!loaded) continue;
        cutFiles += 1;
        const whole = loadedWhole(text);
        assert.ok(loaded.doc.eq(whole.doc), `the same document for ${file}`);
        assert.deepEqual(ranges(loaded.map), ranges(whole.map), file);
      }
      assert.ok(cutFiles >= 1, `only ${cutFiles} files had a table cut`);
    }));
});
