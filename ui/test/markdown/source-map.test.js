import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { installPlainPage, plainMilkdown } from '../helpers/plain-page.js';

// A plain Milkdown editor with the presets Crepe builds on gives the real
// schema, parser and serialiser; edits are ProseMirror transactions.
installPlainPage();

const { EditorState } = await import('@milkdown/kit/prose/state');
const { parseWithSourceMap, withoutTextTables, writeMarkdown, writeWholeMarkdown } = await import('../../src/markdown/source-map.js');
const { markdownStyle } = await import('../../src/markdown/markdown-style.js');

const { schema, remark, serializer } = await plainMilkdown();

const serialize = (node) => serializer(schema.topNodeType.create(null, [node]));

// Loads `text`, applies `edit` (a function of the editor state returning a
// transaction) and writes the document back.
function roundTrip(text, edit) {
  const { doc, map } = parseWithSourceMap(schema, remark, text);
  let state = EditorState.create({ schema, doc });
  if (edit) state = state.apply(edit(state));
  return writeMarkdown(state.doc, map, serialize);
}

// Position just inside the end of the top-level block `index`.
function endOf(doc, index) {
  let pos = 0;
  for (let i = 0; i < index; i += 1) pos += doc.child(i).nodeSize;
  return pos + doc.child(index).nodeSize - 1;
}

function startOf(doc, index) {
  let pos = 0;
  for (let i = 0; i < index; i += 1) pos += doc.child(i).nodeSize;
  return pos;
}

const appendTo = (index, words) => (state) => state.tr.insertText(words, endOf(state.doc, index));
// Types at the end of the first text of top-level block `index` (a table's
// first cell, a list's first item).
const typeInFirstText = (index, words) => (state) => {
  if (state.doc.child(index).isTextblock) return appendTo(index, words)(state);
  let end = null;
  state.doc.child(index).descendants((node, pos) => {
    if (end === null && node.isTextblock) end = startOf(state.doc, index) + 1 + pos + node.nodeSize - 1;
    return end === null;
  });
  return state.tr.insertText(words, end);
};
const remove = (index) => (state) =>
  state.tr.delete(startOf(state.doc, index), startOf(state.doc, index) + state.doc.child(index).nodeSize);
const insertParagraph = (index, words) => (state) =>
  state.tr.insert(startOf(state.doc, index), schema.nodes.paragraph.create(null, schema.text(words)));

