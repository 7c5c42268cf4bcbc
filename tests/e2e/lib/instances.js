// Later launches of penrill beside a running one: plain processes on the same
// display and session bus, and a look at who owns the single-instance name.
import { execFile, spawn } from 'node:child_process';
import { promisify } from 'node:util';
import { setTimeout as sleep } from 'node:timers/promises';

import { penrillBinary } from './desktop.js';

const run = promisify(execFile);

export const BUS_NAME = 'org.penrill.editor.SingleInstance';
export const OBJECT_PATH = '/org/penrill/editor/SingleInstance';
export const INTERFACE = 'org.SingleInstance.DBus';

// Whether a running penrill owns the single-instance name on the session bus.
export async function instanceRunning() {
  try {
    const { stdout } = await run('dbus-send', [
      '--session',
      '--print-reply',
      '--dest=org.freedesktop.DBus',
      '/org/freedesktop/DBus',
      'org.freedesktop.DBus.NameHasOwner',
      `string:${BUS_NAME}`,
    ]);
    return /boolean true/.test(stdout);
  } catch {
    return false;
  }
}

// Waits until the name is owned (`owned`) or free.
export async function waitForInstance(owned, timeout = 20000) {
  const deadline = Date.now() + timeout;
  while (Date.now() < deadline) {
    if ((await instanceRunning()) === owned) return true;
    await sleep(owned ? 10 : 100);
  }
  return false;
}

// Starts penrill as a plain process. `exited` settles with {status, signal,
// stderr} when it ends.
export function startPenrill(args = [], { cwd, env = {} } = {}) {
  const child = spawn(penrillBinary, args, {
    cwd,
    env: { ...process.env, ...env },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (chunk) => {
    stderr += chunk;
  });
  const exited = new Promise((resolve) => {
    child.once('exit', (status, signal) => resolve({ status, signal, stderr }));
  });
  return { child, exited };
}

// Runs a later launch to its end; a launch that has not ended after
// `timeout` ms is killed and reported with status null.
export async function launchAgain(args, { cwd, env, timeout = 20000 } = {}) {
  const { child, exited } = startPenrill(args, { cwd, env });
  const timer = setTimeout(() => child.kill('SIGKILL'), timeout);
  try {
    return await exited;
  } finally {
    clearTimeout(timer);
  }
}
