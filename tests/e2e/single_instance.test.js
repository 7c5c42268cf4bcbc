import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { setTimeout as sleep } from 'node:timers/promises';

import { launchPenrill } from './lib/app.js';
import { requestClose, waitForWindow, windowGone, xdotool } from './lib/desktop.js';
import { editorReady, editorText, typeInEditor, waitForTitle, windowTitle } from './lib/page.js';
import {
  BUS_NAME,
  INTERFACE,
  OBJECT_PATH,
  launchAgain,
  startPenrill,
  waitForInstance,
} from './lib/instances.js';

const run = promisify(execFile);

// Two folders holding files of the same names with different text: a file
// opened from the wrong folder shows the wrong text.
let root;
let first; // where the running instance was started
let other; // where later launches start
before(async () => {
  root = await mkdtemp(join(tmpdir(), 'penrill-single-'));
  first = join(root, 'first');
  other = join(root, 'other');
  await mkdir(first);
  await mkdir(other);
  for (const name of ['other.md', 'a.md', 'b.md', 'c.md', 'notes.md', 'sent.md']) {
    await writeFile(join(first, name), `# Wrong ${name}\n\nFrom the first folder.\n`);
    await writeFile(join(other, name), `# Right ${name}\n\nFrom the launch's folder.\n`);
  }
});
after(async () => {
  await rm(root, { recursive: true, force: true });
});

async function windowsNamedPenrill() {
  try {
    return (await xdotool('search', '--name', 'penrill')).split('\n').filter(Boolean);
  } catch {
    return [];
  }
}

describe('later launches beside a running window', () => {
  let app;
  before(async () => {
    app = await launchPenrill({ cwd: first, ready: editorReady });
    // Every open-path the page receives, in order of arrival.
    await app.session.execute(`
      window.__openPaths = [];
      const dispatch = window.__penrillShell.dispatch;
      window.__penrillShell.dispatch = (name, payload) => {
        if (name === 'open-path') window.__openPaths.push(payload);
        return dispatch(name, payload);
      };`);
  });
  after(async () => {
    await app?.stop();
  });

  const openPaths = () => app.session.execute('return window.__openPaths');

  test('a launch with a relative file from another folder hands it over and ends', async () => {
    const before = await windowsNamedPenrill();
    const launch = launchAgain(['other.md'], { cwd: other });
    // Watch for a window of the launch until it has ended and a moment after.
    const seen = new Set();
    let watching = true;
    launch.then(() => sleep(1000)).then(() => {
      watching = false;
    });
    while (watching) {
      for (const id of await windowsNamedPenrill()) seen.add(id);
      await sleep(50);
    }
    const result = await launch;
    assert.equal(result.status, 0);
    assert.deepEqual([...seen].filter((id) => !before.includes(id)), []);

    await waitForTitle(app, 'other.md — penrill', 15000);
    assert.match(await editorText(app.session), /Right other\.md/);
    assert.deepEqual(await openPaths(), [join(other, 'other.md')]);
  });

  test('a launch without a file only gives the window the focus', async () => {
    const focused = await xdotool('getwindowfocus');
    const titleBefore = await windowTitle(app);
    const pathsBefore = await openPaths();
    // Move the keyboard focus away to the root window.
    const rootId = (await run('xwininfo', ['-root'])).stdout.match(/Window id: (0x[0-9a-f]+)/)[1];
    await xdotool('windowfocus', String(Number(rootId)));
    assert.notEqual(await xdotool('getwindowfocus'), focused);

    const result = await launchAgain(['--some-option'], { cwd: other });
    assert.equal(result.status, 0);
    const deadline = Date.now() + 10000;
    while (Date.now() < deadline && (await xdotool('getwindowfocus')) !== focused) await sleep(100);
    assert.equal(await xdotool('getwindowfocus'), focused);
    await sleep(500);
    assert.equal(await windowTitle(app), titleBefore);
    assert.deepEqual(await openPaths(), pathsBefore);
  });

  test('a launch that only hands over never loads GTK or the web engine', async () => {
    // The dynamic loader lists every library it opens, up to the process's end.
    const result = await launchAgain([], { cwd: other, env: { LD_DEBUG: 'files' } });
    assert.equal(result.status, 0);
    assert.match(result.stderr, /file=libgio-2\.0\.so/);
    assert.doesNotMatch(result.stderr, /libgtk-3|libwebkit2gtk|libjavascriptcoregtk|libpenrill-window/);
  });

  test('three launches in quick succession open their files in launch order', async () => {
    const already = (await openPaths()).length;
    for (const name of ['a.md', 'b.md', 'c.md']) {
      // Each starts as soon as the previous one has handed over, long before
      // the page has finished opening its file.
      const result = await launchAgain([name], { cwd: other });
      assert.equal(result.status, 0);
    }
    await waitForTitle(app, 'c.md — penrill', 15000);
    assert.deepEqual((await openPaths()).slice(already), [
      join(other, 'a.md'),
      join(other, 'b.md'),
      join(other, 'c.md'),
    ]);
    await sleep(500);
    assert.equal(await windowTitle(app), 'c.md — penrill');
    assert.match(await editorText(app.session), /Right c\.md/);
  });

  test('other tools can call ExecuteCallback with the exact names', async () => {
    await run('dbus-send', [
      '--session',
      '--print-reply',
      `--dest=${BUS_NAME}`,
      OBJECT_PATH,
      `${INTERFACE}.ExecuteCallback`,
      'array:string:/usr/bin/penrill,sent.md',
      `string:${other}`,
    ]);
    await waitForTitle(app, 'sent.md — penrill', 15000);
    assert.match(await editorText(app.session), /Right sent\.md/);
  });

  test('with unsaved changes the question comes before the forwarded file', async () => {
    await typeInEditor(app.session, ' changed');
    await waitForTitle(app, '● sent.md — penrill', 15000);

    assert.equal((await launchAgain(['notes.md'], { cwd: other })).status, 0);
    await app.session.waitFor("return !!document.querySelector('.modal-overlay button[data-choice]')");
    assert.equal(await windowTitle(app), '● sent.md — penrill');
    await (await app.session.find('.modal-overlay button[data-choice="discard"]')).click();
    await waitForTitle(app, 'notes.md — penrill', 15000);
    assert.match(await editorText(app.session), /Right notes\.md/);
  });
});

