// The desktop's recent files in the real program: a file it opens lands in
// the recent list under the test's private data folder, and the next start
// offers it in the main menu's "Open Recent" and, starting without a file,
// in the empty editor's place until the user types.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

import { launchPenrill } from './lib/app.js';
import { choose, editorReady, editorText, typeInEditor, waitForTitle, waitUntil } from './lib/page.js';

let root;
let dir;
let data;
before(async () => {
  root = await mkdtemp(join(tmpdir(), 'penrill-recent-'));
  dir = join(root, 'docs');
  data = join(root, 'data');
  await mkdir(dir);
  await mkdir(data);
  await writeFile(join(dir, 'journal.md'), '# Journal\n\nMonday was long.\n');
});
after(async () => {
  await rm(root, { recursive: true, force: true });
});

const recentList = () => readFile(join(data, 'recently-used.xbel'), 'utf8').catch(() => '');

const START_LINKS = `return [...document.querySelectorAll('#recent-start .recent-link')].map((b) => [b.textContent, b.title])`;

const RECENT_ENTRIES = `return [...document.querySelectorAll('#main-menu [role=group][aria-label="Open Recent"] button')]
  .map((b) => [b.textContent, b.title])`;

describe('recent files', () => {
  test('an opened file is in the desktop list, and after a restart on the empty start and in Open Recent', async () => {
    const path = join(dir, 'journal.md');
    const env = { XDG_DATA_HOME: data };
    const first = await launchPenrill({ args: ['journal.md'], cwd: dir, ready: editorReady, env });
    try {
      await waitForTitle(first, 'journal.md — penrill');
      await waitUntil(async () => (await recentList()).includes(pathToFileURL(path).href), 'the list names the file');
      const xbel = await recentList();
      assert.match(xbel, /name="penrill" exec="&apos;penrill %u&apos;"/);
      assert.match(xbel, /text\/markdown/);
    } finally {
      await first.stop();
    }

    const second = await launchPenrill({ ready: editorReady, env });
    try {
      const { session } = second;
      // The menu is filled once the page's start has read the list.
      await waitUntil(
        async () => (await session.execute(RECENT_ENTRIES)).some(([, title]) => title !== ''),
        'Open Recent is filled',
      );
      assert.deepEqual(await session.execute(RECENT_ENTRIES), [['journal.md', path]]);
      assert.deepEqual(await session.execute(START_LINKS), [['journal.md', path]]);
      await typeInEditor(session, 'Draft');
      await waitUntil(async () => (await session.execute(START_LINKS)).length === 0, 'typing puts the list away');
      await (await session.find('#btn-menu')).click();
      await (await session.find('#main-menu button[title$="journal.md"]')).click();
      await choose(session, 'discard');
      await waitForTitle(second, 'journal.md — penrill');
      assert.match(await editorText(session), /Monday was long\./);
      assert.equal(await session.execute("return document.getElementById('main-menu').hidden"), true);
    } finally {
      await second.stop();
    }
  });
});
