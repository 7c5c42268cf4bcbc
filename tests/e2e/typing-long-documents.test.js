// Typing in a long document in the real program: while the user types, the
// blocks far from the caret rest (are not editable for the moment), and
// whatever else the user does reaches the whole document again: a selection
// extended to its end, a click far down and the typing there, the save.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { launchPenrill } from './lib/app.js';
import { EDITOR } from './lib/page.js';
import { Keys } from './lib/webdriver.js';

const END = '\uE010';
const COUNT = 1500;

// Blocks made non-editable by typing (a placeholder of a far block is so of
// its own).
const resting = `return document.querySelectorAll('${EDITOR} > [contenteditable="false"]:not([data-penrill-placeholder])').length`;

// Scrolls through the document until every block is drawn (blocks far from
// the visible part are placeholders until the user comes near).
async function drawEverything(session) {
  const deadline = Date.now() + 60000;
  for (;;) {
    const left = await session.execute(`
      const left = document.querySelector('${EDITOR} > [data-penrill-placeholder]');
      if (left) left.scrollIntoView();
      return !!left;`);
    if (!left) break;
    assert.ok(Date.now() < deadline, 'every block is drawn as the user scrolls');
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  await session.execute("document.getElementById('editor').scrollTop = 0;");
}

let dir;
before(async () => {
  dir = await mkdtemp(join(tmpdir(), 'penrill-typing-'));
});
after(async () => {
  await rm(dir, { recursive: true, force: true });
});

test('far blocks rest while the user types; selecting, clicking and saving reach the whole document', async () => {
  const lines = [];
  for (let i = 0; i < COUNT; i += 1) lines.push(`Paragraph ${i} holds a few words.`);
  const text = `${lines.join('\n\n')}\n`;
  const path = join(dir, 'long.md');
  await writeFile(path, text);
  const app = await launchPenrill({ args: [path], ready: `return !!document.querySelector('${EDITOR}')` });
  try {
    const { session } = app;
    await session.waitFor(
      `return performance.getEntriesByName('penrill:document-loaded').length > 0 &&
        document.querySelector('${EDITOR}').childElementCount >= ${COUNT}`,
      { timeout: 120000, interval: 250 },
    );
    await drawEverything(session);
    const height = await session.execute(`return document.querySelector('${EDITOR}').scrollHeight`);

    // Typing makes the far blocks rest, and they look the same.
    await (await session.find(`${EDITOR} p`)).click();
    await session.keys([], 'x');
    await session.waitFor(`${resting} > ${COUNT - 300}`, { timeout: 10000 });
    assert.equal(await session.execute(`return document.querySelector('${EDITOR}').scrollHeight`), height);

    // Extending the selection to the end wakes them all first.
    await session.keys([Keys.CONTROL, Keys.SHIFT], END);
    assert.equal(await session.execute(resting), 0);
    const focus = await session.execute(`
      const node = getSelection().focusNode;
      const element = node.nodeType === 1 ? node : node.parentElement;
      return element.closest('${EDITOR} > *').textContent;`);
    assert.match(focus, new RegExp(`^Paragraph ${COUNT - 1} `), 'the selection reaches the last block');

    // Type again at the start, then click into the last block and type there.
    await (await session.find(`${EDITOR} p`)).click();
    await session.keys([], 'x');
    await session.waitFor(`${resting} > ${COUNT - 300}`, { timeout: 10000 });
    const last = await session.find(`${EDITOR} > p:last-of-type`);
    await last.click();
    await session.keys([], 'z');
    await session.waitFor(
      `return document.querySelector('${EDITOR} > p:last-of-type').textContent.includes('z')`,
      { timeout: 10000 },
    );

    await session.keys([Keys.CONTROL], 's');
    const deadline = Date.now() + 20000;
    let saved = '';
    while (Date.now() < deadline) {
      saved = await readFile(path, 'utf8');
      if (saved !== text) break;
      await new Promise((resolve) => setTimeout(resolve, 200));
    }
    const savedLines = saved.split('\n\n');
    assert.equal(savedLines.length, COUNT);
    assert.equal(savedLines[0].replaceAll('x', ''), lines[0], 'the first block holds what was typed there');
    assert.equal(savedLines[0].length, lines[0].length + 2);
    assert.equal(savedLines.at(-1).replace('z', ''), `${lines.at(-1)}\n`, 'the last block holds what was typed there');
    assert.deepEqual(savedLines.slice(1, -1), lines.slice(1, -1), 'every other block is as it was');
  } finally {
    await app.stop();
  }
});
