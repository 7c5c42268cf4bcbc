import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';

import { quickParse } from '../../src/markdown/quick-markdown.js';
import { parseMarkdown, parserFor, quickParseWith } from '../../src/markdown/markdown-syntax.js';
import { listTableDocument, notesDocument } from '../../../bench/large_documents.js';
import { packageMarkdown } from '../helpers/package-markdown.js';

const SYNTAX = [
  { name: 'gfm', options: {} },
  { name: 'math', options: {} },
];
const remark = (text) => parserFor(SYNTAX).parse(text);

// The tree as it reaches the page (a structured copy drops nothing here;
// JSON keeps the comparison to what a tree holds).
const plain = (tree) => JSON.parse(JSON.stringify(tree));

// Checks that the quick parse of each text is remark's tree or null;
// returns how many it parsed.
function sameOrNothing(texts) {
  let parsed = 0;
  for (const text of texts) {
    const quick = quickParse(text);
    if (quick === null) continue;
    parsed += 1;
    assert.deepEqual(plain(quick), plain(remark(text)), `quick parse differs for ${JSON.stringify(text)}`);
  }
  return parsed;
}

// The sections of generated notes and list/table documents, each with what
// a note holds: headings, paragraphs with emphasis, code, math and links,
// loose and nested lists, task items, tables, code blocks, display math and
// quotations. Seeds for the changed-text case.
const sections = [notesDocument(48 << 10, 3), listTableDocument(48 << 10, 5), notesDocument(24 << 10, 99)].flatMap(
  (doc) => doc.split(/\n\n(?=#)/).map((part) => `${part}\n`),
);

// Pieces of the packages' Markdown files, each once, in a fixed order: whole
// files, their sections (cut before a heading), their blocks (cut at blank
// lines) and runs of twelve lines starting every seventh line, which begin
// and end anywhere: inside lists, fences, tables and quotations.
function packagePieces() {
  const pieces = { whole: new Set(), section: new Set(), block: new Set(), lines: new Set() };
  for (const { text } of packageMarkdown()) {
    pieces.whole.add(text);
    for (const part of text.split(/\n\n(?=#)/)) pieces.section.add(part.endsWith('\n') ? part : `${part}\n`);
    for (const part of text.split(/\n\n+/)) pieces.block.add(`${part}\n`);
    const lines = text.split('\n');
    for (let at = 0; at < lines.length; at += 7) pieces.lines.add(`${lines.slice(at, at + 12).join('\n')}\n`);
  }
  return Object.fromEntries(Object.entries(pieces).map(([kind, set]) => [kind, [...set]]));
}

// Text near the edges of what the quick parse takes: each either parses to
// remark's tree or is left to remark.
const EDGES = [
  '',
  '\n\n\n',
  'one line',
  'no newline at the end',
  'two\nlines\n',
  '# Heading\nparagraph right after\n',
  '## Closing hashes ##\n',
  '#hashtag is a paragraph\n',
  '####### seven is a paragraph\n',
  'para\n# heading interrupts\n',
  'Setext\n===\n',
  'Setext\n---\n',
  'a *b* c **d e** f\n',
  '*a*b and a*b*\n',
  '***both***\n',
  '*unclosed and **unbalanced*\n',
  'word*star* and (*paren*) and *trail *\n',
  '*a*.\n*b*, *c*; *d*: *e*! *f*? *g*)\n',
  '*Start.* then *(paren)* and **end!** and *x.*y and *q.*. and *"quoted"* and *it\'s*\n',
  '*emphasis\nover lines*\n',
  '_under_ and snake_case\n',
  'a `code` b `` double `` c ` spaced ` d\n',
  '`unclosed code\n',
  '$x^2$ and $$y$$ and $ spaced $ and $5 and $6\n',
  '[link](https://example.org/a) [empty]() [spaced](a b) [titled](a "t")\n',
  '[ref] [ref][] [ref][other]\n\n[ref]: https://example.org\n',
  '![image](a.png)\n',
  'https://example.org www.example.org mail@example.org\n',
  'see https://example.org/a/b for it\nand http://x.org. end, https://a.b/c?d=e#f more\n',
  'a & b &amp; c \\* d <b>e</b> ~f~ ~~g~~\n',
  'R&D, Q&A; &copy &copy; &#38; &#x26; &#; & end &\n',
  'snake_case_name and _emph_ and __strong__ and x_ and _y and 2_000\n',
  'a < b, a<b, 1<2, <= and <- but <span> and </i> and <!-- c --> and <https://example.org>\n',
  '*snake_case* and [a_b](x_y) and `a_b`\n',
  'hard  \nbreak\n',
  'trailing space \n',
  '- a\n- b\n  - c\n  - d\n- e\n',
  '- a\n\n- b\n\n\n- c\n\npara\n',
  '- a\n- b\n\n  continued\n',
  '- a\nlazy\n',
  '- a\n1. b\n',
  '1. one\n2. two\n\n- other list\n',
  '3. starts at three\n4. four\n',
  '1) paren\n',
  '* star\n* two\n\n+ plus\n\n- dash\n- [x] *task*\n',
  '- dash\n* star\n',
  '* *emphasis* item\n* two\n  + nested plus\n  + again\n',
  '---\n\n***\n\n___\n\n- - -\n\n--\n\n----------\n',
  '# Heading\n---\n- a\n\n---\n',
  'para\n***\n',
  '- a\n---\n',
  '- [ ] open\n- [x] done\n- [X] done too\n- [ ]\n- [y] not a task\n',
  '- [ ] task\n  - sub\n',
  '1. one\n   - nested under ordered\n',
  '10. ten\n    - nested\n',
  '- a\n    - too deep\n',
  '-\n- empty first\n',
  '> quote\n',
  '> quote\nlazy\n',
  '> quote\n> two lines\n',
  '>no space\n',
  '```js\ncode\n```\n',
  '```\n```\n',
  '```\nunclosed\n',
  '````\n```\n````\n',
  '```js\n  ```\n```\n',
  '``` js meta\nx\n```\n',
  '$$\nx^2\n$$\n',
  '$$\n$$\n',
  '$$ meta\nx\n$$\n',
  '$$\nunclosed\n',
  '| a | b |\n| --- | :-: |\n| 1 | 2 |\n',
  '| a | b |\n|:--|--:|\n| `x` | *y* |\n| 1 |\n',
  '| a |\n| - |\n| |\n',
  '| a | b |\n| --- | --- |\n| x \\| y | z |\n',
  '| a | b |\n| --- |\n',
  '| not a table |\n',
  'para\n| a |\n| - |\n',
  '    indented code\n',
  '***\n',
  '---\n',
  '<div>html</div>\n',
  'Ünïcödé *wörds* and 😀 `ç` $é$ [ß](x)\n',
  '1999 was a year\n2. not a list here\n',
  'tab\there\n',
  '```go\nfunc main() {\n\tfmt.Println(1)\n\t```\n}\n```\n\n$$\n\ta\n$$\n',
  '- item\n\t- tabbed\n\n#\ttab\n\n|\ta |\n| - |\n\n`a\tb` $a\tb$ end\t\n',
  'carriage\r\nreturn\n',
];

describe('quick parse', () => {
  test('gives remark tree, positions included, or leaves the text to remark', () => {
    const examples = createRequire(import.meta.url)('commonmark-spec').tests.map((example) => example.markdown);
    assert.ok(sameOrNothing(examples) > 0);
    assert.ok(sameOrNothing(EDGES) > 20);
  });

  test('on the packages\' Markdown: every piece it takes gives remark tree, the rest is left to remark', () => {
    const pieces = packagePieces();
    assert.ok(pieces.whole.length > 300, `only ${pieces.whole.length} Markdown files`);
    const taken = Object.fromEntries(Object.entries(pieces).map(([kind, texts]) => [kind, sameOrNothing(texts)]));
    // Plain blocks are most of what notes hold: most are taken, and some
    // whole files are plain enough to be taken whole.
    assert.ok(taken.block > pieces.block.length / 2, `took ${taken.block} of ${pieces.block.length} blocks`);
    assert.ok(taken.whole > 10, `took ${taken.whole} whole files`);
    for (const kind of Object.keys(pieces)) assert.ok(taken[kind] < pieces[kind].length, `gave up on no ${kind}`);
  });

  test('changed by a character or three here and there, still gives remark tree or nothing', () => {
    // A small seeded generator, so that a failure shows again.
    let state = 20261216;
    const random = () => {
      state = (Math.imul(state, 1103515245) + 12345) >>> 0;
      return state / 2 ** 32;
    };
    const pick = (items) => items[Math.floor(random() * items.length)];
    const inserts = [
      '*', '**', '_', '`', '$', '$$', '[', ']', '(', ')', '|', '-', '- ', '#', ' ', '  ', '\n', '\n\n', '>', '!', ':',
      '//', 'www.', '.', '1. ', '\\', '&', '<', '~', '@', '^', '[x] ', '```', '    ', '\n- ', '\n  - ', '\n| a |',
      '---', '===', 'é', '&', '&amp;', '_', 'a_b', '<', '< ', '<a>', '\t', '\n\t',
    ];
    const texts = [];
    for (let n = 0; n < 2500; n += 1) {
      let text = pick([...sections, ...EDGES]).slice(0, 1200);
      for (let edits = 1 + Math.floor(random() * 3); edits > 0; edits -= 1) {
        const at = Math.floor(random() * text.length);
        const replace = random() < 0.2 ? 1 : 0;
        text = text.slice(0, at) + pick(inserts) + text.slice(at + replace);
      }
      texts.push(text);
    }
    assert.ok(sameOrNothing(texts) > 300);
  });

  test('bare addresses in every surrounding give remark tree or nothing', () => {
    const before = ['', ' ', 'x', '(', '*', '_', '"', 'a ', '- ', '# ', '| a | ', '> ', '[x](y) '];
    const addresses = [
      'https://example.org', 'http://a.b/c', 'https://a.b/c.html', 'https://a.b/c?d=e#f', 'https://a-b.c/d/e/',
      'https://a.b.c.d/%20x', 'http://x.org/a+b', 'https://localhost', 'https://x.org:8080/a', 'https://x_y.org',
      'https://x.y_z', 'HTTPS://x.org', 'https://1.2.3.4/x', 'https://x.org/a_b', 'https://x.org/a(b)',
      'https://x.org/-', 'https://x.org/#', 'https://x.org/?', 'http://-x.org', 'http://x-.org', 'https://x..org',
      'https://x.org/a~b', 'https://x.org/a*b*', 'https://x.org/a&b', 'https://x.org/a;b',
    ];
    const after = [
      '', '.', '..', ',', ', y', ';', ':', ': y', '!', '! y', '?', '? y', ')', '*', '_', '~', '/', ' x', '.x', "'", '"',
      '&amp;', '&x', '<', '. Next', '?.', '|', ' |',
    ];
    const texts = before.flatMap((a) => addresses.flatMap((address) => after.map((b) => `${a}${address}${b}\n`)));
    assert.ok(sameOrNothing(texts) > 500);
  });

  test('is used only for the syntax it reproduces', () => {
    const text = 'Sum $x$ and ~~gone~~ here\n';
    assert.deepEqual(plain(parseMarkdown(text, SYNTAX)), plain(remark(text)));
    const gfmOnly = [{ name: 'gfm', options: {} }];
    assert.equal(quickParseWith(text, gfmOnly), null);
    assert.equal(quickParseWith(text, [{ name: 'gfm', options: { singleTilde: false } }, SYNTAX[1]]), null);
    assert.ok(!JSON.stringify(parseMarkdown(text, gfmOnly)).includes('inlineMath'));
    assert.notEqual(quickParseWith('plain *words*\n', [{ name: 'gfm' }, { name: 'math' }]), null);
  });
});
