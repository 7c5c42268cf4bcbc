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
    const app = await launchPenrill({ args: [join(dir, 'count.md')], ready: editorReady, env: { XDG_CONFIG_HOME: join(dir, 'config') } });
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

      // Hidden from the main menu, it stays hidden after a restart, and
      // shows the counts again once switched back on.
      await (await session.find('#btn-menu')).click();
      await session.execute(
        `[...document.querySelectorAll('#main-menu [role=menuitemcheckbox]')].find((b) => b.textContent === 'Word count and reading time').click()`,
      );
      await session.waitFor("return document.getElementById('status-bar').hidden");
    } finally {
      await app.stop();
    }
    const again = await launchPenrill({ args: [join(dir, 'count.md')], ready: editorReady, env: { XDG_CONFIG_HOME: join(dir, 'config') } });
    try {
      const { session } = again;
      await session.waitFor("return document.getElementById('status-bar').hidden");
      await (await session.find('#btn-menu')).click();
      await session.execute(
        `[...document.querySelectorAll('#main-menu [role=menuitemcheckbox]')].find((b) => b.textContent === 'Word count and reading time').click()`,
      );
      await waitForStatus(session, '18 words · 83 characters · 1 min');
      assert.equal(await session.execute("return document.getElementById('status-bar').hidden"), false);
    } finally {
      await again.stop();
    }
  });
});
