// Recovery copies in the real program: typing keeps a private copy, a killed
// program's copy is offered at the next start, and Restore, Discard and Save
// each leave the folder as they should.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtemp, readFile, readdir, rm, stat, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import { launchPenrill } from './lib/app.js';
import { Keys } from './lib/webdriver.js';
import { xdotool } from './lib/desktop.js';
import { choose, editorReady, editorText, typeInEditor, waitForTitle } from './lib/page.js';

const ORIGINAL = '# Hello\n\nWorld of notes.\n';

let dir;
let state;
let recoveryDir;
before(async () => {
  dir = await mkdtemp(join(tmpdir(), 'penrill-recovery-'));
  state = join(dir, 'state');
  recoveryDir = join(state, 'penrill', 'recovery');
});
after(async () => {
  await rm(dir, { recursive: true, force: true });
});

const start = (options = {}) =>
  launchPenrill({ ready: editorReady, cwd: dir, env: { XDG_STATE_HOME: state }, ...options });

async function copies() {
  try {
    return (await readdir(recoveryDir)).filter((name) => name.endsWith('.json'));
  } catch {
    return [];
  }
}

async function waitForCopyHolding(text, timeout = 15000) {
  const deadline = Date.now() + timeout;
  while (Date.now() < deadline) {
    for (const name of await copies()) {
      const body = await readFile(join(recoveryDir, name), 'utf8').catch(() => '');
      if (body.includes(text)) return join(recoveryDir, name);
    }
    await sleep(200);
  }
  assert.fail(`no recovery copy holding ${text} appeared`);
}

// Ends the program the way a crash or a power cut would: no chance to clean up.
async function kill(app) {
  const pid = Number(await xdotool('getwindowpid', app.windowId));
  process.kill(pid, 'SIGKILL');
  assert.equal(await app.exitStatus(), 137);
  await app.stop();
}

// Types into the file, waits for the copy and kills the program.
async function typeAndKill(file, words) {
  const app = await start({ args: [file] });
  await waitForTitle(app, `${file} — penrill`);
  await typeInEditor(app.session, words);
  await waitForTitle(app, `● ${file} — penrill`);
  const copy = await waitForCopyHolding(words);
  await kill(app);
  return copy;
}

describe('after the program was killed', () => {
  test('the copy is private, and Restore brings the text back, dirty, with its path; Save removes it', async () => {
    await writeFile(join(dir, 'notes.md'), ORIGINAL);
    const copy = await typeAndKill('notes.md', ' kept across a crash');
    assert.equal((await stat(copy)).mode & 0o777, 0o600);
    assert.equal((await stat(recoveryDir)).mode & 0o777, 0o700);
    const record = JSON.parse(await readFile(copy, 'utf8'));
    // Kept absolute, though the program was given a relative path.
    assert.equal(record.path, join(dir, 'notes.md'));
    assert.match(record.text, /kept across a crash/);

    const app = await start();
    try {
      await app.session.waitFor(
        "return document.querySelector('.modal-overlay p')?.textContent.includes('notes.md')",
        { timeout: 15000 },
      );
      await choose(app.session, 'restore', { timeout: 15000 });
      await waitForTitle(app, '● notes.md — penrill');
      assert.match(await editorText(app.session), /kept across a crash/);
      // Restoring never writes the file by itself.
      await sleep(500);
      assert.equal(await readFile(join(dir, 'notes.md'), 'utf8'), ORIGINAL);
      assert.equal((await copies()).length, 1, 'the restored text is still kept');

      await app.session.keys([Keys.CONTROL], 's');
      await waitForTitle(app, 'notes.md — penrill');
      assert.match(await readFile(join(dir, 'notes.md'), 'utf8'), /kept across a crash/);
      const deadline = Date.now() + 5000;
      while ((await copies()).length && Date.now() < deadline) await sleep(100);
      assert.deepEqual(await copies(), []);
    } finally {
      await app.stop();
    }
  });

  test('Discard removes the copy and leaves the file and an empty document', async () => {
    await writeFile(join(dir, 'draft.md'), ORIGINAL);
    await typeAndKill('draft.md', ' to be discarded');
    const app = await start();
    try {
      await choose(app.session, 'discard', { timeout: 15000 });
      const deadline = Date.now() + 5000;
      while ((await copies()).length && Date.now() < deadline) await sleep(100);
      assert.deepEqual(await copies(), []);
      assert.equal(await readFile(join(dir, 'draft.md'), 'utf8'), ORIGINAL);
      assert.doesNotMatch(await editorText(app.session), /discarded/);
      await sleep(300);
      assert.doesNotMatch(await xdotool('getwindowname', app.windowId), /●/);
    } finally {
      await app.stop();
    }
  });
});
