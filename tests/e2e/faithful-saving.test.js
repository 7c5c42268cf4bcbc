// Saving writes back what the user did not touch: in the real program, an
// unedited note saves byte for byte, one typed word changes one line (also in
// a file that starts with a byte-order mark, which stays), and a save pressed
// while another document loads never writes that document's text over the
// file still named in the title.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import { launchPenrill } from './lib/app.js';
import { Keys } from './lib/webdriver.js';
import { answerFileDialog } from './lib/desktop.js';
import { EDITOR, caretAtEndOf, editorReady, typeKeys, waitForTitle, windowTitle } from './lib/page.js';

const END = '\uE010';

const NOTE = `---
title: Trip notes
tags: [travel, summer]
---

# Trip notes

We left early and reached the coast by noon.

![Harbour at dawn](img/harbour.jpg)

The [ferry timetable][ferry] was out of date, so we asked at the kiosk.

- pack the tent
- buy stamps

[ferry]: https://example.com/ferry "Ferry times"
`;

// A notes-like document big enough that loading it takes a few seconds.
function largeNote() {
  const parts = ['# Large notes\n'];
  let size = 0;
  for (let i = 0; size < 384 * 1024; i += 1) {
    const part = `\n## Day ${i}\n\nWe walked along the river and talked about section ${i}, the weather and *plans* for the next day.\n`;
    parts.push(part);
    size += part.length;
  }
  return parts.join('');
}

// A short note that starts with a UTF-8 byte-order mark.
const MARKED = '\uFEFF# Title\n\nFirst paragraph.\n\nLast line\n';

let dir;
before(async () => {
  dir = await mkdtemp(join(tmpdir(), 'penrill-faithful-'));
});
after(async () => {
  await rm(dir, { recursive: true, force: true });
});

test('a note saved unedited keeps its bytes; one typed word changes one line, also behind a byte-order mark', async () => {
  const path = join(dir, 'trip.md');
  await writeFile(path, NOTE);
  const app = await launchPenrill({ args: [path], ready: editorReady });
  try {
    await waitForTitle(app, 'trip.md — penrill');
    // Give the editor time to settle and report; the document stays clean.
    await sleep(1500);
    assert.equal(await windowTitle(app), 'trip.md — penrill');
    const frontMatter = await app.session.execute(
      "const d = document.querySelector('#editor details.front-matter'); return d && { open: d.open, text: d.textContent }",
    );
    assert.ok(frontMatter && !frontMatter.open && frontMatter.text.includes('title: Trip notes'));

    await app.session.keys([Keys.CONTROL], 's');
    await sleep(1000);
    assert.equal(await readFile(path, 'utf8'), NOTE);

    assert.equal(await caretAtEndOf(app.session, 'We left early'), true);
    await typeKeys(app.session, ' Lovely.');
    await waitForTitle(app, '● trip.md — penrill');
    await app.session.keys([Keys.CONTROL], 's');
    await waitForTitle(app, 'trip.md — penrill');
    const before = NOTE.split('\n');
    const saved = (await readFile(path, 'utf8')).split('\n');
    assert.equal(saved.length, before.length);
    const changed = before.flatMap((line, i) => (line === saved[i] ? [] : [i]));
    assert.deepEqual(changed, [before.indexOf('We left early and reached the coast by noon.')]);
    assert.equal(saved[changed[0]], 'We left early and reached the coast by noon. Lovely.');

    // A file that starts with a byte-order mark, opened in the same window:
    // typing at its very end changes the last line alone, and the mark stays.
    const marked = join(dir, 'bom.md');
    await writeFile(marked, MARKED);
    await (await app.session.find('#btn-open')).click();
    await answerFileDialog('Open File', marked);
    await waitForTitle(app, 'bom.md — penrill');
    await app.session.execute(`document.querySelector('${EDITOR}').focus()`);
    await app.session.keys([Keys.CONTROL], END);
    await typeKeys(app.session, 'XY');
    await waitForTitle(app, '● bom.md — penrill');
    await app.session.keys([Keys.CONTROL], 's');
    await waitForTitle(app, 'bom.md — penrill');
    assert.equal(await readFile(marked, 'utf8'), MARKED.replace('Last line\n', 'Last lineXY\n'));
  } finally {
    await app.stop();
  }
});

test('a save pressed while a large document loads never writes it over the previous file', async () => {
  const small = join(dir, 'small.md');
  const large = join(dir, 'large.md');
  const smallText = '# Small\n\nA short note.\n';
  const largeText = largeNote();
  await writeFile(small, smallText);
  await writeFile(large, largeText);
  const app = await launchPenrill({ args: [small], ready: editorReady });
  try {
    await waitForTitle(app, 'small.md — penrill');
    await (await app.session.find('#btn-open')).click();
    await answerFileDialog('Open File', large);
    // Press Save again and again while the large document comes in.
    for (let i = 0; i < 5; i += 1) {
      await app.session.keys([Keys.CONTROL], 's');
      await sleep(200);
    }
    await waitForTitle(app, 'large.md — penrill', 180000);
    await sleep(1000);
    assert.equal(await readFile(small, 'utf8'), smallText, 'the previous file keeps its text');
    assert.equal(await readFile(large, 'utf8'), largeText, 'the large file is untouched or written back as it was');
  } finally {
    await app.stop();
  }
});
