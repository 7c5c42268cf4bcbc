// The X side of the end-to-end tests: finding penrill's window, its size,
// answering native file dialogs with the keyboard and asking the window to
// close.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { setTimeout as sleep } from 'node:timers/promises';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const run = promisify(execFile);
const here = dirname(fileURLToPath(import.meta.url));
export const repoRoot = join(here, '..', '..', '..');
export const penrillBinary = process.env.PENRILL_BINARY ?? join(repoRoot, 'build', 'penrill');

export async function xdotool(...args) {
  const { stdout } = await run('xdotool', args);
  return stdout.trim();
}

async function visibleWindows(name) {
  try {
    const out = await xdotool('search', '--onlyvisible', '--name', name);
    return out.split('\n').filter(Boolean);
  } catch {
    return []; // xdotool exits 1 when nothing matches
  }
}

// Waits for a visible window whose title matches `name` (a regular expression).
export async function waitForWindow(name, timeout = 10000) {
  const deadline = Date.now() + timeout;
  while (Date.now() < deadline) {
    const found = await visibleWindows(name);
    if (found.length) return found[found.length - 1];
    await sleep(100);
  }
  throw new Error(`no window named ${name} appeared`);
}

export async function windowGone(id, timeout = 10000) {
  const deadline = Date.now() + timeout;
  while (Date.now() < deadline) {
    try {
      await xdotool('getwindowname', id);
    } catch {
      return true;
    }
    await sleep(100);
  }
  return false;
}

export async function windowSize(id) {
  const out = await xdotool('getwindowgeometry', id);
  const match = /Geometry: (\d+)x(\d+)/.exec(out);
  return { width: Number(match[1]), height: Number(match[2]) };
}

// Answers a GTK file dialog: types the path into its location (or name)
// field and presses Return. Keys go through XTEST to the focused window, as a
// person's would. A choose-folder dialog wants `{ folder: true }` and a path
// without a trailing "/" (which would open the folder instead of choosing
// it): it starts in Recent, where nothing can be chosen, so it is first sent
// to the home folder (Alt+Home).
export async function answerFileDialog(titlePattern, path, { folder = false } = {}) {
  const id = await waitForWindow(titlePattern);
  await xdotool('windowfocus', '--sync', id);
  await sleep(400);
  if (folder) {
    await xdotool('key', 'alt+Home');
    await sleep(400);
  }
  await xdotool('key', 'ctrl+l');
  await sleep(200);
  await xdotool('key', 'ctrl+a');
  await xdotool('type', '--delay', '5', path);
  await sleep(300);
  await xdotool('key', 'Return');
  return id;
}

export async function cancelFileDialog(titlePattern) {
  const id = await waitForWindow(titlePattern);
  await xdotool('windowfocus', '--sync', id);
  await sleep(300);
  await xdotool('key', 'Escape');
  return id;
}

// Asks the window to close as a window manager's close button would.
export async function requestClose(id) {
  await run(join(repoRoot, 'build', 'wm_close'), [id]);
}
