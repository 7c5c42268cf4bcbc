// The sidebar's tree of the open document's folder: lazily listed folders,
// clicks that open files, the context menu that renames, moves and deletes
// entries, and the watch that re-lists an open folder another program
// changed.

import { dialogs, errorText, invoke, listen, openPath, operation } from '../app/shell.js';
import { followPath } from '../document/document-state.js';
import { confirmDelete, promptText } from '../app/modals.js';
import { showToast } from '../app/toast.js';
import { joinPath, lastComponent, parentPath, undecodableNameMessage } from './path-text.js';

// The least rest between two re-lists of one folder, and the rest as a
// multiple of the last re-list's own time: a huge folder that keeps changing
// is re-listed less often, never back to back, so typing goes on between.
const RELIST_REST_MS = 250;
const RELIST_REST_FACTOR = 4;

const COLLAPSED = '\u25B8 ';
const EXPANDED = '\u25BE ';

const tree = {
  sidebar: null,
  onOpenMarkdown: () => {},
  // The folder the tree-folder listener last passed to setTreeRoot.
  lastRootHandedOver: null,
  root: null,
  // Counts rebuilds, so that a listing that arrives after a later rebuild
  // began is dropped instead of being shown beside it.
  rebuild: 0,
  menu: null,
  menuCloser: null,
  menuTimer: null,
  // The folders last handed to the backend's watch, joined.
  watched: null,
};

// Every row's record, found from its label element.
const rows = new WeakMap();
// The folder each list element shows.
const folderOfList = new WeakMap();
// The re-list running for a list element: { again } asks it to list once
// more when it is done, for a change told while it was listing.
const relisting = new WeakMap();
// When each list element may next be re-listed (performance.now() time).
const relistAllowed = new WeakMap();

export function initTree(onOpenMarkdown) {
  tree.sidebar = document.getElementById('sidebar');
  tree.onOpenMarkdown = onOpenMarkdown;
}

export function setTreeRoot(folder) {
  return rebuild(folder);
}

export async function refreshTree() {
  if (tree.root === null) return;
  await rebuild(tree.root);
}

// The rebuild started last wins: an earlier one whose listing arrives late
// leaves the sidebar as the later one made it.
async function rebuild(folder) {
  const generation = ++tree.rebuild;
  const current = () => generation === tree.rebuild;
  tree.root = folder;
  tree.sidebar.replaceChildren();
  const list = await listFolder(folder, current);
  if (!current()) return;
  tree.sidebar.replaceChildren(list);
  watchShownFolders();
}

// A folder's list element with one row per entry, in the backend's order.
export function buildFolderList(folder) {
  return listFolder(folder, () => true);
}

// `wanted` tells whether the list is still to be shown once the listing
// arrives; a failure of a list nobody waits for any more is not reported.
async function listFolder(folder, wanted) {
  let entries = [];
  try {
    entries = await invoke('list_dir', { path: folder });
  } catch (error) {
    if (wanted()) showToast(errorText(error));
  }
  const list = document.createElement('ul');
  list.className = 'tree';
  folderOfList.set(list, folder);
  // The list is not in the page yet, so appending row by row costs no layout.
  for (const entry of entries) list.append(makeRow(entry));
  list.addEventListener('click', (event) => onRowEvent(list, event, clickRow));
  list.addEventListener('contextmenu', (event) => onRowEvent(list, event, rightClickRow));
  return list;
}

function makeRow(entry) {
  const item = document.createElement('li');
  const label = document.createElement('span');
  // Names go in as text: a file called <b>.md shows those characters.
  if (entry.is_dir) {
    label.className = 'tree-dir';
    label.textContent = COLLAPSED + entry.name;
  } else {
    label.className = 'tree-file';
    label.textContent = entry.name;
  }
  if (entry.invalidName) {
    label.classList.add('tree-invalid-name');
    label.title = 'This name is not valid UTF-8';
  }
  item.append(label);
  rows.set(label, { entry, item, label, loaded: false, nested: null });
  return item;
}