describe('source map', () => {
  test('an unedited document is written back byte for byte', () => {
    const texts = [
      '',
      '\n\n',
      'No final newline',
      '# Title\n\n\n\nTwo blank lines above.\n',
      '[top]: https://example.com\n\nParagraph with [top].\n',
      'Only a definition follows.\n\n[a]: /a\n',
      '* star\n* list\n\n+ plus\n\n***\n\nSetext\n======\n',
      '# Windows\r\n\r\n- crlf\r\n- lines\r\n',
      '    indented code\n\n```\nfenced\n```\n',
      '| a |  b |\n|---|---:|\n| 1 |  2 |\n',
      '<!-- comment -->\n\nText with $5 and \\$6.\n',
      '  Indented paragraph\n   - odd list\n',
      '[dangling]\n\n[dangling]: </url with space>\n',
    ];
    for (const text of texts) assert.equal(roundTrip(text), text, JSON.stringify(text));
  });

  test('an edit changes only the bytes of its own block', () => {
    const cases = [
      {
        text: '# Title\n\nFirst paragraph.\n\n* star bullet\n\n---\n\nLast.\n',
        edit: appendTo(1, ' More'),
        expected: '# Title\n\nFirst paragraph. More\n\n* star bullet\n\n---\n\nLast.\n',
      },
      {
        // Definitions and odd spacing around the edited block stay.
        text: 'Intro [x].\n\n\n[x]: /x\n\nSecond  \nline.\n',
        edit: appendTo(1, ' end'),
        expected: 'Intro [x].\n\n\n[x]: /x\n\nSecond  \nline. end\n',
      },
      {
        text: '# Windows\r\n\r\nText\r\nwrapped.\r\n',
        edit: appendTo(1, ' more'),
        expected: '# Windows\r\n\r\nText\r\nwrapped. more\r\n',
      },
      {
        // A heading whose id the editor set is still the loaded heading.
        text: 'Heading\n=======\n\nBody.\n',
        edit: (state) => appendTo(1, '!')(state).setNodeMarkup(0, undefined, { ...state.doc.child(0).attrs, id: 'heading' }),
        expected: 'Heading\n=======\n\nBody.!\n',
      },
    ];
    for (const { text, edit, expected } of cases) assert.equal(roundTrip(text, edit), expected, JSON.stringify(text));
  });

  test('typing in a block keeps the rest of its source and the text around it as written', () => {
    const cases = [
      ['a full reference link', 'A [JSON][json-org] format.\n\n[json-org]: http://json.org/\n', 0],
      ['shortcut and collapsed references', 'Get [install Python] and [Ninja][].\n\n[install python]: /py\n[ninja]: /ninja\n', 0],
      ['a bare address', 'Fonts (http://example.org/fonts/) here.\n', 0],
      ['a line ending in one space and a two-space hard break', 'One space \nTwo spaces  \nend.\n', 0],
      ['a list right after the paragraph', 'standards:\n- a\n- b\n', 0],
      ['the last block, with no line end after it', 'First.\n\nLast', 1],
      ['two blank lines before the next heading', 'Body.\n\n\n## Next\n', 0],
      ['a definition right after the paragraph', 'Intro [d].\n\n[d]: /d\n# Next\n', 0],
      ['entities and escapes', 'Line&#10;kept &amp; \\*starred\\* *em*\n', 0],
      ['a table cell', '| a | b |\n|---|--:|\n| 1 |  2 |\n', 0],
      ['a list item with its own spacing', '*   wide\n*   items\n', 0],
    ];
    for (const [name, text, index] of cases) {
      const typed = roundTrip(text, typeInFirstText(index, ' Lovely'));
      assert.equal(typed.length, text.length + ' Lovely'.length, `${name}: ${JSON.stringify(typed)}`);
      let at = 0;
      while (text[at] === typed[at]) at += 1;
      assert.equal(typed.slice(0, at) + typed.slice(at + ' Lovely'.length), text, `${name}: only the word is new`);
    }
  });

  test('typing in one block after another, saving after each, changes only the typed bytes each time', () => {
    const text = 'Uses [JSON][j] here\n\nAt (http://example.org/) now\n\nEnds [here][j] too\n\n[j]: http://json.org/\n';
    const { doc, map } = parseWithSourceMap(schema, remark, text);
    let state = EditorState.create({ schema, doc });
    let previous = text;
    for (const [index, ends] of [[0, 'here'], [1, 'now'], [0, 'here Lovely'], [2, 'too']]) {
      state = state.apply(appendTo(index, ' Lovely')(state));
      const written = writeMarkdown(state.doc, map, serialize);
      const at = previous.indexOf(ends) + ends.length;
      assert.equal(written, previous.slice(0, at) + ' Lovely' + previous.slice(at), `typed in block ${index}`);
      previous = written;
    }
  });

  test('a block written anew keeps the gaps around it where it reads the same with them', () => {
    const bold = (index) => (state) => {
      const start = startOf(state.doc, index) + 1;
      return state.tr.addMark(start, start + 4, schema.marks.strong.create());
    };
    const cases = [
      ['a list right after the paragraph', 'Some words:\n- a\n- b\n', bold(0), '**Some** words:\n- a\n- b\n'],
      ['two blank lines before a heading', 'Some words.\n\n\n## Next\n', bold(0), '**Some** words.\n\n\n## Next\n'],
      ['a definition right before it', 'Intro [d]\n\n[d]: /d\nTail words\n', bold(1), 'Intro [d]\n\n[d]: /d\n**Tail** words\n'],
      ['the end of the text', 'First.\n\nLast one\n\n\n', bold(1), 'First.\n\n**Last** one\n\n\n'],
    ];
    for (const [name, text, edit, expected] of cases) assert.equal(roundTrip(text, edit), expected, name);
  });

  test('typed text that would read as markup is written anew, escaped', () => {
    const cases = [
      ['Plain [r] text.\n\n[r]: /r\n', ' *not em*', 'Plain [r](/r) text. \\*not em\\*\n\n[r]: /r\n'],
    ];
    for (const [text, words, expected] of cases) assert.equal(roundTrip(text, appendTo(0, words)), expected, JSON.stringify(text));
  });

  test('removed and inserted blocks keep what the text held between blocks', () => {
    const cases = [
      {
        name: 'a removed paragraph leaves its neighbours and the definition after it',
        text: 'One [r].\n\nTwo.\n\n[r]: /r\n\nThree.\n',
        edit: remove(1),
        expected: 'One [r].\n\n[r]: /r\n\nThree.\n',
      },
      {
        name: 'a removed last block keeps the final definition and line end',
        text: 'Keep [r].\n\nDrop.\n\n[r]: /r\n',
        edit: remove(1),
        expected: 'Keep [r].\n\n[r]: /r\n',
      },
      {
        name: 'an inserted paragraph is set off by blank lines',
        text: '# A\n- list\n',
        edit: insertParagraph(1, 'New'),
        expected: '# A\n\nNew\n\n- list\n',
      },
      {
        name: 'a paragraph inserted at the start goes after leading definitions',
        text: '[r]: /r\n\nBody [r].\n',
        edit: insertParagraph(0, 'First'),
        expected: '[r]: /r\n\nFirst\n\nBody [r].\n',
      },
      {
        name: 'a document without a final newline stays without one',
        text: 'Alone',
        edit: (state) => state.tr.insert(state.doc.content.size, schema.nodes.paragraph.create(null, schema.text('Added'))),
        expected: 'Alone\n\nAdded',
      },
      {
        name: 'an empty paragraph the editor adds at the end writes nothing',
        text: '```\ncode\n```\n',
        edit: (state) => state.tr.insert(state.doc.content.size, schema.nodes.paragraph.create()),
        expected: '```\ncode\n```\n',
      },
    ];
    for (const { name, text, edit, expected } of cases) assert.equal(roundTrip(text, edit), expected, name);
  });
});