test('a launch while the running instance starts, before its page listens, still opens', async (t) => {
  assert.ok(await waitForInstance(false));
  const running = startPenrill([], { cwd: first });
  try {
    assert.ok(await waitForInstance(true), 'the first instance never took the name');
    const result = await launchAgain(['other.md'], { cwd: other });
    assert.equal(result.status, 0);
    // Whether the window was even up when the launch had handed over.
    t.diagnostic(`windows when the launch ended: ${(await windowsNamedPenrill()).length}`);

    const windowId = await waitForWindow('^other\\.md', 30000);
    assert.equal(await xdotool('getwindowname', windowId), 'other.md — penrill');
    await requestClose(windowId);
    assert.ok(await windowGone(windowId));
    assert.equal((await running.exited).status, 0);
  } finally {
    running.child.kill();
  }
});

test('without a reachable session bus every launch runs alone', async () => {
  const env = { DBUS_SESSION_BUS_ADDRESS: `unix:path=${join(root, 'no-bus-here')}` };
  const launches = [
    startPenrill(['a.md'], { cwd: other, env }),
    startPenrill(['b.md'], { cwd: other, env }),
  ];
  try {
    const windows = [await waitForWindow('^a\\.md', 30000), await waitForWindow('^b\\.md', 30000)];
    assert.notEqual(windows[0], windows[1]);
    for (const id of windows) {
      await requestClose(id);
      assert.ok(await windowGone(id));
    }
    for (const launch of launches) {
      const { status, stderr } = await launch.exited;
      assert.equal(status, 0);
      // Running alone is not an error worth a message.
      assert.doesNotMatch(stderr, /error while running application/);
    }
  } finally {
    for (const launch of launches) launch.child.kill();
  }
});