// Each list handles the events of its own rows' labels; events from nested
// lists are left to those lists.
function onRowEvent(list, event, handle) {
  const label = event.target.closest?.('.tree-dir, .tree-file');
  if (!label || label.parentElement?.parentElement !== list) return;
  const row = rows.get(label);
  if (row) handle(row, event);
}

// Whether `entry`'s name is only shown text, in which case acting on it
// (`verb`) is refused with the reason.
function refusedName(entry, verb) {
  if (!entry.invalidName) return false;
  showToast(undecodableNameMessage(verb, entry.name));
  return true;
}

function clickRow(row) {
  if (refusedName(row.entry, 'open')) return;
  if (row.entry.is_dir) toggleFolder(row);
  else openFile(row.entry);
}

async function toggleFolder(row) {
  const name = row.entry.name;
  if (!row.loaded) {
    row.loaded = true;
    row.nested = await listFolder(row.entry.path, () => row.item.isConnected);
    row.item.append(row.nested);
    row.label.textContent = EXPANDED + name;
    watchShownFolders();
    return;
  }
  // Still listing for the first time.
  if (!row.nested) return;
  const show = row.nested.style.display === 'none';
  row.nested.style.display = show ? '' : 'none';
  row.label.textContent = (show ? EXPANDED : COLLAPSED) + name;
  watchShownFolders();
}

// The root's list and every list open beneath it, each with its folder.
function shownLists() {
  const shown = [];
  const visit = (list) => {
    shown.push({ folder: folderOfList.get(list), list });
    for (const item of list.children) {
      const row = rows.get(item.firstElementChild);
      if (row?.nested && row.nested.style.display !== 'none') visit(row.nested);
    }
  };
  const root = tree.sidebar?.firstElementChild;
  if (root && folderOfList.has(root)) visit(root);
  return shown;
}

// Hands the backend the folders shown open, when they differ from those it
// watches already. A folder that cannot be watched is only not kept up to
// date: the tree still works as before.
function watchShownFolders() {
  const paths = shownLists().map(({ folder }) => folder);
  const joined = paths.join('\0');
  if (joined === tree.watched) return;
  tree.watched = joined;
  operation('watch.folders', { paths }).catch(() => {});
}

// Follows the backend's notices of open folders that another program changed.
export async function connectTreeWatch() {
  await listen('folder-changed', (change) => relistFolder(change?.path));
}

// Lists `folder` again when it is shown open and brings its rows in line:
// rows of entries still there are kept as they are (expanded, with their
// nested lists), new entries get rows, gone ones lose theirs.
export async function relistFolder(folder) {
  const list = shownLists().find((shown) => shown.folder === folder)?.list;
  if (!list) return;
  const running = relisting.get(list);
  if (running) {
    running.again = true;
    return;
  }
  const mine = { again: true };
  relisting.set(list, mine);
  try {
    while (mine.again) {
      const rest = (relistAllowed.get(list) ?? 0) - performance.now();
      if (rest > 0) await new Promise((resume) => setTimeout(resume, rest));
      if (!list.isConnected) return;
      mine.again = false;
      const started = performance.now();
      let entries;
      try {
        entries = await invoke('list_dir', { path: folder });
      } catch {
        // Gone or unreadable: its parent's own notice takes its row away.
        return;
      }
      if (!list.isConnected) return;
      mergeRows(list, entries);
      const ended = performance.now();
      relistAllowed.set(list, ended + Math.max(RELIST_REST_MS, RELIST_REST_FACTOR * (ended - started)));
    }
  } finally {
    relisting.delete(list);
  }
  watchShownFolders();
}

function rowKey(entry) {
  return `${entry.is_dir ? 'd' : 'f'}${entry.path}`;
}

// Puts `entries`' rows into `list` in their order, moving only rows out of
// place, so that unchanged rows stay where the eye and the scroll left them.
// Rows of entries that are gone go first: left in place, each would put
// every row after it out of step, and a folder of thousands would be
// rebuilt row by row for one file removed.
function mergeRows(list, entries) {
  const kept = new Map();
  for (const item of list.children) {
    const row = rows.get(item.firstElementChild);
    if (row) kept.set(rowKey(row.entry), item);
  }
  const listed = new Set(entries.map(rowKey));
  for (const [key, item] of kept) {
    if (listed.has(key)) continue;
    item.remove();
    kept.delete(key);
  }
  let next = list.firstElementChild;
  for (const entry of entries) {
    const item = kept.get(rowKey(entry)) ?? makeRow(entry);
    if (item === next) next = next.nextElementSibling;
    else list.insertBefore(item, next);
  }
}

