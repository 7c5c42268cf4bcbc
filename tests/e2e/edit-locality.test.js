// In the real program, a word typed into a paragraph changes only the bytes
// of that word: reference links, a bare address, a two-space hard break, a
// list that follows its paragraph with no blank line and the ATX heading
// after a paragraph (in a document whose first heading is setext) are saved
// as written, save after save.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { launchPenrill } from './lib/app.js';
import { Keys } from './lib/webdriver.js';
import { EDITOR, caretAtEndOf, editorReady, typeKeys, waitForTitle } from './lib/page.js';

const NOTE = `Reading list
============

The [JSON][json-org] format is read by [install Python] and by [Ninja][]

Fonts live at (http://example.org/fonts/) for now

First line with a break  
second line after it

We follow these standards:
- plain text
- tabs for indentation

Before the heading
## Installation

Run the installer.

[json-org]: http://json.org/
[install python]: https://www.python.org/
[ninja]: https://ninja-build.org/
`;

// Each paragraph typed into: the start of its text, and the text its source
// ends with (where the word goes).
const PARAGRAPHS = [
  ['The JSON format', '[Ninja][]'],
  ['Fonts live at', 'for now'],
  ['First line with a break', 'second line after it'],
  ['We follow these standards', 'standards:'],
  ['Before the heading', 'Before the heading'],
];

const WORD = ' Lovely';

let dir;
before(async () => {
  dir = await mkdtemp(join(tmpdir(), 'penrill-locality-'));
});
after(async () => {
  await rm(dir, { recursive: true, force: true });
});

test('each save differs from the one before by exactly the typed word', async () => {
  const path = join(dir, 'reading.md');
  await writeFile(path, NOTE);
  const app = await launchPenrill({ args: [path], ready: editorReady });
  try {
    await waitForTitle(app, 'reading.md — penrill');
    let previous = NOTE;
    for (const [start, end] of PARAGRAPHS) {
      assert.equal(await caretAtEndOf(app.session, start), true, start);
      await typeKeys(app.session, WORD);
      await waitForTitle(app, '● reading.md — penrill');
      await app.session.keys([Keys.CONTROL], 's');
      await waitForTitle(app, 'reading.md — penrill');
      const saved = await readFile(path, 'utf8');
      const at = previous.indexOf(end) + end.length;
      assert.equal(saved, previous.slice(0, at) + WORD + previous.slice(at), `typed after "${start}"`);
      previous = saved;
    }
  } finally {
    await app.stop();
  }
});
