// The record of the open document and its change listeners, and the window
// title that follows it.

import { pathAfterMove } from '../sidebar/path-text.js';

export const DocumentState = {
  currentPath: null,
  dirty: false,
};

const listeners = [];

// Whether the file may no longer hold the text the editor compares with (the
// last text loaded or saved): it vanished, it changed on disk and the user
// kept their own text, or the text was recovered from a lost session. Then
// edits that bring the text back to that one do not make the document clean;
// only a save or another open does.
const Baseline = { offDisk: false };

// Listeners run on every change, in the order they were subscribed; there is
// no removal.
export function subscribe(listener) {
  listeners.push(listener);
}

// A successful open or save: the document now matches the file at `path`.
// Notifies even when nothing changed, so the title and tree are refreshed.
export function setPath(path) {
  DocumentState.currentPath = path;
  DocumentState.dirty = false;
  Baseline.offDisk = false;
  notify();
}

// The program itself renamed or moved the file or folder at `from` to `to`.
// When that was the open document or a folder holding it, the document's path
// follows, so the next save goes to the file where it now is; the text and the
// dirty mark stay as they were.
export function followPath(from, to) {
  if (DocumentState.currentPath === null) return;
  const moved = pathAfterMove(DocumentState.currentPath, from, to);
  if (moved === null || moved === DocumentState.currentPath) return;
  DocumentState.currentPath = moved;
  notify();
}

// A text kept from a session that ended unexpectedly: it belongs to `path`
// (null for an untitled document) but is not what that file holds.
export function restoreDocument(path) {
  DocumentState.currentPath = path ?? null;
  DocumentState.dirty = true;
  Baseline.offDisk = true;
  notify();
}

// The file no longer holds the document's last loaded or saved text: the
// document is dirty until it is saved or another one is opened.
export function markOffDisk() {
  Baseline.offDisk = true;
  setDirty(true);
}

export function setDirty(value) {
  value = value || Baseline.offDisk;
  if (value === DocumentState.dirty) return;
  DocumentState.dirty = value;
  notify();
}

// An asynchronous listener is started, not awaited.
export function notify() {
  for (const listener of listeners) listener(DocumentState);
}

// The file name shown for a path: the part after the last "/" or "\", the
// whole path when that part is empty, "Untitled" for no path.
export function documentName(path) {
  if (path === null || path === undefined || path === '') return 'Untitled';
  const name = path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
  return name === '' ? path : name;
}

export function windowTitle(state) {
  return `${state.dirty ? '● ' : ''}${documentName(state.currentPath)} — penrill`;
}

// A listener that keeps the window's title in step with the document. The
// title is set without waiting; a failure to set it has nobody to tell.
export function titleListener(appWindow) {
  return (state) => {
    Promise.resolve(appWindow.setTitle(windowTitle(state))).catch(() => {});
  };
}
