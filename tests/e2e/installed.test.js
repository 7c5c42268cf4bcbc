// penrill as `make install` leaves it: installed into a staging folder and
// started from there through the command link in bin.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { lstat, mkdtemp, readlink, realpath, rename, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';

import { callCommand, launchPenrill } from './lib/app.js';
import {
  APP_ID,
  desktopEntry,
  installToStaging,
  pngPixels,
  windowClass,
  windowIcons,
  windowPid,
} from './lib/installed.js';

const run = promisify(execFile);

let installed;
let notes;
before(async () => {
  installed = await installToStaging('/usr/local');
  notes = await mkdtemp(join(tmpdir(), 'penrill-installed-'));
  await writeFile(join(notes, 'notes.md'), '# Installed notes\n\nOpened from the installed program.\n');
});
after(async () => {
  await rm(installed.destdir, { recursive: true, force: true });
  await rm(notes, { recursive: true, force: true });
});

describe('the installed tree', () => {
  test('bin holds a relative link to the program, which has the system Pandoc beside it', async () => {
    assert.equal(await readlink(installed.command), '../libexec/penrill/penrill');
    assert.ok((await lstat(installed.program)).isFile());
    const { stdout } = await run('sh', ['-c', 'command -v pandoc']);
    assert.equal(await realpath(installed.companion), await realpath(stdout.trim()));
  });

  test('the program is a launcher without the web engine, its window part a library beside it', async () => {
    const library = join(installed.program, '..', 'libpenrill-window.so');
    const needed = async (file) => (await run('readelf', ['-d', file])).stdout;
    assert.match(await needed(library), /libwebkit2gtk-4\.1/);
    assert.doesNotMatch(await needed(installed.program), /libgtk|libwebkit|libjavascriptcore/);
  });

  test('the desktop file and the metainfo pass their validators without a warning', async () => {
    const desktop = await run('desktop-file-validate', [installed.desktopFile]);
    assert.doesNotMatch(desktop.stdout + desktop.stderr, /error|warning/i);
    await run('appstreamcli', ['validate', '--no-net', '--pedantic', installed.metainfo]);
    assert.equal(await desktopEntry(installed.desktopFile, 'Icon'), APP_ID);
    assert.equal(await desktopEntry(installed.desktopFile, 'Exec'), 'penrill %F');
  });

  test('every icon size the theme asks for is a rendering of that size', async () => {
    for (const size of [16, 24, 32, 48, 64, 128, 256, 512]) {
      const file = join(installed.data, 'icons', 'hicolor', `${size}x${size}`, 'apps', `${APP_ID}.png`);
      const { stdout } = await run('identify', ['-format', '%w %h', file]);
      assert.equal(stdout, `${size} ${size}`, file);
    }
  });
});

describe('the installed program', () => {
  let app;
  before(async () => {
    app = await launchPenrill({
      args: ['notes.md'],
      cwd: notes,
      env: { PENRILL_BINARY: installed.command },
      ready: "return !!document.querySelector('#editor .ProseMirror')",
    });
  });
  after(async () => {
    await app?.stop();
  });

  test('is the process behind the window', async () => {
    const pid = await windowPid(app.windowId);
    assert.equal(await readlink(`/proc/${pid}/exe`), installed.program);
  });

  test('its window class is the desktop file\'s StartupWMClass', async () => {
    const wmClass = await desktopEntry(installed.desktopFile, 'StartupWMClass');
    assert.equal(wmClass, APP_ID);
    assert.deepEqual(await windowClass(app.windowId), [wmClass, wmClass]);
  });

  test('its window icon is the installed icon', async () => {
    const icons = await windowIcons(app.windowId);
    const icon = icons.find((candidate) => candidate.width === 64 && candidate.height === 64);
    assert.ok(icon, `a 64 × 64 icon among ${icons.map((i) => `${i.width}×${i.height}`).join(', ')}`);
    const themed = await pngPixels(join(installed.data, 'icons', 'hicolor', '64x64', 'apps', `${APP_ID}.png`));
    assert.equal(themed.length, 64 * 64 * 4);
    // Both come from the same renderer; allow a rounding step per channel.
    let worst = 0;
    icon.argb.forEach((argb, i) => {
      const shown = [(argb >>> 16) & 0xff, (argb >>> 8) & 0xff, argb & 0xff, argb >>> 24];
      const alpha = themed[i * 4 + 3];
      worst = Math.max(worst, Math.abs(shown[3] - alpha));
      if (alpha > 0) for (let c = 0; c < 3; c += 1) worst = Math.max(worst, Math.abs(shown[c] - themed[i * 4 + c]));
    });
    assert.ok(worst <= 2, `the window icon differs from the installed icon by up to ${worst} per channel`);
  });

  test('exports Word through the installed companion, and only through it', async () => {
    const markdown = '# Installed export\n\nWritten through the companion beside the program.\n';
    const target = join(notes, 'installed.docx');
    const exported = await callCommand(app.session, 'export_pandoc', { markdown, format: 'docx', outPath: target });
    assert.ok(!('error' in exported), JSON.stringify(exported));
    const { stdout } = await run('pandoc', ['-f', 'docx', '-t', 'plain', target]);
    assert.match(stdout, /Installed export/);
    assert.match(stdout, /Written through the companion beside the program\./);

    // Without the installed companion the export fails: no other Pandoc is used.
    const aside = `${installed.companion}.aside`;
    await rename(installed.companion, aside);
    try {
      const missing = await callCommand(app.session, 'export_pandoc', {
        markdown,
        format: 'docx',
        outPath: join(notes, 'without.docx'),
      });
      assert.ok('error' in missing, JSON.stringify(missing));
    } finally {
      await rename(aside, installed.companion);
    }
  });
});
