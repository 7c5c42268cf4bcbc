import { describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { installCrepePage } from '../helpers/crepe-page.js';
import { packageMarkdown } from '../helpers/package-markdown.js';

installCrepePage();

const { EditorHost, Reading, currentMarkdown, initEditor, loadMarkdown, markSaved, wholeDocumentLoaded } = await import(
  '../../src/editor/editor-host.js'
);
const { PieceSizes } = await import('../../src/large-docs/progressive-load.js');
const { ParseUnits } = await import('../../src/large-docs/parse-units.js');
const { OffPageParse } = await import('../../src/markdown/off-page-parse.js');
const { answer, prepare } = await import('../../src/markdown/parse-worker.js');
const { splitByteOrderMark } = await import('../../src/markdown/byte-order-mark.js');
const { editorViewCtx } = await import('@milkdown/kit/core');

// jsdom has no Worker: the worker's own answer stands in for it.
let jobs = 0;
OffPageParse.parse = async (text, syntax) => {
  jobs += 1;
  const job = { id: jobs, text, syntax };
  await prepare(job);
  const reply = structuredClone(answer(job));
  if (reply.error !== undefined) throw new Error(reply.error);
  return { tree: reply.tree, tops: reply.tops };
};

await initEditor(document.getElementById('editor'), () => {});

const MARK = '\uFEFF';
const defaults = { ...PieceSizes };
const unitDefaults = { ...ParseUnits };
// Whole: the text goes into the editor at once. Pieces: even a short text is
// read in several pieces, parsed in units by the worker's code. Parted: the
// same, with the text given in two parts as a long start-up document comes
// (the rest asked for once the first screen is shown).
const small = { firstScreen: 60, firstPiece: 60, smallest: 40, largest: 120 };
const smallUnits = { size: 40, ahead: 200 };
const READS = {
  whole: { sizes: { firstScreen: Infinity }, units: {} },
  pieces: { sizes: small, units: smallUnits },
  parted: { sizes: small, units: smallUnits, parted: true },
};

// How many loads showed the first part before the rest was read.
const partedReads = { count: 0 };

const settle = () => new Promise((resolve) => setTimeout(resolve, 20));

function view() {
  return EditorHost.editor.editor.action((ctx) => ctx.get(editorViewCtx));
}

async function read(text, how) {
  Object.assign(PieceSizes, defaults, READS[how].sizes);
  Object.assign(ParseUnits, unitDefaults, READS[how].units);
  if (READS[how].parted) {
    const cut = text.indexOf('\n', 70) + 1 || text.length;
    const rest = async () => {
      // The editor shows the first part while the rest is read.
      if (Reading.editor !== null) partedReads.count += 1;
      return text.slice(cut);
    };
    await loadMarkdown({ head: text.slice(0, cut), rest });
  } else {
    await loadMarkdown(text);
  }
  await wholeDocumentLoaded();
  await settle();
}

// The editor positions where each text block's content starts and ends
// (code blocks left out: what is typed there is not Markdown).
function textblocks() {
  const found = [];
  view().state.doc.descendants((node, pos) => {
    if (node.isTextblock) {
      if (node.type.name !== 'code_block' && node.content.size > 0) found.push({ start: pos + 1, end: pos + node.nodeSize - 1 });
      return false;
    }
    return true;
  });
  return found;
}

// Where an edit types: at the start of the first text, at the end of one in
// the middle, at the end of the last.
const PLACES = {
  start: (blocks) => blocks[0].start,
  middle: (blocks) => blocks[Math.floor(blocks.length / 2)].end,
  end: (blocks) => blocks[blocks.length - 1].end,
};

async function typeAt(place, words) {
  view().dispatch(view().state.tr.insertText(words, PLACES[place](textblocks())));
  await settle();
}

// Short notes, written with `\n`; each place's edit is the text with
// "XY" put where the edit types.
const NOTES = [
  {
    text: '# Title\n\nFirst paragraph.\n\nLast line\n',
    start: '# XYTitle\n\nFirst paragraph.\n\nLast line\n',
    middle: '# Title\n\nFirst paragraph.XY\n\nLast line\n',
    end: '# Title\n\nFirst paragraph.\n\nLast lineXY\n',
  },
  {
    text: 'Intro *words*.\n\n```js\nconst a = 1;\n```\n\n* one\n* two\n* three\n\n> quoted\n\n1) first\n2) second\n\nEnd.\n',
    start: 'XYIntro *words*.\n\n```js\nconst a = 1;\n```\n\n* one\n* two\n* three\n\n> quoted\n\n1) first\n2) second\n\nEnd.\n',
    middle: 'Intro *words*.\n\n```js\nconst a = 1;\n```\n\n* one\n* two\n* three\n\n> quotedXY\n\n1) first\n2) second\n\nEnd.\n',
    end: 'Intro *words*.\n\n```js\nconst a = 1;\n```\n\n* one\n* two\n* three\n\n> quoted\n\n1) first\n2) second\n\nEnd.XY\n',
  },
  {
    text: '---\ntitle: Front\n---\n\nBody\n\nLast\n',
    start: '---\ntitle: Front\n---\n\nXYBody\n\nLast\n',
    middle: '---\ntitle: Front\n---\n\nBody\n\nLastXY\n',
    end: '---\ntitle: Front\n---\n\nBody\n\nLastXY\n',
  },
];

describe('a text that starts with a byte-order mark', () => {
  test('every save is the loaded text with exactly the edit, the mark kept in front (mark × line ends × place × reading)', async () => {
    const failures = [];
    for (const how of Object.keys(READS)) {
      for (const note of NOTES) {
        for (const lineEnd of ['\n', '\r\n']) {
          for (const mark of ['', MARK, MARK + MARK]) {
            const input = mark + note.text.replaceAll('\n', lineEnd);
            await read(input, how);
            if (currentMarkdown() !== input) failures.push({ how, input, unedited: currentMarkdown() });
            for (const place of Object.keys(PLACES)) {
              await read(input, how);
              await typeAt(place, 'XY');
              const expected = mark + note[place].replaceAll('\n', lineEnd);
              const saved = currentMarkdown();
              if (saved !== expected) failures.push({ how, place, input, expected, saved });
            }
          }
        }
      }
    }
    assert.deepEqual(failures, []);
    assert.ok(partedReads.count > 0, 'some texts were read in two parts');
  });

  test('an edit saved and edited again still lands in its place', async () => {
    const input = `${MARK}# Title\r\n\r\nFirst paragraph.\r\n\r\nLast line\r\n`;
    await read(input, 'whole');
    await typeAt('end', 'X');
    markSaved(currentMarkdown());
    await typeAt('start', 'Y');
    assert.equal(currentMarkdown(), `${MARK}# YTitle\r\n\r\nFirst paragraph.\r\n\r\nLast lineX\r\n`);
  });

  test('on Markdown nobody here wrote, with the mark the save is the save without it, behind the mark', async () => {
    // The editor writes a changed block in its own style, so the edited text
    // is compared with the same edit made on the text without the mark.
    // A few README files of the installed packages, from 3 to 40 KiB (the
    // longer ones are read in pieces).
    const files = packageMarkdown({ names: /^readme\.md$/i, minBytes: 3 * 1024, maxBytes: 40 * 1024 }).slice(0, 4);
    assert.ok(files.length >= 4, 'there are Markdown files to read');
    const failures = [];
    for (const file of files) {
      const own = file.text.replace(/^\uFEFF+/, '');
      for (const lineEnd of ['\n', '\r\n']) {
        const text = lineEnd === '\n' ? own.replace(/\r\n/g, '\n') : own.replace(/\r?\n/g, '\r\n');
        for (const place of Object.keys(PLACES)) {
          await read(text, 'whole');
          await typeAt(place, 'XY');
          const plain = currentMarkdown();
          await read(MARK + text, 'whole');
          if (currentMarkdown() !== MARK + text) failures.push({ file: file.name, lineEnd, unedited: true });
          await typeAt(place, 'XY');
          if (currentMarkdown() !== MARK + plain) failures.push({ file: file.name, lineEnd, place });
        }
      }
    }
    assert.deepEqual(failures, []);
  });
});

describe('splitting the mark off', () => {
  test('takes the leading marks alone, and mark + text is what was given', () => {
    const table = [
      ['', ''],
      ['# T\n', ''],
      [`${MARK}# T\n`, MARK],
      [`${MARK}${MARK}x`, MARK + MARK],
      [`a${MARK}b`, ''],
      [MARK, MARK],
    ];
    for (const [given, mark] of table) {
      const split = splitByteOrderMark(given);
      assert.equal(split.mark, mark, JSON.stringify(given));
      assert.equal(split.mark + split.text, given);
    }
  });
});
