import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { spawnSync } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';

import { callCommand, launchPenrill, launcher } from './lib/app.js';
import { penrillBinary, waitForWindow, windowSize, xdotool } from './lib/desktop.js';
import { Driver } from './lib/webdriver.js';

test('without a display the program says why and ends with status 101', () => {
  const env = { ...process.env };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const result = spawnSync(penrillBinary, [], { env, encoding: 'utf8', timeout: 20000 });
  assert.equal(result.status, 101);
  assert.match(result.stderr, /^error while running application: cannot open display/);
});

// The processes started below `pid`, children before their parents' siblings.
function descendants(pid) {
  const children = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      if (Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]) === pid) children.push(Number(entry));
    } catch {
      // ended meanwhile
    }
  }
  return children.flatMap((child) => [child, ...descendants(child)]);
}

test('a normal start accepts no automation session', async () => {
  const driver = await Driver.start({ PENRILL_BINARY: penrillBinary });
  try {
    await assert.rejects(
      driver.newSession(launcher, [], { automation: false, timeout: 8000 }),
      (error) => error.name === 'TimeoutError',
    );
    // The window came up all the same: only the driver was refused.
    assert.ok(await waitForWindow('penrill'));
  } finally {
    // The driver's launch of penrill, ended by its process ids.
    for (const pid of descendants(driver.process.pid).reverse()) {
      try {
        process.kill(pid, 'SIGTERM');
      } catch {
        // already gone
      }
    }
    await driver.stop();
  }
});

describe('window and page', () => {
  let app;
  before(async () => {
    app = await launchPenrill();
  });
  after(async () => {
    await app?.stop();
  });

  test('opens at 1100 × 750 titled "penrill" with the toolbar in order, Find after the Export list', async () => {
    assert.equal(await xdotool('getwindowname', app.windowId), 'penrill');
    assert.deepEqual(await windowSize(app.windowId), { width: 1100, height: 750 });
    const toolbar = await app.session.execute(
      "return [...document.querySelectorAll('#toolbar > button, #btn-export')].map((b) => [b.id, b.textContent])",
    );
    assert.deepEqual(toolbar, [
      ['btn-open', 'Open'],
      ['btn-save', 'Save'],
      ['btn-save-as', 'Save As'],
      ['btn-export', 'Export ▾'],
      ['btn-find', 'Find'],
    ]);
  });

  test('the Export list toggles, closes on an outside click and before an entry runs', async () => {
    const { session } = app;
    const hidden = () => session.execute("return document.getElementById('export-dropdown').hidden");
    assert.equal(await hidden(), true);
    await (await session.find('#btn-export')).click();
    assert.equal(await hidden(), false);
    await (await session.find('#btn-export')).click();
    assert.equal(await hidden(), true);

    await (await session.find('#btn-export')).click();
    await (await session.find('#sidebar')).click();
    assert.equal(await hidden(), true);

    await (await session.find('#btn-export')).click();
    await (await session.find('#export-dropdown [data-format="rtf"]')).click();
    assert.equal(await hidden(), true);
  });

  test('built-in files are served with their types, a missing one as not found, the CSP in the page alone', async () => {
    const result = await app.session.executeAsync(`
      const page = await fetch('/index.html');
      const missing = await fetch('/assets/no-such-file.js');
      const script = document.querySelector('script[type="module"]').getAttribute('src');
      const module = await fetch(script);
      return [page.status, page.headers.get('content-type'), page.headers.get('content-security-policy'),
              missing.status, module.headers.get('content-type'),
              document.querySelector('meta[http-equiv="Content-Security-Policy"]')?.content ?? null];`);
    const [policy] = result.value.splice(5);
    assert.deepEqual(result, {
      value: [200, 'text/html; charset=utf-8', null, 404, 'text/javascript; charset=utf-8'],
    });
    // The page's own policy: scripts of its own only (its start-up script by
    // its digest), no frames, objects, forms or base address.
    assert.match(policy ?? '', /^default-src 'none'; script-src 'self' 'sha256-[A-Za-z0-9+/=]+'; /);
    assert.match(policy, /; base-uri 'none'; form-action 'none'$/);
    assert.doesNotMatch(policy.split('; ').find((directive) => directive.startsWith('script-src')), /unsafe/);
  });

  test('page styles from the built-in style sheet are applied', async () => {
    const styles = await app.session.execute(`
      const sidebar = getComputedStyle(document.getElementById('sidebar'));
      const printView = getComputedStyle(document.getElementById('print-view'));
      return [sidebar.width, printView.display, document.getElementById('toast').hidden];`);
    assert.deepEqual(styles, ['220px', 'none', true]);
  });
});

describe('command channel', () => {
  let app;
  before(async () => {
    app = await launchPenrill();
  });
  after(async () => {
    await app?.stop();
  });

  const rejections = [
    ['an unknown name', 'no_such_command', {}, 'Command no_such_command not found'],
    ['a name differing only in case', 'List_Dir', { path: '/' }, 'Command List_Dir not found'],
    [
      'a missing key',
      'open_file',
      {},
      'invalid args `path` for command `open_file`: command open_file missing required key path',
    ],
    [
      'a null where a string belongs',
      'save_file',
      { path: '/tmp/never-written.md', content: null },
      'invalid args `content` for command `save_file`: invalid type: null, expected a string',
    ],
    [
      'a number where a string belongs',
      'list_dir',
      { path: 5 },
      'invalid args `path` for command `list_dir`: invalid type: integer `5`, expected a string',
    ],
    [
      'two missing keys, naming only the first',
      'rename_path',
      {},
      'invalid args `from` for command `rename_path`: command rename_path missing required key from',
    ],
  ];
  for (const [name, cmd, args, expected] of rejections) {
    test(`rejects ${name} with its exact text`, async () => {
      assert.deepEqual(await callCommand(app.session, cmd, args), { error: expected });
    });
  }

  test('a call after a failed one is served normally, extra keys ignored', async () => {
    await callCommand(app.session, 'no_such_command', {});
    assert.deepEqual(await callCommand(app.session, 'get_startup_file', { extra: 1 }), { value: null });
  });

  test('shell operations outside the grant are refused', async () => {
    const result = await app.session.executeAsync(
      "return await window.webkit.messageHandlers.penrill_shell.postMessage({ op: 'window.create', args: {} });",
    );
    assert.deepEqual(result, { error: 'operation window.create is not allowed' });
  });

  test('the page cannot navigate away from the built-in page or open windows', async () => {
    await app.session.execute(`
      window.open('https://example.invalid/');
      const link = document.createElement('a');
      link.href = 'file:///etc/hostname';
      document.body.append(link);
      link.click();`);
    await new Promise((resolve) => setTimeout(resolve, 500));
    const url = await app.session.execute('return location.href');
    assert.equal(url, 'penrill://app/index.html');
    assert.ok(await app.session.execute("return !!document.getElementById('toolbar')"));
  });
});
