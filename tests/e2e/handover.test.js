// A later launch never loses its file: when the running instance cannot take
// it, while that instance shuts down, and while it starts.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { once } from 'node:events';
import { spawn } from 'node:child_process';
import { access, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { createInterface } from 'node:readline';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import { repoRoot, requestClose, waitForWindow, windowGone, xdotool } from './lib/desktop.js';
import { startPenrill, waitForInstance } from './lib/instances.js';

let folder;
before(async () => {
  folder = await mkdtemp(join(tmpdir(), 'penrill-handover-'));
  for (const name of ['first.md', 'later.md']) {
    await writeFile(join(folder, name), `# ${name}\n\nSome text.\n`);
  }
  // Long enough that the page shows it in two parts, well after the
  // instance has taken the single-instance name.
  let long = '';
  for (let i = 0; i < 20000; i += 1) long += `## Part ${i}\n\nA paragraph of part ${i}.\n\n`;
  await writeFile(join(folder, 'long.md'), long);
});
after(async () => {
  await rm(folder, { recursive: true, force: true });
});

// How `launch` ended: its exit status, or 'running' when it has not ended
// within `timeout` ms.
async function ended(launch, timeout = 20000) {
  const result = await Promise.race([launch.exited, sleep(timeout).then(() => null)]);
  return result === null ? 'running' : result.status;
}

// Closes the window `id` of `launch` and checks that the process ends well.
async function closeAndEnd(id, launch) {
  await requestClose(id);
  assert.ok(await windowGone(id));
  assert.equal(await ended(launch), 0);
}

// A stand-in owning the single-instance name that never answers ("silent")
// or answers every call with an error ("fail").
async function startStuckInstance(mode) {
  const child = spawn(join(repoRoot, 'build', 'stuck_instance'), [mode], {
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const lines = createInterface({ input: child.stdout })[Symbol.asyncIterator]();
  const nextLine = async () => (await lines.next()).value;
  assert.equal(await nextLine(), 'ready');
  return {
    nextLine,
    async stop() {
      child.stdin.end();
      if (child.exitCode === null) await once(child, 'exit');
    },
  };
}

describe('a running instance that cannot take the launch', () => {
  for (const mode of ['silent', 'fail']) {
    test(`one that ${mode === 'silent' ? 'never answers' : 'answers with an error'}: the launch opens its own window`, async () => {
      assert.ok(await waitForInstance(false));
      const stuck = await startStuckInstance(mode);
      const launch = startPenrill(['later.md'], { cwd: folder });
      try {
        assert.match(await stuck.nextLine(), /^called \S+ later\.md$/);
        // Five seconds of waiting for an answer, then the window's own start.
        const id = await waitForWindow('^later\\.md', 40000);
        assert.equal(await xdotool('getwindowname', id), 'later.md — penrill');
        // Asked once: the window part does not ask the stand-in again.
        const again = await Promise.race([stuck.nextLine(), sleep(1000).then(() => 'none')]);
        assert.equal(again, 'none');
        await closeAndEnd(id, launch);
      } finally {
        launch.child.kill();
        await stuck.stop();
      }
    });
  }
});

test('a launch while the running instance shuts down opens its own window', async () => {
  assert.ok(await waitForInstance(false));
  const mark = join(folder, 'quitting');
  // The running instance is held for a while once its window has gone.
  const running = startPenrill(['first.md'], {
    cwd: folder,
    env: {
      LD_PRELOAD: join(repoRoot, 'build', 'slow_quit.so'),
      PENRILL_QUIT_MARK: mark,
      PENRILL_QUIT_HOLD_MS: '4000',
    },
  });
  let launch;
  try {
    const firstId = await waitForWindow('^first\\.md', 30000);
    await requestClose(firstId);
    const deadline = Date.now() + 15000;
    for (;;) {
      try {
        await access(mark);
        break;
      } catch {
        assert.ok(Date.now() < deadline, 'the running instance never began to end');
        await sleep(20);
      }
    }
    launch = startPenrill(['later.md'], { cwd: folder });
    const id = await waitForWindow('^later\\.md', 30000);
    assert.equal(await ended(running), 0);
    await closeAndEnd(id, launch);
  } finally {
    running.child.kill();
    launch?.child.kill();
  }
});

test('a launch while the running instance starts wins over its start-up file', async () => {
  assert.ok(await waitForInstance(false));
  const running = startPenrill(['long.md'], { cwd: folder });
  let launch;
  try {
    assert.ok(await waitForInstance(true), 'the first instance never took the name');
    launch = startPenrill(['later.md'], { cwd: folder });
    assert.equal(await ended(launch), 0);
    const id = await waitForWindow('^later\\.md', 60000);
    // The start-up file, read and shown in parts meanwhile, does not come back.
    await sleep(3000);
    assert.equal(await xdotool('getwindowname', id), 'later.md — penrill');
    await closeAndEnd(id, running);
  } finally {
    running.child.kill();
    launch?.child.kill();
  }
});