// A small seeded generator, so that a failing sequence of edits comes back.
function seeded(seed) {
  let state = seed >>> 0;
  return (n) => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state % n;
  };
}

// One random edit of the kinds typing and block editing make: text typed or
// deleted inside a block, blocks removed, inserted, moved (the same node
// object elsewhere), repeated, split, replaced by an equal new node, empty
// paragraphs at the end.
function randomEdit(state, pick) {
  const { doc, tr } = state;
  const count = doc.childCount;
  const index = pick(count);
  const node = doc.child(index);
  const start = startOf(doc, index);
  const textblocks = [];
  node.descendants((child, pos) => {
    if (child.isTextblock && child.type.spec.code !== true) textblocks.push(start + 1 + pos + child.nodeSize - 1);
  });
  switch (pick(9)) {
    case 0:
      if (textblocks.length > 0) return tr.insertText(' typed', textblocks[pick(textblocks.length)]);
      return tr;
    case 1:
      if (textblocks.length > 0) {
        const at = textblocks[pick(textblocks.length)];
        return tr.delete(Math.max(at - 1, start + 1), at);
      }
      return tr;
    case 2: {
      const last = Math.min(count, index + 1 + pick(3));
      return tr.delete(start, startOf(doc, last - 1) + doc.child(last - 1).nodeSize);
    }
    case 3:
      return tr.insert(start, schema.nodes.paragraph.create(null, schema.text(`new ${pick(100)}`)));
    case 4: {
      const to = pick(count + 1);
      const moved = tr.delete(start, start + node.nodeSize);
      return moved.insert(moved.mapping.map(to === count ? doc.content.size : startOf(doc, to)), node);
    }
    case 5:
      return tr.insert(pick(2) ? start : doc.content.size, node);
    case 6:
      if (textblocks.length > 0) {
        const at = textblocks[pick(textblocks.length)];
        try {
          return tr.split(at - 1);
        } catch {
          return tr;
        }
      }
      return tr;
    case 7:
      return tr.replaceWith(start, start + node.nodeSize, schema.nodeFromJSON(node.toJSON()));
    default:
      return tr.insert(doc.content.size, schema.nodes.paragraph.create());
  }
}

