// Find and replace in the real program: Ctrl+F, the count as the user types,
// Enter to the next match, Escape back to the editor with the match
// selected; Ctrl+H and replace all, undone with Ctrl+Z; the bar leaves the
// close guard and the unsaved-changes question alone.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import { launchPenrill } from './lib/app.js';
import { requestClose } from './lib/desktop.js';
import { Keys } from './lib/webdriver.js';
import { EDITOR, choose, editorReady, modalChoices, typeKeys, waitForChoices } from './lib/page.js';

const TEXT = [
  '# Fish',
  '',
  'One fish, two **fish**.',
  '',
  '* red fish',
  '* blue fish',
  '',
  '```',
  'fish = 1',
  '```',
  '',
].join('\n');

// WebDriver's codes for the keys.
const ENTER = '\uE007';
const ESCAPE = '\uE00C';
const F3 = '\uE033';

const count = "return document.querySelector('#find-bar .find-count').textContent";
const selected = 'return getSelection().toString()';
const focusIn = (selector) => `return !!document.activeElement?.closest('${selector}')`;

let dir;
before(async () => {
  dir = await mkdtemp(join(tmpdir(), 'penrill-find-'));
});
after(async () => {
  await rm(dir, { recursive: true, force: true });
});

async function launchWith(name) {
  const path = join(dir, name);
  await writeFile(path, TEXT);
  const app = await launchPenrill({ args: [path], ready: editorReady });
  await app.session.waitFor(`return document.querySelector('${EDITOR}')?.innerText.includes('blue fish')`);
  return { app, path };
}

// Whether the file at `path` comes to hold `text` within a few seconds.
async function fileBecomes(path, text) {
  for (let tries = 0; tries < 50; tries += 1) {
    if ((await readFile(path, 'utf8')) === text) return true;
    await sleep(100);
  }
  return (await readFile(path, 'utf8')) === text;
}

// Waits for the count to read `text` (a string, or a pattern) and gives it.
async function waitForCount(session, text) {
  const pattern = typeof text === 'string' ? `^${text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$` : text.source;
  try {
    return await session.waitFor(
      `const shown = document.querySelector('#find-bar .find-count')?.textContent; return new RegExp(arguments[0]).test(shown) && shown`,
      { args: [pattern] },
    );
  } catch (error) {
    const shown = await session.execute(
      `const bar = document.getElementById('find-bar');
       return bar && { count: bar.querySelector('.find-count').textContent, field: bar.querySelector('.find-field').value, hidden: bar.hidden,
         current: [...document.querySelectorAll('${EDITOR} .penrill-find-current')].map((one) => one.parentElement.textContent) }`,
    );
    throw new Error(`the count is not "${text}": ${JSON.stringify(shown)}`, { cause: error });
  }
}

// The number of the current match, as the count shows it ("3 of 6").
const numberIn = (shown) => Number(shown.split(' ')[0]);
// The match after the `k`th of six (the first after the last).
const following = (k) => (k % 6) + 1;

