// Long documents in the real program: the pieces after the first screen are
// parsed in the page's worker; blocks read after the first screen are drawn
// as placeholders (or light views), and the ones the user scrolls to get the
// editor's real views, whose checkboxes and table handles work. Scrolling,
// keys, typing and saving reach the far blocks.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { launchPenrill } from './lib/app.js';
import { EDITOR, editorReady, windowTitle } from './lib/page.js';
import { launchAgain } from './lib/instances.js';
import { Element, Keys } from './lib/webdriver.js';

const END = '\uE010';

// The file's text once it reads `expected` (a save is written after the
// keys that ask for it), or as it last read after 20 s.
async function savedText(path, expected) {
  const deadline = Date.now() + 20000;
  let saved = '';
  while (Date.now() < deadline) {
    saved = await readFile(path, 'utf8');
    if (saved === expected) break;
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
  return saved;
}

function listsAndTables(parts) {
  const out = ['# Lists and tables\n'];
  for (let i = 0; i < parts; i += 1) {
    out.push(`\n## Part ${i}\n\n- bullet ${i}\n  - nested ${i}\n- [ ] task ${i}\n\n1. first ${i}\n2. second ${i}\n`);
    out.push(`\n| name | value |\n|------|------:|\n| row ${i} | ${i} |\n`);
  }
  return out.join('');
}

// Light views and placeholders inside the editor's visible part, and
// whether any are left.
const lightInView = `
  const editor = document.getElementById('editor');
  const box = editor.getBoundingClientRect();
  const lights = [...editor.querySelectorAll('[data-penrill-light], [data-penrill-placeholder]')];
  const seen = lights.filter((el) => {
    const r = el.getBoundingClientRect();
    return r.bottom > box.top && r.top < box.bottom;
  });
  return {
    inView: seen.length,
    total: lights.length,
    items: editor.querySelectorAll('.milkdown-list-item-block').length,
    height: editor.clientHeight,
    scrollHeight: editor.scrollHeight,
  };`;

let dir;
before(async () => {
  dir = await mkdtemp(join(tmpdir(), 'penrill-large-'));
});
after(async () => {
  await rm(dir, { recursive: true, force: true });
});

test('blocks scrolled to get their real views, and a task ticked there is saved', async () => {
  const path = join(dir, 'lists.md');
  const text = listsAndTables(300);
  await writeFile(path, text);
  const app = await launchPenrill({ args: [path], ready: editorReady });
  try {
    const { session } = app;
    // Any earlier load in the page sets the same mark: wait for the
    // document's last block (a table, drawn or not) as well.
    await session.waitFor(
      `return performance.getEntriesByName('penrill:document-loaded').length > 0 &&
        document.querySelector('${EDITOR}').childElementCount > 1200 &&
        [...document.querySelector('${EDITOR}').children].slice(-2).some((el) => el.matches('.milkdown-table-block'))`,
      { timeout: 180000, interval: 250 },
    );
    const parsed = await session.execute(`return {
      offPage: performance.getEntriesByName('penrill:piece-parsed-off-page').length,
      onPage: performance.getEntriesByName('penrill:piece-parsed-on-page').length,
    };`);
    assert.ok(parsed.offPage > 0, `the pieces were parsed in the worker: ${JSON.stringify(parsed)}`);
    assert.equal(parsed.onPage, 0, 'no piece was parsed on the page');

    const atStart = await session.execute(lightInView);
    assert.equal(atStart.inView, 0, 'nothing light in view at the start');
    assert.ok(atStart.total > 100, `blocks further down are not drawn yet: ${JSON.stringify(atStart)}`);

    // Scroll to the end: what comes into view gets its real view.
    await session.execute("const e = document.getElementById('editor'); e.scrollTop = e.scrollHeight;");
    await session.waitFor(`const r = (() => { ${lightInView} })(); return r.inView === 0 && r.total > 0;`, {
      timeout: 30000,
    });
    const last = await session.execute(`
      const items = [...document.querySelectorAll('${EDITOR} .milkdown-list-item-block')];
      const task = items.filter((el) => el.textContent.includes('task 299')).at(-1);
      const table = [...document.querySelectorAll('${EDITOR} .milkdown-table-block')].at(-1);
      return {
        taskReal: !!task && !task.hasAttribute('data-penrill-light'),
        tableReal: !!table && !table.hasAttribute('data-penrill-light') && !!table.querySelector('.cell-handle'),
      };`);
    assert.deepEqual(last, { taskReal: true, tableReal: true });

    // The real checkbox ticks the task; the save writes only that change.
    const label = await session.execute(`
      const items = [...document.querySelectorAll('${EDITOR} .milkdown-list-item-block')];
      const task = items.filter((el) => el.textContent.includes('task 299')).at(-1);
      const label = task.querySelector('.label-wrapper');
      label.scrollIntoView({ block: 'center' });
      return label;`);
    assert.ok(label, 'the task has its checkbox');
    await new Element(session, Object.values(label)[0]).click();
    await session.waitFor(`return !!document.querySelector('${EDITOR} .label.checked')`, { timeout: 10000 });
    await session.keys([Keys.CONTROL], 's');
    const expected = text.replace('- [ ] task 299\n', '- [x] task 299\n');
    assert.equal(await savedText(path, expected), expected);
  } finally {
    await app.stop();
  }
});

// The top-level block at the top of the editor's visible part: its index
// among the editor's elements, its top on the screen, and whether it is a
// placeholder.
const FIRST_IN_VIEW = `
  const editor = document.getElementById('editor');
  const top = editor.getBoundingClientRect().top;
  const blocks = [...document.querySelector('${EDITOR}').children];
  const index = blocks.findIndex((el) => el.getBoundingClientRect().bottom > top + 1);
  const block = blocks[index];
  return { index, top: block.getBoundingClientRect().top, placeholder: block.hasAttribute('data-penrill-placeholder'),
    text: block.textContent };`;

test('far blocks are placeholders: scrolling holds the block in view, Ctrl+Shift+End reaches the end, edits at both ends are saved', async () => {
  const parts = [];
  for (let i = 0; i < 600; i += 1) {
    parts.push(`## Note ${i}\n\nThe note number ${i} holds a sentence or two of text, long enough to wrap on a narrow window now and then.\n`);
    parts.push(`- point ${i}\n- another point ${i}\n`);
  }
  parts.push('The very last line.\n');
  const text = parts.join('\n');
  const path = join(dir, 'notes.md');
  await writeFile(path, text);
  const app = await launchPenrill({ args: [path], ready: editorReady });
  try {
    const { session } = app;
    await session.waitFor(
      `return performance.getEntriesByName('penrill:document-loaded').length > 0 &&
        document.querySelector('${EDITOR}').childElementCount >= 1800`,
      { timeout: 180000, interval: 250 },
    );
    const count = await session.execute(`return document.querySelectorAll('${EDITOR} > [data-penrill-placeholder]').length`);
    assert.ok(count > 1000, `far blocks are placeholders: ${count}`);

    // Jump into the middle: the placeholder at the top is drawn where it
    // was, and so are the blocks above it, without moving it.
    const before = await session.execute(`
      const e = document.getElementById('editor');
      e.scrollTop = e.scrollHeight / 2;
      return (() => { ${FIRST_IN_VIEW} })();`);
    assert.ok(before.placeholder, 'the middle of the document is not drawn yet');
    await session.waitFor(`const r = (() => { ${lightInView} })(); return r.inView === 0;`, { timeout: 30000 });
    await new Promise((resolve) => setTimeout(resolve, 500));
    const drawn = await session.execute(FIRST_IN_VIEW);
    assert.equal(drawn.index, before.index, 'the same block is at the top');
    assert.ok(!drawn.placeholder, 'and drawn');
    assert.ok(Math.abs(drawn.top - before.top) <= 1, `it did not move: ${before.top} → ${drawn.top}`);
    const above = await session.execute(`
      const blocks = [...document.querySelector('${EDITOR}').children];
      return blocks.slice(Math.max(0, arguments[0] - 10), arguments[0]).filter((el) => el.hasAttribute('data-penrill-placeholder')).length;`, before.index);
    assert.equal(above, 0, 'the blocks just above are drawn too');

    // From the first paragraph, Ctrl+Shift+End selects to the end of the
    // last block, though the blocks between are not drawn.
    await session.execute("document.getElementById('editor').scrollTop = 0;");
    await (await session.find(`${EDITOR} p`)).click();
    await session.keys([Keys.CONTROL, Keys.SHIFT], END);
    const focus = await session.execute(`
      const selection = getSelection();
      const element = (node) => (node.nodeType === 1 ? node : node.parentElement);
      return { focus: element(selection.focusNode).closest('${EDITOR} > *').textContent,
        anchor: element(selection.anchorNode).closest('${EDITOR} > *').textContent };`);
    assert.equal(focus.focus, 'The very last line.', 'the selection reaches the last block');
    assert.match(focus.anchor, /^Note 0$|^The note number 0 /);
    const placeholdersLeft = await session.execute(`return document.querySelectorAll('${EDITOR} > [data-penrill-placeholder]').length`);
    assert.ok(placeholdersLeft > 500, `selecting did not draw the whole document: ${placeholdersLeft}`);

    // Type at the end (the selection collapsed there), then at the start.
    await session.keys([], END);
    await session.keys([], '!');
    await session.keys([Keys.CONTROL], '\uE011');
    await session.keys([], 'Q');
    await session.keys([Keys.CONTROL], 's');
    const expected = text
      .replace('## Note 0\n', '## QNote 0\n')
      .replace('The very last line.\n', 'The very last line.!\n');
    assert.equal(await savedText(path, expected), expected);
  } finally {
    await app.stop();
  }
});

// The editor is made with only what its window's first screen holds; when
// the first screen is marked as shown, that text reaches the bottom of the
// editor's visible part. Prose set solid (long paragraphs, no markup) is
// what shows the most text in a screen.
function words(count, seed) {
  const pool = 'the a of to and in that it is was for on are as with they be at one have this from by'.split(' ');
  const out = [];
  for (let i = 0; i < count; i += 1) out.push(pool[(i * 7 + seed * 13 + ((i * i) % 11)) % pool.length]);
  return out.join(' ');
}

test('the first screen of a long document is filled when it is marked as shown', async () => {
  const documents = {
    'prose.md': Array.from({ length: 60 }, (_, i) => `${words(400, i)}.\n`).join('\n'),
    'notes.md': Array.from(
      { length: 200 },
      (_, i) => `## Part ${i}\n\n${words(40, i)} [a link](https://example.org/${i}) ${words(30, i + 1)}.\n\n- ${words(8, i)}\n- ${words(9, i)}\n`,
    ).join('\n'),
  };
  for (const [name, text] of Object.entries(documents)) await writeFile(join(dir, name), text);
  const app = await launchPenrill({ ready: editorReady });
  try {
    const { session } = app;
    // What the editor shows at the moment the first screen is marked.
    await session.execute(`
      window.__firstScreens = [];
      const mark = performance.mark.bind(performance);
      performance.mark = (name, ...rest) => {
        if (name === 'penrill:first-screen') {
          const host = document.getElementById('editor');
          const blocks = document.querySelector('${EDITOR}').children;
          window.__firstScreens.push({
            hostBottom: host.getBoundingClientRect().bottom,
            textBottom: blocks[blocks.length - 1].getBoundingClientRect().bottom,
            blocks: blocks.length,
            title: document.title,
          });
        }
        return mark(name, ...rest);
      };`);
    for (const [name, text] of Object.entries(documents)) {
      const count = (await session.execute('return window.__firstScreens.length')) + 1;
      assert.equal((await launchAgain([join(dir, name)])).status, 0);
      await session.waitFor(`return window.__firstScreens.length >= ${count}`, { timeout: 30000 });
      const shown = (await session.execute('return window.__firstScreens'))[count - 1];
      assert.ok(shown.textBottom >= shown.hostBottom, `${name}: the first screen is filled: ${JSON.stringify(shown)}`);
      // Made with less than the whole text: the rest followed in pieces.
      const blocksOfAll = text.split(/\n\n+/).length;
      assert.ok(shown.blocks < blocksOfAll / 2, `${name}: the editor was made with its first screen only: ${shown.blocks} blocks`);
    }
  } finally {
    await app.stop();
  }
});

// A long file named at the start reaches the page in two parts: the first
// screen is shown from the first part, and the rest is asked for only after
// it. What is saved is the whole text. The first screen ends inside a tight
// list, which reading the rest must not make loose: the document is clean.
test('a long start-up file is shown from its first part, the rest asked for after the first screen, and saved whole', async () => {
  const path = join(dir, 'long-start.md');
  const tasks = Array.from({ length: 300 }, (_, i) => `- task ${i}: ${words(6, i)}\n`).join('');
  const text = `# Tasks\n\n${tasks}\n${Array.from({ length: 3000 }, (_, i) => `## Part ${i}\n\n${words(30, i)}.\n`).join('\n')}`;
  assert.ok(text.length > 300 * 1024 && !text.includes(']:'), 'long enough to come in two parts');
  await writeFile(path, text);
  const app = await launchPenrill({
    args: [path],
    ready: `return performance.getEntriesByName('penrill:document-loaded').length > 0`,
  });
  try {
    const { session } = app;
    const order = await session.execute(`return {
      first: performance.getEntriesByName('penrill:first-screen').map((e) => e.startTime),
      rest: performance.getEntriesByName('penrill:load-read-rest').map((e) => e.startTime),
    };`);
    assert.equal(order.first.length, 1, JSON.stringify(order));
    assert.equal(order.rest.length, 1, `the rest was read once: ${JSON.stringify(order)}`);
    assert.ok(order.first[0] <= order.rest[0], `the rest was asked for after the first screen: ${JSON.stringify(order)}`);
    assert.equal(await windowTitle(app), 'long-start.md — penrill');

    await (await session.find(`${EDITOR} h2`)).click();
    await session.keys([Keys.CONTROL], '\uE011');
    await session.keys([], 'Q');
    await session.keys([Keys.CONTROL], 's');
    const expected = text.replace('# Tasks\n', '# QTasks\n');
    assert.equal(await savedText(path, expected), expected);
  } finally {
    await app.stop();
  }
});