// Replaces every `from` in the text of the document by `to`, keeping each
// text's marks, as replace all does.
const replaceInText = (from, to) => (state) => {
  const tr = state.tr;
  const places = [];
  state.doc.descendants((node, pos) => {
    if (!node.isText) return;
    for (let at = node.text.indexOf(from); at >= 0; at = node.text.indexOf(from, at + from.length)) places.push([pos + at, node.marks]);
  });
  for (const [pos, marks] of places.reverse()) tr.replaceWith(pos, pos + from.length, schema.text(to, marks));
  return tr;
};

// The document as plain data, heading ids aside (they follow the text and
// are never written).
function shapeOf(doc) {
  return JSON.stringify(doc.toJSON(), (key, value) => (key === 'id' ? undefined : value));
}

describe('letters replaced in the text of many blocks', () => {
  test('the source keeps every byte but the replaced letters', () => {
    const cases = [
      ['emphasis and code between the matches', 'Plan *an* idea, `an` and **plan** an end.\n', 'an', 'AN'],
      ['a heading and a list item', '# Plan\n\n- an item\n- other\n', 'an', 'ANS'],
      ['intraword underscores stay as they were', 'snake_an_case and an_x_\n', 'an', 'on'],
      ['a code block', '```js\nconst an = plan;\n```\n', 'an', 'xyz'],
      ['accented letters', 'Café an crème\n', 'an', 'é'],
      ['items side by side in a list with one blank line', '- an one\n- an two\n\n- three\n', 'an', 'AN'],
    ];
    for (const [name, text, from, to] of cases) {
      const written = roundTrip(text, replaceInText(from, to));
      assert.equal(written, text.split(from).join(to), name);
    }
  });

  test('where letters change what the source means, the text saved reads as the edited document', () => {
    const cases = [
      // The letters would make an entity of plain text.
      ['an entity made', 'Plain &an; here\n', 'an', 'amp'],
      // A digit at a line's start would make a list.
      ['a list marker made', 'Plain text\nan. more\n', 'an', '1'],
      // The text of a reference is its label too.
      ['a reference label', 'See [an] here.\n\n[an]: /a\n', 'an', 'xy'],
      ['a reference made', 'See [xy] here.\n\n[an]: /a\n', 'xy', 'an'],
      ['a task box made', '- [a] item\n', 'a', 'x'],
    ];
    for (const [name, text, from, to] of cases) {
      const { doc, map } = parseWithSourceMap(schema, remark, text);
      const edited = EditorState.create({ schema, doc }).apply(replaceInText(from, to)(EditorState.create({ schema, doc }))).doc;
      const written = writeMarkdown(edited, map, serialize);
      assert.equal(shapeOf(parseWithSourceMap(schema, remark, written).doc), shapeOf(edited), `${name}: ${JSON.stringify(written)}`);
    }
  });

  test('on text nobody here wrote, every letter e made E reads as the edited document', () => {
    const files = ['markdown-it/README.md', 'micromark/readme.md', 'prosemirror-model/README.md', 'mdast-util-to-markdown/readme.md'];
    for (const file of files) {
      let text;
      try {
        text = readFileSync(new URL(`../../node_modules/${file}`, import.meta.url), 'utf8');
      } catch {
        continue;
      }
      const { doc, map } = parseWithSourceMap(schema, remark, text);
      const state = EditorState.create({ schema, doc });
      const edited = state.apply(replaceInText('e', 'E')(state)).doc;
      const written = writeMarkdown(edited, map, serialize);
      assert.equal(shapeOf(parseWithSourceMap(schema, remark, written).doc), shapeOf(edited), file);
    }
  });
});

