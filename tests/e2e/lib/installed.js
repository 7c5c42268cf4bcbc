// penrill installed the way `make install` does it, into a staging folder
// (DESTDIR) of its own, from the build in build/; and what the installed
// window shows the desktop.
import { execFile } from 'node:child_process';
import { mkdtemp, readFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';

import { repoRoot } from './desktop.js';

const run = promisify(execFile);

export const APP_ID = 'org.penrill.editor';

// Installs into a new staging folder under `prefix` and returns the paths
// the tests look at.
export async function installToStaging(prefix = '/usr/local') {
  const destdir = await mkdtemp(join(tmpdir(), 'penrill-install-'));
  await run('cmake', ['--install', join(repoRoot, 'build'), '--prefix', prefix], {
    env: { ...process.env, DESTDIR: destdir },
  });
  const root = join(destdir, prefix);
  return {
    destdir,
    root,
    command: join(root, 'bin', 'penrill'),
    program: join(root, 'libexec', 'penrill', 'penrill'),
    companion: join(root, 'libexec', 'penrill', 'pandoc'),
    data: join(root, 'share'),
    desktopFile: join(root, 'share', 'applications', `${APP_ID}.desktop`),
    metainfo: join(root, 'share', 'metainfo', `${APP_ID}.metainfo.xml`),
  };
}

// The value of `key` in a desktop file's [Desktop Entry] group.
export async function desktopEntry(file, key) {
  const text = await readFile(file, 'utf8');
  const match = new RegExp(`^${key}=(.*)$`, 'm').exec(text);
  return match ? match[1] : undefined;
}

// A window property as xprop prints it in the format given, or '' when the
// window has none.
async function property(windowId, name, format) {
  const { stdout } = await run('xprop', ['-id', windowId, '-notype', '-f', name, format, '=$0+', name]);
  const line = stdout.trim();
  return line.startsWith(`${name}=`) ? line.slice(name.length + 1) : '';
}

// The window's WM_CLASS as [instance, class].
export async function windowClass(windowId) {
  const value = await property(windowId, 'WM_CLASS', '8s');
  return [...value.matchAll(/"([^"]*)"/g)].map((m) => m[1]);
}

export async function windowPid(windowId) {
  return Number(await property(windowId, '_NET_WM_PID', '32c'));
}

// The icons in the window's _NET_WM_ICON: [{width, height, argb: number[]}].
export async function windowIcons(windowId) {
  const numbers = (await property(windowId, '_NET_WM_ICON', '32c'))
    .split(',')
    .map((n) => n.trim())
    .filter(Boolean)
    .map(Number);
  const icons = [];
  for (let i = 0; i + 2 <= numbers.length; ) {
    const [width, height] = numbers.slice(i, i + 2);
    icons.push({ width, height, argb: numbers.slice(i + 2, i + 2 + width * height) });
    i += 2 + width * height;
  }
  return icons;
}

// A PNG's pixels as RGBA bytes (through ImageMagick).
export async function pngPixels(file) {
  const { stdout } = await run('convert', [file, '-depth', '8', 'rgba:-'], {
    encoding: 'buffer',
    maxBuffer: 64 * 1024 * 1024,
  });
  return stdout;
}
