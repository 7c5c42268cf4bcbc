import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { launchPenrill } from './lib/app.js';
import { Keys } from './lib/webdriver.js';
import { EDITOR, editorReady } from './lib/page.js';

// Front matter (not counted), German, Chinese, an emoji, inline code, a
// formula and a code block: 2 + 7 + 6 + 3 words, 14 + 36 + 23 + 10 characters.
const FIXTURE = [
  '---',
  'title: Not counted at all',
  '---',
  '',
  '# Counting words',
  '',
  'Ein Donaudampfschiff fährt. 我们在北京吃饭。',
  '',
  'Code `x = 1` and $a + b$ 👍🏽.',
  '',
  '```',
  'let y = 2;',
  '```',
  '',
].join('\n');

const statusText = (session) => session.execute("return document.getElementById('status-bar')?.textContent ?? null");
const waitForStatus = (session, text) =>
  session.waitFor("return document.getElementById('status-bar')?.textContent === arguments[0]", { args: [text] }).catch(
    async () => assert.equal(await statusText(session), text),
  );

let dir;
before(async () => {
  dir = await mkdtemp(join(tmpdir(), 'penrill-status-'));
  await writeFile(join(dir, 'count.md'), FIXTURE);
});
after(async () => {
  await rm(dir, { recursive: true, force: true });
});

describe('status bar', () => {
  test('counts the words of a known document exactly, then its selection and what is typed', async () => {
    const app = await launchPenrill({ args: [join(dir, 'count.md')], ready: editorReady });
    try {
      const { session } = app;
      await waitForStatus(session, '18 words · 83 characters · 1 min');
      const editor = await session.find(EDITOR);
      await editor.click();
      await session.keys([Keys.CONTROL], 'a');
      await waitForStatus(session, '18 of 18 words · 83 of 83 characters');
      // The caret to the document's end, in the code block, and two words typed.
      await session.keys([Keys.CONTROL], '\uE010');
      await editor.type(' two more');
      await waitForStatus(session, '20 words · 92 characters · 1 min');
    } finally {
      await app.stop();
    }
  });
});
