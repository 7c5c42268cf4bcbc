// The window's colour scheme and zoom in the real program: the desktop's
// choice read from a stand-in settings portal on the private session bus (or
// from GNOME's setting), followed live, overridden by the menu, and the
// choices kept across a restart.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { once } from 'node:events';
import { copyFile, mkdir, mkdtemp, readdir, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { promisify } from 'node:util';

import { launchPenrill } from './lib/app.js';
import { repoRoot } from './lib/desktop.js';
import { EDITOR, editorReady, editorText, typeInEditor, waitUntil } from './lib/page.js';
import { Keys } from './lib/webdriver.js';

const execFileAsync = promisify(execFile);
const SYSTEM_SCHEMAS = '/usr/share/glib-2.0/schemas';

// Starts the stand-in portal answering color-scheme `scheme` (0 no
// preference, 1 dark, 2 light) once it owns its name on the bus.
async function startPortal(scheme) {
  const child = spawn(join(repoRoot, 'build', 'settings_portal'), [String(scheme)], {
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const lines = createInterface({ input: child.stdout })[Symbol.asyncIterator]();
  const nextLine = async () => (await lines.next()).value;
  assert.equal(await nextLine(), 'ready');
  return {
    // Changes the scheme and emits SettingChanged; resolves once it is sent.
    async set(value) {
      child.stdin.write(`${value}\n`);
      assert.equal(await nextLine(), `sent ${value}`);
    },
    async stop() {
      child.stdin.end();
      if (child.exitCode === null) await once(child, 'exit');
    },
  };
}

// Whether the page sees the window as dark, and the editor's background: the
// first colour that is not transparent from the editor outwards, as its
// relative luminance (0 black … 1 white).
const LOOK = `
  let node = document.querySelector('${EDITOR}');
  let colour = 'rgb(255, 255, 255)';
  for (; node; node = node.parentElement) {
    const c = getComputedStyle(node).backgroundColor;
    if (c !== 'transparent' && !/rgba\\(.*, 0\\)$/.test(c)) { colour = c; break; }
  }
  const [r, g, b] = colour.match(/[\\d.]+/g).map(Number);
  return { dark: matchMedia('(prefers-color-scheme: dark)').matches,
           luminance: (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255 };`;

const look = (session) => session.execute(LOOK);

// Waits until the page is dark (or light) and its editor's background with it.
async function waitForScheme(session, dark) {
  const wanted = dark ? 'dark' : 'light';
  await waitUntil(async () => {
    const now = await look(session);
    return now.dark === dark && (dark ? now.luminance < 0.3 : now.luminance > 0.7);
  }, `the window is ${wanted}`);
}

// The zoom the web view shows the page at: the window's CSS width shrinks as
// the zoom grows. The window's inner width is known from the start.
const zoomOf = (session, width) => session.execute(`return ${width} / window.innerWidth`);

async function pickFromMenu(session, label) {
  await (await session.find('#btn-menu')).click();
  const items = await session.execute(
    "return [...document.querySelectorAll('#main-menu [role=menuitemradio]')].map((b) => b.textContent)",
  );
  const index = items.indexOf(label);
  assert.notEqual(index, -1, `the menu offers ${label}: ${items}`);
  await (await session.find(`#main-menu [role=menuitemradio]:nth-of-type(${index + 1})`)).click();
}

let root;
before(async () => {
  root = await mkdtemp(join(tmpdir(), 'penrill-appearance-'));
});
after(async () => {
  await rm(root, { recursive: true, force: true });
});

describe('with a settings portal on the bus', () => {
  let portal;
  let config;
  let app;
  // GNOME's setting stays at its default, so only the portal speaks.
  const start = () =>
    launchPenrill({ ready: editorReady, env: { XDG_CONFIG_HOME: config, GSETTINGS_BACKEND: 'memory' } });

  before(async () => {
    config = join(root, 'portal-config');
    portal = await startPortal(1);
    app = await start();
  });
  after(async () => {
    await app?.stop();
    await portal?.stop();
  });

  test('the portal saying dark makes the page dark at start, below the text too', async () => {
    await waitForScheme(app.session, true);
    // The colour seen beside the first line and at the bottom of the editor's
    // area, well below the short document's text: one colour, not a band.
    const seen = await app.session.execute(`
      const area = document.querySelector('#editor').getBoundingClientRect();
      const colourAt = (x, y) => {
        for (let node = document.elementFromPoint(x, y); node; node = node.parentElement) {
          const c = getComputedStyle(node).backgroundColor;
          if (c !== 'transparent' && !/rgba\\(.*, 0\\)$/.test(c)) return c;
        }
        return 'none';
      };
      const text = document.querySelector('${EDITOR}').getBoundingClientRect();
      return { beside: colourAt(area.right - 20, text.top + 10), below: colourAt(area.right - 20, area.bottom - 10),
               textBottom: text.bottom, areaBottom: area.bottom };`);
    assert.ok(seen.areaBottom - seen.textBottom > 50, `the document is shorter than the window: ${JSON.stringify(seen)}`);
    assert.equal(seen.below, seen.beside);
  });

  test('the portal turning light turns the page light without a reload, keeping the edit and its undo', async () => {
    const { session } = app;
    await waitForScheme(session, true);
    await typeInEditor(session, 'Typed before the switch');
    // A mark that a reload of the page would wipe.
    await session.execute('window.markedBeforeSwitch = true');
    await portal.set(2);
    await waitForScheme(session, false);
    assert.equal(await session.execute('return window.markedBeforeSwitch === true'), true);
    assert.match(await editorText(session), /Typed before the switch/);
    await session.keys([Keys.CONTROL], 'z');
    await waitUntil(async () => !/Typed before/.test(await editorText(session)), 'the typing is undone');
  });

  test("the menu's Dark overrides the portal and Ctrl+plus zooms; both survive a restart", async () => {
    const width = await app.session.execute('return window.innerWidth');
    assert.equal(await zoomOf(app.session, width), 1);
    await waitForScheme(app.session, false); // the portal says light
    await pickFromMenu(app.session, 'Dark');
    await waitForScheme(app.session, true);
    await (await app.session.find(EDITOR)).click();
    await app.session.keys([Keys.CONTROL], '+');
    await waitUntil(async () => Math.abs((await zoomOf(app.session, width)) - 1.1) < 0.01, 'the page is at 110 %');

    await app.stop();
    app = null;
    app = await start();
    // The portal still says light: the window is dark by the kept choice.
    await waitForScheme(app.session, true);
    assert.ok(Math.abs((await zoomOf(app.session, width)) - 1.1) < 0.01);
    const settings = await readFile(join(config, 'penrill', 'settings.ini'), 'utf8');
    assert.match(settings, /color-scheme=.*dark/);
  });
});

describe('without a settings portal', () => {
  // GNOME's setting saying dark, kept where GLib's key-file backend reads it.
  async function gnomeSaysDark(config) {
    const folder = join(config, 'glib-2.0', 'settings');
    await mkdir(folder, { recursive: true });
    await writeFile(join(folder, 'keyfile'), "[org/gnome/desktop/interface]\ncolor-scheme='prefer-dark'\n");
  }

  test("GNOME's color-scheme is followed where its schema exists", async () => {
    const config = join(root, 'gnome-config');
    await gnomeSaysDark(config);
    const app = await launchPenrill({
      ready: editorReady,
      env: { XDG_CONFIG_HOME: config, GSETTINGS_BACKEND: 'keyfile' },
    });
    try {
      await waitForScheme(app.session, true);
    } finally {
      await app.stop();
    }
  });

  test('with no schema either the window is light', async () => {
    const config = join(root, 'bare-config');
    await gnomeSaysDark(config);
    // The system's schemas but GNOME's interface settings (GTK itself needs
    // some schemas to start).
    const data = join(root, 'data-without-gnome');
    const schemas = join(data, 'glib-2.0', 'schemas');
    await mkdir(schemas, { recursive: true });
    for (const name of await readdir(SYSTEM_SCHEMAS)) {
      if (/\.(xml|override)$/.test(name) && name !== 'org.gnome.desktop.interface.gschema.xml') {
        await copyFile(join(SYSTEM_SCHEMAS, name), join(schemas, name));
      }
    }
    await execFileAsync('glib-compile-schemas', [schemas]);
    const app = await launchPenrill({
      ready: editorReady,
      env: { XDG_CONFIG_HOME: config, GSETTINGS_BACKEND: 'keyfile', XDG_DATA_DIRS: data },
    });
    try {
      // Give a late answer time to arrive before judging.
      await new Promise((resolve) => setTimeout(resolve, 1500));
      const now = await look(app.session);
      assert.equal(now.dark, false);
      assert.ok(now.luminance > 0.7, `the editor's background is light (luminance ${now.luminance})`);
    } finally {
      await app.stop();
    }
  });
});