export function isMarkdownName(name) {
  return /\.(md|markdown)$/i.test(name);
}

async function openFile(entry) {
  if (isMarkdownName(entry.name)) {
    tree.onOpenMarkdown(entry.path);
    return;
  }
  try {
    await openPath(entry.path);
  } catch (error) {
    showToast(errorText(error));
  }
}

function rightClickRow(row, event) {
  event.preventDefault();
  const { entry } = row;
  showContextMenu(event.clientX, event.clientY, [
    { label: 'Rename\u2026', action: () => renameEntry(entry) },
    { label: 'Move to\u2026', action: () => moveEntry(entry) },
    { label: 'Delete', destructive: true, action: () => deleteEntry(entry) },
  ]);
}

// items: [{ label, destructive, action }]. The menu closes at the next click
// anywhere in the page, an item's click included, before the item runs.
export function showContextMenu(x, y, items) {
  closeContextMenu();
  const menu = document.createElement('div');
  menu.className = 'context-menu';
  menu.style.left = `${x}px`;
  menu.style.top = `${y}px`;
  for (const item of items) {
    const button = document.createElement('button');
    button.textContent = item.label;
    if (item.destructive) button.className = 'danger';
    button.addEventListener('click', () => {
      closeContextMenu();
      item.action();
    });
    menu.append(button);
  }
  document.body.append(menu);
  tree.menu = menu;
  // Registered after the event that opened the menu has been handled, so
  // that event cannot close it.
  tree.menuCloser = () => closeContextMenu();
  tree.menuTimer = setTimeout(() => {
    tree.menuTimer = null;
    document.addEventListener('click', tree.menuCloser, { once: true });
  }, 0);
}

export function closeContextMenu() {
  if (tree.menuTimer !== null) clearTimeout(tree.menuTimer);
  if (tree.menuCloser) document.removeEventListener('click', tree.menuCloser);
  tree.menuTimer = null;
  tree.menuCloser = null;
  tree.menu?.remove();
  tree.menu = null;
}

// Runs a backend change; on success the open document follows the entry to
// `target` when it is the entry or lies inside it, and the tree is rebuilt.
async function change(entry, command, args, target) {
  try {
    await invoke(command, args);
  } catch (error) {
    showToast(errorText(error));
    return;
  }
  if (target !== null) followPath(entry.path, target);
  await refreshTree();
}

export async function renameEntry(entry) {
  if (refusedName(entry, 'rename')) return;
  const answer = await promptText(`Rename "${entry.name}" to:`, entry.name);
  if (answer === null || answer === entry.name) return;
  const parent = parentPath(entry.path);
  const target = parent === null ? null : joinPath(parent, answer);
  await change(entry, 'rename_path', { from: entry.path, newName: answer }, target);
}

export async function moveEntry(entry) {
  if (refusedName(entry, 'move')) return;
  let folder = null;
  try {
    folder = await dialogs.open({ directory: true });
  } catch {
    return; // a dialog that fails counts as cancelled
  }
  if (typeof folder !== 'string') return;
  const name = lastComponent(entry.path);
  const target = name === null ? null : joinPath(folder, name);
  await change(entry, 'move_to_dir', { from: entry.path, destDir: folder }, target);
}

export async function deleteEntry(entry) {
  if (refusedName(entry, 'delete')) return;
  if (!(await confirmDelete(entry.name))) return;
  await change(entry, 'delete_path', { path: entry.path }, null);
}

// Roots the tree at the open document's folder whenever that folder changes;
// saving, edits and reopening in the same folder rebuild nothing.
export function treeFolderListener() {
  return async (state) => {
    const path = state.currentPath;
    if (path === null) return;
    const folder = parentPath(path);
    if (folder === null) return;
    if (folder === tree.lastRootHandedOver) return;
    tree.lastRootHandedOver = folder;
    await setTreeRoot(folder);
  };
}
