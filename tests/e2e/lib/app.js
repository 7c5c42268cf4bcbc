// Starts penrill under WebKitWebDriver for one test and ends it afterwards.
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import { Driver } from './webdriver.js';
import { penrillBinary, repoRoot, waitForWindow } from './desktop.js';
import { waitForInstance } from './instances.js';

export const launcher = join(repoRoot, 'tests', 'e2e', 'tools', 'launch-penrill.sh');

// options: args (command-line arguments), cwd (penrill's working directory),
// ready (a script that must become truthy before the test starts), env (extra
// environment for penrill). Each start gets a state folder of its own (where
// recovery copies go) unless env names XDG_STATE_HOME.
export async function launchPenrill({ args = [], cwd, ready, env = {} } = {}) {
  // A penrill still ending from an earlier test would be handed this launch.
  await waitForInstance(false);
  const scratch = await mkdtemp(join(tmpdir(), 'penrill-e2e-'));
  const statusFile = join(scratch, 'status');
  const driver = await Driver.start({
    PENRILL_BINARY: penrillBinary,
    PENRILL_STATUS_FILE: statusFile,
    PENRILL_CWD: cwd ?? '',
    XDG_STATE_HOME: join(scratch, 'state'),
    ...env,
  });
  let session;
  try {
    session = await driver.newSession(launcher, args);
    await session.waitFor(ready ?? "return document.readyState === 'complete' && !!document.getElementById('toolbar')");
  } catch (error) {
    await driver.stop();
    throw error;
  }
  const windowId = await waitForWindow('penrill');
  // The exit status penrill ended with, once it has ended.
  const exitStatus = async (timeout = 10000) => {
    const deadline = Date.now() + timeout;
    while (Date.now() < deadline) {
      try {
        const text = await readFile(statusFile, 'utf8');
        if (text.trim() !== '') return Number(text.trim());
      } catch {
        // not ended yet
      }
      await sleep(100);
    }
    return null;
  };

  return {
    session,
    driver,
    windowId,
    exitStatus,
    async stop() {
      await session.close();
      await driver.stop();
      // Tests remove the document's folder next: penrill has to have ended,
      // so that nothing it still writes lands in a folder being removed.
      await exitStatus(5000);
      await rm(scratch, { recursive: true, force: true });
    },
  };
}

// Calls a backend command from the page and returns {value} or {error}. The
// channel answers with the value's JSON text; anything else is an error here.
export function callCommand(session, cmd, args) {
  return session.executeAsync(
    `const text = await window.webkit.messageHandlers.penrill.postMessage({ cmd: args[0], args: args[1] });
    if (typeof text !== 'string') throw new Error('the answer is not JSON text but ' + typeof text);
    return JSON.parse(text);`,
    cmd,
    args,
  );
}
