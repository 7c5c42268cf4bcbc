// The desktop's recent files as this program keeps them: each document opened
// or saved is added, and the last ones it used that still exist (the backend
// reads the desktop's list and keeps this program's entries) are offered in
// the main menu's "Open Recent".

import { operation } from '../app/shell.js';
import { addMenuSection, setMenuSectionItems } from '../app/main-menu.js';
import { lastComponent, parentPath } from '../sidebar/path-text.js';

export const RECENT_LENGTH = 10;

const recentSection = { label: 'Open Recent', items: [{ kind: 'note', label: 'No recent files' }] };

// `open(path)` opens an entry (through the unsaved-changes question);
// `watchers` follow the list.
const Recent = { entries: [], open: null, watchers: [] };

// The entries to offer for the backend's answer, most recent first: one per
// path, at most RECENT_LENGTH, each named by its file name, with its folder
// when another entry has the same name.
export function recentEntries(paths) {
  if (!Array.isArray(paths)) return [];
  const kept = [...new Set(paths.filter((path) => typeof path === 'string' && lastComponent(path) !== null))];
  const shown = kept.slice(0, RECENT_LENGTH);
  const named = new Map();
  for (const path of shown) named.set(lastComponent(path), (named.get(lastComponent(path)) ?? 0) + 1);
  return shown.map((path) => {
    const name = lastComponent(path);
    return { path, label: named.get(name) > 1 ? `${name} — ${parentPath(path)}` : name };
  });
}

export function recentList() {
  return Recent.entries;
}

// Runs `watcher(entries)` whenever the list changes.
export function watchRecent(watcher) {
  Recent.watchers.push(watcher);
}

export function openRecent(path) {
  return Recent.open?.(path);
}

function menuItems(entries) {
  if (entries.length === 0) return [{ kind: 'note', label: 'No recent files' }];
  return entries.map(({ path, label }) => ({
    kind: 'action',
    label,
    title: path,
    closesMenu: true,
    run: () => openRecent(path),
  }));
}

// Reads the list again; without the backend's answer the last one stays.
export async function refreshRecent() {
  let answer;
  try {
    answer = await operation('recent.list');
  } catch {
    return;
  }
  Recent.entries = recentEntries(answer);
  setMenuSectionItems(recentSection, menuItems(Recent.entries));
  for (const watcher of Recent.watchers) watcher(Recent.entries);
}

// Adds the menu's section, called before the menu is connected, and reads
// the list.
export async function addRecentMenu(open) {
  Recent.open = open;
  addMenuSection(recentSection);
  await refreshRecent();
}

// A document was opened or saved at `path`. The recent list is a convenience:
// when the desktop's list cannot take it, the user is not interrupted.
export async function noteRecent(path) {
  try {
    await operation('recent.add', { path });
  } catch {
    return;
  }
  await refreshRecent();
}