describe('writing only the changed part', () => {
  test('gives the same text as writing every block, over many edits', async () => {
    const { createRequire } = await import('node:module');
    const examples = createRequire(import.meta.url)('commonmark-spec').tests.map((example) => example.markdown);
    const texts = [];
    for (let i = 0; i < examples.length; i += 60) texts.push(examples.slice(i, i + 60).join('\n\n'));
    texts.push(
      '[r]: /r\n\n# Notes\n\nSee [r] and [s].\n\n- one\n- two\n\n  continued\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n[s]: /s\n\n> quote\n\nEnd.',
      '# Windows\r\n\r\n- crlf\r\n- lines\r\n\r\nText\r\n',
    );
    let windowed = 0;
    texts.forEach((text, textIndex) => {
      const pick = seeded(textIndex + 1);
      const { doc, map } = parseWithSourceMap(schema, remark, text);
      let state = EditorState.create({ schema, doc });
      for (let step = 0; step < 40 && state.doc.childCount > 0; step += 1) {
        state = state.apply(randomEdit(state, pick));
        const whole = writeWholeMarkdown(state.doc, map, serialize);
        assert.equal(writeWholeMarkdown(state.doc, map, serialize), whole, `the same text again: text ${textIndex}, edit ${step}`);
        assert.equal(writeMarkdown(state.doc, map, serialize), whole, `text ${textIndex}, edit ${step}`);
        if (state.doc.childCount > 4 && state.doc.firstChild === doc.firstChild && state.doc.lastChild === doc.lastChild) windowed += 1;
      }
    });
    assert.ok(windowed > 20, `edits with unchanged blocks on both sides were among them (${windowed})`);
  });
});

describe('markdown style', () => {
  test('the first occurrence of each construct sets the style', () => {
    const cases = [
      { text: '- a\n\n* b\n', style: { bullet: '-' } },
      { text: '+ a\n', style: { bullet: '+' } },
      { text: '-   wide\n', style: { bullet: '-', listItemIndent: 'tab' } },
      { text: '1) one\n', style: { bulletOrdered: ')' } },
      { text: '* * *\n', style: { rule: '*', ruleRepetition: 3, ruleSpaces: true } },
      { text: '-----\n', style: { rule: '-', ruleRepetition: 5, ruleSpaces: false } },
      { text: '~~~\nx\n~~~\n', style: { fences: true, fence: '~' } },
      { text: '    indented\n', style: { fences: false } },
      { text: 'Title\n-----\n\n# Atx\n', style: { setext: true } },
      { text: '## Atx\n\nTitle\n=====\n', style: { setext: false } },
      { text: 'Two  \nspaces\\\nthen a backslash\n', style: { hardBreak: 'spaces' } },
      { text: 'A backslash\\\nfirst\n', style: { hardBreak: 'backslash' } },
    ];
    for (const { text, style } of cases) {
      const tree = remark.runSync(remark.parse(text), text);
      assert.deepEqual(markdownStyle(tree, text), style, JSON.stringify(text));
    }
  });
});

