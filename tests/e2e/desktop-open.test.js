// Opening notes from the desktop: with the installed tree on XDG_DATA_DIRS
// and penrill the default for text/markdown, `gio open` and `xdg-open` start
// it with the file, later opens go to the running window, and every launch's
// startup notification is completed.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { promisify } from 'node:util';
import { setTimeout as sleep } from 'node:timers/promises';

import { repoRoot, requestClose, waitForWindow, xdotool } from './lib/desktop.js';
import { waitForInstance } from './lib/instances.js';
import { APP_ID, installToStaging, windowPid } from './lib/installed.js';

const run = promisify(execFile);

// Runs a launcher to its end without sharing our pipes: the penrill it starts
// outlives it and would hold them open.
function launch(command, args, env) {
  const child = spawn(command, args, { env, stdio: 'ignore' });
  return new Promise((resolve, reject) => {
    child.once('error', reject);
    child.once('exit', (status) => (status === 0 ? resolve() : reject(new Error(`${command} exited with ${status}`))));
  });
}

// The desktop's startup-notification messages, as build/startup_listen
// prints them.
function listenForStartupMessages() {
  const child = spawn(join(repoRoot, 'build', 'startup_listen'), [], { stdio: ['ignore', 'pipe', 'inherit'] });
  const lines = [];
  const ready = new Promise((resolve) => {
    createInterface({ input: child.stdout }).on('line', (line) => {
      if (line === 'listening') resolve();
      else lines.push(line);
    });
  });
  return {
    ready,
    async waitFor(pattern, timeout = 15000) {
      const deadline = Date.now() + timeout;
      while (Date.now() < deadline) {
        const found = lines.find((line) => pattern.test(line));
        if (found) return found;
        await sleep(50);
      }
      return `none of ${JSON.stringify(lines)}`;
    },
    stop: () => child.kill(),
  };
}

async function visiblePenrillWindows() {
  try {
    return (await xdotool('search', '--onlyvisible', '--name', 'penrill')).split('\n').filter(Boolean);
  } catch {
    return [];
  }
}

async function waitForTitle(windowId, title, timeout = 20000) {
  const deadline = Date.now() + timeout;
  let last;
  while (Date.now() < deadline) {
    last = await xdotool('getwindowname', windowId);
    if (last === title) return last;
    await sleep(100);
  }
  return last;
}

describe('opening notes from the desktop', () => {
  let installed;
  let scratch;
  let notes;
  let env;
  let listener;
  let windowId;
  before(async () => {
    await waitForInstance(false);
    installed = await installToStaging('/usr/local');
    scratch = await mkdtemp(join(tmpdir(), 'penrill-desktop-'));
    notes = join(scratch, 'notes');
    await mkdir(notes);
    for (const name of ['first.md', 'second.md', 'third.md']) {
      await writeFile(join(notes, name), `# ${name}\n\nOpened from the desktop.\n`);
    }
    // A desktop session of its own: the installed tree before the system's
    // data, and the user's choices in folders nobody else reads.
    env = {
      ...process.env,
      PATH: `${join(installed.root, 'bin')}:${process.env.PATH}`,
      XDG_DATA_DIRS: `${installed.data}:/usr/local/share:/usr/share`,
      XDG_DATA_HOME: join(scratch, 'data'),
      XDG_CONFIG_HOME: join(scratch, 'config'),
      XDG_STATE_HOME: join(scratch, 'state'),
    };
    delete env.XDG_CURRENT_DESKTOP;
    await mkdir(env.XDG_DATA_HOME, { recursive: true });
    await mkdir(env.XDG_CONFIG_HOME, { recursive: true });
    await run('update-desktop-database', [join(installed.data, 'applications')], { env });
    listener = listenForStartupMessages();
    await listener.ready;
  });
  after(async () => {
    listener?.stop();
    if (windowId) {
      const pid = await windowPid(windowId).catch(() => 0);
      await requestClose(windowId).catch(() => {});
      if (!(await waitForInstance(false, 10000)) && pid) process.kill(pid, 'SIGKILL');
    }
    await rm(scratch, { recursive: true, force: true });
    await rm(installed.destdir, { recursive: true, force: true });
  });

  test('penrill becomes the default for text/markdown', async () => {
    await run('xdg-mime', ['default', `${APP_ID}.desktop`, 'text/markdown'], { env });
    const { stdout } = await run('xdg-mime', ['query', 'default', 'text/markdown'], { env });
    assert.equal(stdout.trim(), `${APP_ID}.desktop`);
    const { stdout: type } = await run('gio', ['info', '-a', 'standard::content-type', join(notes, 'first.md')], { env });
    assert.match(type, /standard::content-type: text\/markdown/);
  });

  test('gio open starts penrill with the file and its startup notification completes', async () => {
    await launch('gio', ['open', join(notes, 'first.md')], { ...env, DESKTOP_STARTUP_ID: 'penrill-first-launch_TIME0' });
    windowId = await waitForWindow('first\\.md — penrill', 30000);
    const pid = await windowPid(windowId);
    assert.equal(await run('readlink', [`/proc/${pid}/exe`]).then((r) => r.stdout.trim()), installed.program);
    assert.match(await listener.waitFor(/penrill-first-launch/), /^remove: ID="?penrill-first-launch_TIME0"?$/);
  });

  test('a second gio open hands its file to the window and completes its own notification', async () => {
    await launch('gio', ['open', join(notes, 'second.md')], { ...env, DESKTOP_STARTUP_ID: 'penrill-second-launch_TIME0' });
    assert.equal(await waitForTitle(windowId, 'second.md — penrill'), 'second.md — penrill');
    assert.match(await listener.waitFor(/penrill-second-launch/), /^remove: ID="?penrill-second-launch_TIME0"?$/);
    assert.deepEqual(await visiblePenrillWindows(), [windowId]);
  });

  test('xdg-open hands its file to the same window', async () => {
    await launch('xdg-open', [join(notes, 'third.md')], env);
    assert.equal(await waitForTitle(windowId, 'third.md — penrill'), 'third.md — penrill');
    assert.deepEqual(await visiblePenrillWindows(), [windowId]);
  });
});
