// Runs the real editor over every CommonMark example and a set of realistic
// notes: what it would save unedited must be the input byte for byte, and
// after one word is appended to the first paragraph, everything outside the
// top-level block holding that paragraph must be untouched, in the bytes and
// in the rendering. The stock editor's own Markdown is measured alongside.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { readdir, readFile } from 'node:fs/promises';
import { join } from 'node:path';

import { openCorpusPage } from './lib/corpus-page.js';
import { repoRoot } from './lib/desktop.js';

const requireFromUi = createRequire(join(repoRoot, 'ui', 'package.json'));
const MarkdownIt = requireFromUi('markdown-it');
// Raw HTML on, as CommonMark has it.
const md = new MarkdownIt({ html: true });

async function corpus() {
  const examples = requireFromUi('commonmark-spec').tests.map((example) => ({
    name: `example ${example.number} (${example.section})`,
    text: example.markdown.replace(/→/g, '\t'),
  }));
  const notesDir = join(repoRoot, 'tests', 'e2e', 'fixtures', 'notes');
  const notes = [];
  for (const file of (await readdir(notesDir)).sort()) {
    notes.push({ name: `note ${file}`, text: await readFile(join(notesDir, file), 'utf8'), note: true });
  }
  return [...examples, ...notes];
}

// The top-level blocks of a text as markdown-it reads them: their line ranges
// and their rendering.
function topBlocks(text) {
  const env = {};
  const tokens = md.parse(text, env);
  const blocks = [];
  let group = null;
  for (const token of tokens) {
    if (!group) group = { map: token.map, tokens: [] };
    group.tokens.push(token);
    if (token.level === 0 && token.nesting <= 0) {
      blocks.push({ map: group.map, html: md.renderer.render(group.tokens, md.options, env) });
      group = null;
    }
  }
  return blocks;
}

function lineOf(text, offset) {
  let line = 0;
  for (let i = 0; i < offset; i += 1) if (text.charCodeAt(i) === 10) line += 1;
  return line;
}

// Whether `edited` differs from `input` only inside one top-level block of
// the input that now holds `word`, and renders differently only there.
function editConfinedToOneBlock(input, edited, word) {
  if (!edited.includes(word) || edited.indexOf(word) !== edited.lastIndexOf(word)) return false;
  let start = 0;
  while (start < input.length && input[start] === edited[start]) start += 1;
  let end = 0;
  while (
    end < input.length - start &&
    end < edited.length - start &&
    input[input.length - 1 - end] === edited[edited.length - 1 - end]
  ) {
    end += 1;
  }
  // An insertion belongs to the block that ends where it is made.
  const inserted = start === input.length - end;
  const firstLine = lineOf(input, inserted ? Math.max(0, start - 1) : start);
  const lastLine = inserted ? firstLine : lineOf(input, input.length - end - 1);
  const before = topBlocks(input);
  const after = topBlocks(edited);
  if (before.length !== after.length) return false;
  const touched = before.findIndex((block) => block.map[0] <= firstLine && lastLine < block.map[1]);
  if (touched < 0) return false;
  return before.every((block, i) => i === touched || block.html === after[i].html);
}

const sameRendering = (a, b) => md.render(a) === md.render(b);
const percent = (count, total) => `${((100 * count) / total).toFixed(1)} %`;

let page;
before(async () => {
  page = await openCorpusPage();
});
after(async () => {
  await page?.stop();
});

test('the editor saves what it loaded, and an edit stays in its block', async () => {
  const cases = await corpus();
  const results = [];
  for (let i = 0; i < cases.length; i += 40) {
    const batch = cases.slice(i, i + 40);
    const answer = await page.session.executeAsync(
      'return await window.editorCorpus.run(args[0])',
      batch.map((c) => c.text),
    );
    assert.equal(answer.error, undefined, answer.error);
    results.push(...answer.value);
  }
  const { appended } = await page.session.execute('return { appended: window.editorCorpus.appended }');

  const failures = { errors: [], unedited: [], edited: [] };
  const tally = () => ({ total: 0, stockSame: 0, stockRendered: 0, same: 0, rendered: 0, editable: 0, confined: 0 });
  const counts = { all: tally(), examples: tally(), notes: tally() };
  cases.forEach((c, i) => {
    const result = results[i];
    if (result.error) {
      failures.errors.push(`${c.name}: ${result.error}`);
      return;
    }
    const groups = [counts.all, c.note ? counts.notes : counts.examples];
    const count = (key) => groups.forEach((group) => (group[key] += 1));
    count('total');
    if (result.stock === c.text) count('stockSame');
    if (sameRendering(result.stock, c.text)) count('stockRendered');
    if (result.saved === c.text) count('same');
    else failures.unedited.push(`${c.name}: ${JSON.stringify(c.text)} saved as ${JSON.stringify(result.saved)}`);
    if (sameRendering(result.saved, c.text)) count('rendered');
    if (result.edited !== null) {
      count('editable');
      if (editConfinedToOneBlock(c.text, result.edited, appended.trim())) count('confined');
      else failures.edited.push(`${c.name}: ${JSON.stringify(c.text)} edited as ${JSON.stringify(result.edited)}`);
    }
  });

  for (const [name, group] of Object.entries(counts)) {
    console.log(
      [
        `${name}: ${group.total} cases, ${group.editable} with a paragraph to edit`,
        `  stock editor, unedited: byte-identical ${percent(group.stockSame, group.total)}, same rendering ${percent(group.stockRendered, group.total)}`,
        `  penrill, unedited: byte-identical ${percent(group.same, group.total)}, same rendering ${percent(group.rendered, group.total)}`,
        `  penrill, one word appended: change confined to its block ${percent(group.confined, group.editable)}`,
      ].join('\n'),
    );
  }
  assert.deepEqual(failures.errors, []);
  assert.deepEqual(failures.unedited, [], 'every unedited text is saved byte for byte');
  assert.ok(
    counts.all.confined >= 0.99 * counts.all.editable,
    `an edit stays in its block in at least 99 % of the cases:\n${failures.edited.join('\n')}`,
  );
});