// Edits inside the list that is top-level block `index`: typing in an item,
// items removed, inserted new, repeated (the same node) or moved.
function listEdit(state, pick, index) {
  const { doc, tr } = state;
  const list = doc.child(index);
  const start = startOf(doc, index);
  const item = pick(list.childCount);
  let at = start + 1;
  for (let i = 0; i < item; i += 1) at += list.child(i).nodeSize;
  const node = list.child(item);
  switch (pick(5)) {
    case 0:
      return tr.insertText(' typed', at + 1 + node.child(0).nodeSize - 1);
    case 1:
      return list.childCount > 1 ? tr.delete(at, at + node.nodeSize) : tr;
    case 2: {
      const paragraph = schema.nodes.paragraph.create(null, schema.text(`new ${pick(100)}`));
      return tr.insert(pick(2) ? at : at + node.nodeSize, schema.nodes.list_item.create({ ...node.attrs, checked: null }, paragraph));
    }
    case 3:
      return tr.insert(at + node.nodeSize, node);
    default: {
      if (list.childCount < 2) return tr;
      const moved = tr.delete(at, at + node.nodeSize);
      return moved.insert(start + 1, node);
    }
  }
}

describe('lists written item by item', () => {
  const item = (index, k) => (state) => {
    let at = startOf(state.doc, index) + 1;
    for (let i = 0; i < k; i += 1) at += state.doc.child(index).child(i).nodeSize;
    return at;
  };
  const typeIn = (index, k, words) => (state) => {
    const at = item(index, k)(state);
    return state.tr.insertText(words, at + 1 + state.doc.child(index).child(k).child(0).nodeSize - 1);
  };
  const newItem = (index, k, words) => (state) => {
    const list = state.doc.child(index);
    const at = k < list.childCount ? item(index, k)(state) : startOf(state.doc, index) + list.nodeSize - 1;
    const like = list.child(Math.min(k, list.childCount - 1));
    const paragraph = schema.nodes.paragraph.create(null, schema.text(words));
    return state.tr.insert(at, schema.nodes.list_item.create({ ...like.attrs, checked: null }, paragraph));
  };
  const removeItem = (index, k) => (state) => {
    const at = item(index, k)(state);
    return state.tr.delete(at, at + state.doc.child(index).child(k).nodeSize);
  };

  test('an edit in a list changes only its own items; new items take the list\'s marker', () => {
    const cases = [
      // Odd spacing in the items not edited stays.
      ['* one\n* two\n*   three\n', typeIn(0, 1, ' typed'), '* one\n* two typed\n*   three\n'],
      ['Text\n\n+ a\n+   b\n', newItem(1, 2, 'new'), 'Text\n\n+ a\n+   b\n+ new\n'],
      ['- a\n-  b\n- c\n', removeItem(0, 1), '- a\n- c\n'],
      ['- a\n\n-  b\n', newItem(0, 1, 'new'), '- a\n\n- new\n\n-  b\n'],
      // The edited item keeps its number and spacing as written.
      ['1) a\n1)  b\n1) c\n', typeIn(0, 1, ' typed'), '1) a\n1)  b typed\n1) c\n'],
      ['3. a\n4.  b\n', newItem(0, 2, 'new'), '3. a\n4.  b\n5. new\n'],
      // New items stand at the column of the items around them.
      ['  - a\n  - b\n', newItem(0, 2, 'new'), '  - a\n  - b\n  - new\n'],
      ['Text\n\n - a\n - b\n', newItem(1, 1, 'new'), 'Text\n\n - a\n - new\n - b\n'],
      ['- a\r\n-  b\r\n- c\r\n', typeIn(0, 1, ' typed'), '- a\r\n-  b typed\r\n- c\r\n'],
      // A numbered item no longer where it was: the list is written anew,
      // with its own delimiter, so that it does not run into the list before.
      ['1. a\n2.  b\n', newItem(0, 1, 'new'), '1. a\n2. new\n3. b\n'],
      ['1. a\n\n1) b\n1) c\n', newItem(1, 0, 'new'), '1. a\n\n1) new\n2) b\n3) c\n'],
    ];
    for (const [text, edit, expected] of cases) assert.equal(roundTrip(text, edit), expected, JSON.stringify(text));
  });

  test('the text written reads as the edited document, over many edits', () => {
    const texts = [
      '# Lists\n\n- a\n- b\n  - nested\n- [ ] task\n\n-  loose\n\nBetween.\n\n* star\n*   spaced\n',
      '1. one\n2. two\n\n   more of two\n3. three\n\n1) other\n1) kind\n',
      '+ a\r\n+ b\r\n\r\nText\r\n',
      'Intro:\n  - a\n  - b\n    more of b\n\n    - nested\n  - c\n\n   1. one\n   2. two\n',
    ];
    const normal = (doc) => serializer(doc);
    texts.forEach((text, textIndex) => {
      const pick = seeded(textIndex + 7);
      const { doc, map } = parseWithSourceMap(schema, remark, text);
      let state = EditorState.create({ schema, doc });
      for (let step = 0; step < 60; step += 1) {
        const lists = [];
        state.doc.forEach((node, _, index) => {
          if (node.type.name.endsWith('_list')) lists.push(index);
        });
        if (lists.length === 0) break;
        state = state.apply(listEdit(state, pick, lists[pick(lists.length)]));
        const written = writeMarkdown(state.doc, map, serialize);
        assert.equal(written, writeWholeMarkdown(state.doc, map, serialize), `text ${textIndex}, edit ${step}: either way`);
        const read = parseWithSourceMap(schema, remark, written.replace(/\r\n/g, '\n')).doc;
        assert.equal(normal(read), normal(state.doc), `text ${textIndex}, edit ${step}: reads as the document`);
      }
    });
  });
});