describe('find and replace', () => {
  test('Ctrl+F, typing, Enter, Ctrl+F again, Escape', async () => {
    const { app } = await launchWith('find.md');
    try {
      const { session } = app;
      await (await session.find(`${EDITOR} h1`)).click();
      await session.keys([Keys.CONTROL], 'f');
      await session.waitFor(`return !document.getElementById('find-bar').hidden`);
      assert.equal(await session.execute(focusIn('#find-bar .find-field')), true);
      await typeKeys(session, 'fish');
      // The heading, the paragraph's two, the two items and the code block;
      // the first from the caret on is current.
      const first = numberIn(await waitForCount(session, /^[1-6] of 6$/));
      assert.equal(await session.execute(`return document.querySelectorAll('${EDITOR} .penrill-find-match').length >= 5`), true);
      await session.keys([], ENTER);
      await waitForCount(session, `${following(first)} of 6`);
      await session.keys([Keys.SHIFT], ENTER);
      await waitForCount(session, `${first} of 6`);
      await session.keys([], F3);
      await waitForCount(session, `${following(first)} of 6`);

      // Ctrl+F with the focus in the editor goes back to the field.
      await session.execute(`document.querySelector('${EDITOR}').focus()`);
      await session.keys([Keys.CONTROL], 'f');
      assert.equal(await session.execute(focusIn('#find-bar .find-field')), true);
      assert.equal(await session.execute(count), `${following(first)} of 6`);

      await session.keys([], ESCAPE);
      await session.waitFor(`return document.getElementById('find-bar').hidden`);
      assert.equal(await session.execute(focusIn(EDITOR)), true);
      assert.equal((await session.execute(selected)).toLowerCase(), 'fish');
      assert.equal(await session.execute(`return document.querySelectorAll('${EDITOR} .penrill-find-match').length`), 0);
    } finally {
      await app.stop();
    }
  });

  test('Ctrl+H replace all, then Ctrl+Z; the file saved after both is as it was', async () => {
    const { app, path } = await launchWith('replace.md');
    try {
      const { session } = app;
      await (await session.find(`${EDITOR} h1`)).click();
      await session.keys([Keys.CONTROL], 'h');
      await session.waitFor(`return !document.querySelector('#find-bar .find-replace-row').hidden`);
      await typeKeys(session, 'fish');
      await waitForCount(session, /^[1-6] of 6$/);
      await (await session.find('#find-bar .replace-field')).click();
      await typeKeys(session, 'cod');
      await (await session.find('#find-bar .replace-all')).click();
      await waitForCount(session, 'Replaced 6');
      assert.equal(await session.execute(`return /fish/i.test(document.querySelector('${EDITOR}').innerText)`), false);
      await session.keys([Keys.CONTROL], 's');
      assert.equal(await fileBecomes(path, TEXT.replaceAll('fish', 'cod').replace('# Fish', '# cod')), true);

      await session.execute(`document.querySelector('${EDITOR}').focus()`);
      await session.keys([Keys.CONTROL], 'z');
      await session.waitFor(`return document.querySelector('${EDITOR}').innerText.includes('blue fish')`);
      await session.keys([Keys.CONTROL], 's');
      assert.equal(await fileBecomes(path, TEXT), true, 'one undo step restores every match');
    } finally {
      await app.stop();
    }
  });

  test('the bar open makes nothing unsaved, and leaves the unsaved-changes question its keys', async () => {
    let { app } = await launchWith('guard.md');
    try {
      const { session } = app;
      await (await session.find(`${EDITOR} h1`)).click();
      await session.keys([Keys.CONTROL], 'f');
      await typeKeys(session, 'fish');
      await waitForCount(session, /^[1-6] of 6$/);
      // Nothing was changed: the window closes without a question.
      await requestClose(app.windowId);
      assert.notEqual(await app.exitStatus(10000), null, 'the window closed at once');
    } finally {
      await app.stop();
    }

    ({ app } = await launchWith('guard2.md'));
    try {
      const { session } = app;
      await (await session.find(`${EDITOR} h1`)).click();
      await session.keys([], 'X');
      await session.keys([Keys.CONTROL], 'h');
      await typeKeys(session, 'fish');
      const shown = await waitForCount(session, /^[1-6] of 6$/);
      await requestClose(app.windowId);
      await waitForChoices(session, ['save', 'discard', 'cancel']);
      // The focus stayed in the find field: its keys do nothing meanwhile.
      await session.keys([], ENTER);
      await session.keys([], ESCAPE);
      await session.keys([Keys.CONTROL], 'f');
      assert.deepEqual(await modalChoices(session), ['save', 'discard', 'cancel']);
      assert.equal(await session.execute(count), shown);
      assert.equal(await session.execute(`return document.getElementById('find-bar').hidden`), false);
      await choose(session, 'discard', { closes: true });
      assert.notEqual(await app.exitStatus(10000), null);
    } finally {
      await app.stop();
    }
  });
});
