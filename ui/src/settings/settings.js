// The page's view of the user's settings, kept by the backend: read once at
// start, changed through the backend, and followed as they change (whoever
// changed them).

import { listen, operation } from '../app/shell.js';

const values = new Map();
const watchers = new Map();

function tell(key, value) {
  values.set(key, value);
  for (const watcher of watchers.get(key) ?? []) {
    try {
      watcher(value);
    } catch {
      // One watcher's failure must not keep the change from the others.
    }
  }
}

// Reads every setting and starts following their changes. Without the
// backend the page keeps the values it was given as defaults.
export async function loadSettings() {
  await listen('settings-changed', (change) => {
    if (change && typeof change.key === 'string') tell(change.key, change.value);
  });
  const all = await operation('settings.get');
  for (const [key, value] of Object.entries(all ?? {})) tell(key, value);
}

export function setting(key, fallback) {
  return values.has(key) ? values.get(key) : fallback;
}

// Stores a setting; rejects with the backend's one-line reason, leaving the
// value as it was.
export async function changeSetting(key, value) {
  await operation('settings.set', { key, value });
  // Read back at once, before the backend's change event arrives (it tells
  // the watchers).
  values.set(key, value);
}

// Runs `watcher(value)` for every later change of `key`.
export function watchSetting(key, watcher) {
  if (!watchers.has(key)) watchers.set(key, []);
  watchers.get(key).push(watcher);
}