describe("the editor's transforms and tables of plain-text cells", () => {
  // The editor's processor, telling how many table cells each run of its
  // transforms was given.
  const counting = (seen) => ({
    parse: (text) => remark.parse(text),
    runSync(tree, file) {
      let cells = 0;
      const walk = (node) => {
        if (node.type === 'tableCell') cells += 1;
        node.children?.forEach(walk);
      };
      walk(tree);
      seen.push(cells);
      return remark.runSync(tree, file);
    },
  });
  const plain = '# T\n\n| a | b |\n| - | - |\n| 1 | 2 |\n| 3 | 4 |\n\nAfter.\n';
  const marked = '# T\n\n| a | b |\n| - | - |\n| **1** | [2](https://example.com) |\n\nAfter.\n';

  for (const [name, text, cellsSeen] of [
    ['a table of plain-text cells is built whole without its rows going through them', plain, 0],
    ['a table with marks or links in its cells goes through them', marked, 4],
  ]) {
    test(name, () => {
      const seen = [];
      const { doc, map } = parseWithSourceMap(schema, counting(seen), text);
      assert.deepEqual(seen, [cellsSeen]);
      assert.equal(doc.toJSON().content.length, 3);
      assert.deepEqual(doc.toJSON(), parseWithSourceMap(schema, remark, text).doc.toJSON(), 'the same document as the editor parses');
      assert.equal(writeMarkdown(doc, map, serialize), text, 'saved byte for byte');
    });
  }

  test('the rows are back in the tree when a transform fails', () => {
    const tree = remark.parse(plain);
    const table = tree.children[1];
    const rows = table.children;
    assert.throws(() =>
      withoutTextTables(tree, () => {
        throw new Error('transform failed');
      }),
    );
    assert.equal(table.children, rows);
    assert.equal(rows.length, 3);
  });
});

