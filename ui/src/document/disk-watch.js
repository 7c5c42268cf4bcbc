// Keeps the open document in step with its file on disk. The backend follows
// the file the document belongs to and tells of changes that other programs
// make; its own reads and writes, and renames, moves and deletions made
// through its commands, do not count. A clean document reloads; unsaved
// changes are never dropped without asking; a file that disappeared leaves
// the document marked changed; and a save over a change made on disk asks.

import { errorText, invoke, listen, operation } from '../app/shell.js';
import { DocumentState, documentName, markOffDisk, setPath, subscribe } from './document-state.js';
import { holdsUnsavedText, loadMarkdown } from '../editor/editor-host.js';
import { withImagesOf } from '../editor/editor-images.js';
import { addSaveGuard } from './document-actions.js';
import { askChoice } from '../app/modals.js';
import { showToast } from '../app/toast.js';

export const DiskWatch = {
  // The file followed, as DocumentState names it (null: none).
  path: null,
  // The backend's token for the state the document was read or saved in.
  baseline: null,
  // The outside version the user chose to keep their own text over.
  keptVersion: null,
  // One reaction at a time; events during it lead to one more look.
  busy: false,
  again: false,
};

// What to do about the document's file as the backend now finds it.
//   dirty: the document has unsaved changes
//   disk: 'same' (untouched, or our own save), 'changed' or 'missing'
//   keptOver: the user already chose to keep their text over this change
// Answers 'none', 'reload', 'ask' (reload or keep) or 'mark-dirty'.
export function diskChangeAction({ dirty, disk, keptOver = false }) {
  if (disk === 'changed') {
    if (keptOver) return 'none';
    return dirty ? 'ask' : 'reload';
  }
  if (disk === 'missing') return 'mark-dirty';
  return 'none';
}

export const messages = {
  reloaded: (name) => `${name} changed on disk and was reloaded.`,
  changedWhileDirty: (name) => `${name} changed on disk.`,
  missing: (name) => `${name} was deleted or moved on disk. Save to write it again.`,
  overwrite: (name) =>
    `${name} changed on disk since it was opened or last saved. Overwrite it with this document?`,
};

// Follows `path` (null: nothing). `baseline` is the token of an older state
// the text started from (a restored text); without it the backend takes the
// state of its last read or write of the file.
export async function followPath(path, baseline = null) {
  DiskWatch.path = path;
  DiskWatch.keptVersion = null;
  const args = { path: path ?? '' };
  if (baseline) args.baseline = baseline;
  try {
    DiskWatch.baseline = await operation('watch.follow', args);
  } catch {
    // Without a watch the document still works; nothing is reloaded.
    DiskWatch.baseline = null;
  }
}

function followDocument(state) {
  if (state.currentPath !== DiskWatch.path) followPath(state.currentPath);
}

async function checkDisk(path) {
  const found = await operation('watch.check', { path });
  return { state: found?.state ?? 'same', version: found?.version ?? '' };
}

// Reads the file and shows its text. With `unlessEdited`, the document is
// looked at once the text is read, just before it is replaced: when anything
// was typed since the reload was decided on, nothing is replaced. Answers
// 'reloaded', 'edited' or 'failed' (the failure is shown). A file that can no
// longer be read (it went between the look and the read) does not hold the
// document's text: the document stays dirty until it is saved.
async function reload(path, { unlessEdited = false } = {}) {
  try {
    const text = await invoke('open_file', { path });
    const outcome = await withImagesOf(path, () => {
      if (unlessEdited && (DocumentState.dirty || holdsUnsavedText())) return 'edited';
      return loadMarkdown(text).then(() => 'reloaded');
    });
    if (outcome === 'reloaded') setPath(path);
    return outcome;
  } catch (error) {
    if (path === DocumentState.currentPath) markOffDisk();
    showToast(errorText(error));
    return 'failed';
  }
}

async function reactToDisk(path) {
  if (path !== DocumentState.currentPath || path !== DiskWatch.path) return;
  let found;
  try {
    found = await checkDisk(path);
  } catch {
    return;
  }
  const name = documentName(path);
  const action = diskChangeAction({
    dirty: DocumentState.dirty,
    disk: found.state,
    keptOver: found.version === DiskWatch.keptVersion,
  });
  if (action === 'reload') {
    // The document was clean when the change was seen; what the user typed
    // while the file was read is asked about as for a dirty document.
    const outcome = await reload(path, { unlessEdited: true });
    if (outcome === 'reloaded') showToast(messages.reloaded(name));
    else if (outcome === 'edited') await askReloadOrKeep(path, found.version);
  } else if (action === 'ask') {
    await askReloadOrKeep(path, found.version);
  } else if (action === 'mark-dirty') {
    markOffDisk();
    showToast(messages.missing(name));
  }
}

// The file changed on disk and the document holds text of the user's own.
async function askReloadOrKeep(path, version) {
  const name = documentName(path);
  const choice = await askChoice(messages.changedWhileDirty(name), [
    ['Reload and lose my changes', 'reload'],
    ['Keep mine', 'keep'],
  ]);
  if (path !== DocumentState.currentPath) return;
  if (choice === 'reload') {
    if ((await reload(path)) === 'reloaded') showToast(messages.reloaded(name));
  } else {
    DiskWatch.keptVersion = version;
    markOffDisk();
  }
}

async function onFileChanged(payload) {
  if (!payload || payload.path !== DiskWatch.path) return;
  if (DiskWatch.busy) {
    DiskWatch.again = true;
    return;
  }
  DiskWatch.busy = true;
  try {
    do {
      DiskWatch.again = false;
      await reactToDisk(payload.path);
    } while (DiskWatch.again);
  } finally {
    DiskWatch.busy = false;
  }
}

// Before a save over the document's own file: when another program changed
// that file since it was read or saved, asks whether to overwrite it, unless
// the user has just chosen to replace that file (Save As onto it).
export async function confirmOverwrite(path, { replaceConfirmed = false } = {}) {
  if (replaceConfirmed) return true;
  if (path !== DocumentState.currentPath || path !== DiskWatch.path) return true;
  let found;
  try {
    found = await checkDisk(path);
  } catch {
    return true;
  }
  if (found.state !== 'changed') return true;
  const choice = await askChoice(messages.overwrite(documentName(path)), [
    ['Overwrite', 'overwrite'],
    ['Cancel', 'cancel'],
  ]);
  return choice === 'overwrite';
}

export async function connectDiskWatch() {
  subscribe(followDocument);
  addSaveGuard(confirmOverwrite);
  await listen('file-changed', onFileChanged);
}
