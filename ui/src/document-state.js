// The record of the open document and its change listeners, and the window
// title that follows it.

export const DocumentState = {
  currentPath: null,
  dirty: false,
};

const listeners = [];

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
  notify();
}

export function setDirty(value) {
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