describe('tables written row by row', () => {
  // A table longer than a block whose typed text is spliced into its whole
  // source, spaced unevenly, so that a row written anew shows.
  const cells = (r) => Array.from({ length: 8 }, (_, c) => `r${r}c${c}`);
  const head = '|h0| h1 |  h2|h3|h4|h5|h6|h7|';
  const delimiter = '|---|:-:|--:|---|---|---|---|---|';
  const rowLine = (r) => `| ${cells(r).join(' |')}|`;
  const lines = [head, delimiter, ...Array.from({ length: 400 }, (_, r) => rowLine(r))];
  const text = `Before the table.\n\n${lines.join('\n')}\n\nAfter the table.\n`;
  const table = 1;

  // The position just after `words` in the document.
  const after = (doc, words) => {
    let found = null;
    doc.descendants((node, pos) => {
      if (found === null && node.isText && node.text.includes(words)) found = pos + node.text.indexOf(words) + words.length;
      return found === null;
    });
    assert.ok(found !== null, `"${words}" is in the document`);
    return found;
  };
  const rowAt = (state, r) => {
    let pos = startOf(state.doc, table) + 1;
    for (let i = 0; i < r; i += 1) pos += state.doc.child(table).child(i).nodeSize;
    return pos;
  };
  const withLines = (changed) => {
    const edited = [...lines];
    changed(edited);
    return `Before the table.\n\n${edited.join('\n')}\n\nAfter the table.\n`;
  };

  const cases = [
    ['typing in one cell changes its line alone', (s) => s.tr.insertText('X', after(s.doc, 'r5c2')), (l) => (l[7] = l[7].replace('r5c2', 'r5c2X'))],
    [
      'typing in cells of two rows changes those two lines',
      (s) => s.tr.insertText('Y', after(s.doc, 'r399c7')).insertText('Z', after(s.doc, 'r0c0')),
      (l) => {
        l[2] = l[2].replace('r0c0', 'r0c0Z');
        l[401] = l[401].replace('r399c7', 'r399c7Y');
      },
    ],
    ['typing in the header row changes its line alone', (s) => s.tr.insertText('!', after(s.doc, 'h1')), (l) => (l[0] = l[0].replace('h1', 'h1!'))],
    ['deleting text in a cell', (s) => s.tr.delete(after(s.doc, 'r9c4') - 2, after(s.doc, 'r9c4')), (l) => (l[11] = l[11].replace('r9c4', 'r9'))],
    [
      'removing a row removes its line',
      (s) => s.tr.delete(rowAt(s, 4), rowAt(s, 5)),
      (l) => l.splice(5, 1),
    ],
  ];
  for (const [name, edit, expected] of cases) {
    test(name, () => {
      assert.equal(roundTrip(text, edit), withLines(expected));
    });
  }

  test('a row that cannot keep its line is written anew alone, and reads as edited', () => {
    const edits = [
      // A pipe in a cell must be escaped.
      (s) => s.tr.insertText('a|b', after(s.doc, 'r3c1')),
      // A row copied elsewhere is no longer the loaded row at its place.
      (s) => s.tr.insert(rowAt(s, 2), s.doc.child(table).child(300)),
    ];
    for (const edit of edits) {
      const { doc, map } = parseWithSourceMap(schema, remark, text);
      const state = EditorState.create({ schema, doc }).apply(edit(EditorState.create({ schema, doc })));
      const saved = writeMarkdown(state.doc, map, serialize);
      const savedLines = saved.split('\n');
      assert.equal(savedLines.length - text.split('\n').length, state.doc.child(table).childCount - doc.child(table).childCount);
      const differing = savedLines.filter((line) => !text.split('\n').includes(line));
      assert.ok(differing.length <= 1, `one line is new: ${differing.join(' / ')}`);
      assert.ok(parseWithSourceMap(schema, remark, saved).doc.eq(state.doc), 'the text reads as the edited document');
    }
  });

  test('a table whose columns changed is written anew whole', () => {
    // The alignment of a column is in the delimiter row.
    const realign = (s) => {
      const tr = s.tr;
      s.doc.child(table).forEach((row, rowOffset) => {
        const cell = row.child(0);
        const pos = startOf(s.doc, table) + 1 + rowOffset + 1;
        tr.setNodeMarkup(pos, null, { ...cell.attrs, alignment: 'right' });
      });
      return tr;
    };
    const saved = roundTrip(text, realign);
    assert.ok(!saved.includes(head) && !saved.includes(rowLine(7)), 'every row written anew');
    const { doc } = parseWithSourceMap(schema, remark, saved);
    assert.equal(doc.child(table).child(10).child(0).attrs.alignment, 'right');
  });
});
