// Code blocks in the real program: their editor (CodeMirror) is loaded once
// the first code block is drawn. A document opening on a code block shows its
// text at once and keeps every key typed into it, before and after CodeMirror
// takes over; a code block typed into a document without one gets CodeMirror
// all the same. Both save as they were written.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { launchPenrill } from './lib/app.js';
import { Keys } from './lib/webdriver.js';
import { EDITOR, typeKeys } from './lib/page.js';

const ENTER = '\uE007';
const BLOCK = `${EDITOR} .milkdown-code-block`;
// CodeMirror in the block, with the language picker and the copy button.
const realBlock = `const block = document.querySelector('${BLOCK}');
  return !!block && !!block.querySelector('.cm-editor .cm-content') && !!block.querySelector('.language-button') && !!block.querySelector('.copy-button');`;
const blockText = `return [...document.querySelectorAll('${BLOCK} .cm-line')].map((line) => line.textContent).join('\\n')`;

let dir;
before(async () => {
  dir = await mkdtemp(join(tmpdir(), 'penrill-code-'));
});
after(async () => {
  await rm(dir, { recursive: true, force: true });
});

async function savedAs(app, path, expected) {
  await app.session.keys([Keys.CONTROL], 's');
  const deadline = Date.now() + 10000;
  let text;
  while (Date.now() < deadline) {
    text = await readFile(path, 'utf8');
    if (text === expected) return;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  assert.equal(text, expected);
}

test('a document opening on a code block shows its text at once and keeps every key typed into it', async () => {
  const path = join(dir, 'opens-on-code.md');
  const text = '```js\nconst answer = 42;\nconsole.log(answer);\n```\n\nAfter the code.\n';
  await writeFile(path, text);
  const app = await launchPenrill({
    args: [path],
    ready: `return !!document.querySelector('${BLOCK}') && document.querySelector('${BLOCK}').textContent.includes('const answer = 42;')`,
  });
  try {
    const { session } = app;
    // The caret goes to the end of the first line as soon as the block can
    // be typed into: its light view, or CodeMirror (CodeMirror's view is not
    // editable for the moment between being made and setting CodeMirror up).
    const placed = await session.waitFor(`
      const block = document.querySelector('${BLOCK}');
      const light = block.getAttribute('contenteditable') !== 'false' ? block.querySelector('pre code') : null;
      const line = block.querySelector('.cm-line') ?? light;
      if (!line) return null;
      const walker = document.createTreeWalker(line, NodeFilter.SHOW_TEXT);
      let node;
      while ((node = walker.nextNode()) && !node.data.includes('const answer = 42;'));
      if (!node) return null;
      (block.querySelector('.cm-content') ?? block.closest('.ProseMirror')).focus();
      const range = document.createRange();
      range.setStart(node, node.data.indexOf(';') + 1);
      range.collapse(true);
      const selection = window.getSelection();
      selection.removeAllRanges();
      selection.addRange(range);
      return light ? 'light' : 'codemirror';`, { interval: 20 });
    await typeKeys(session, ' // early');
    await session.waitFor(realBlock, { timeout: 20000 });
    // The caret stayed where the typing left it.
    await typeKeys(session, ' and late');
    await session.waitFor(`${blockText}.startsWith('const answer = 42; // early and late\\n')`);
    assert.equal(await session.execute(blockText), 'const answer = 42; // early and late\nconsole.log(answer);', `typed into the ${placed} view first`);
    assert.match(await session.execute(`return document.querySelector('${BLOCK} .language-button').textContent`), /js/i);
    // The language's highlighting came with it.
    await session.waitFor(`return document.querySelectorAll('${BLOCK} .cm-line span').length > 0`);

    // Undo and redo inside the block are the editor's.
    await session.keys([Keys.CONTROL], 'z');
    await session.waitFor(`return !(${blockText.slice('return '.length)}).includes('and late')`);
    await session.keys([Keys.CONTROL, Keys.SHIFT], 'z');
    await session.waitFor(`return (${blockText.slice('return '.length)}).includes('// early and late')`);
    await savedAs(app, path, text.replace('const answer = 42;', 'const answer = 42; // early and late'));
  } finally {
    await app.stop();
  }
});

test('a code block typed into a document without one gets its editor', async () => {
  const path = join(dir, 'no-code.md');
  const text = '# Notes\n\nA paragraph.\n';
  await writeFile(path, text);
  const app = await launchPenrill({ args: [path], ready: `return !!document.querySelector('${EDITOR} p')` });
  try {
    const { session } = app;
    assert.equal(await session.execute(`return document.querySelector('${BLOCK}')`), null);
    await session.execute(`
      const paragraph = document.querySelector('${EDITOR} p');
      paragraph.closest('.ProseMirror').focus();
      const range = document.createRange();
      range.selectNodeContents(paragraph);
      range.collapse(false);
      window.getSelection().removeAllRanges();
      window.getSelection().addRange(range);`);
    await typeKeys(session, `${ENTER}\`\`\`python `);
    await typeKeys(session, 'print(1)');
    await session.waitFor(realBlock, { timeout: 20000 });
    await typeKeys(session, ' # done');
    await session.waitFor(`${blockText} === 'print(1) # done'`);
    assert.match(await session.execute(`return document.querySelector('${BLOCK} .language-button').textContent`), /python/i);
    await savedAs(app, path, '# Notes\n\nA paragraph.\n\n```python\nprint(1) # done\n```\n');
  } finally {
    await app.stop();
  }
});
