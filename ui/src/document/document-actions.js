// Open, Save and Save As, the unsaved-changes guard before every replacement
// of the document, the keyboard shortcuts and the close guard.

import { dialogs, errorText, invoke } from '../app/shell.js';
import { DocumentState, setPath } from './document-state.js';
import {
  currentMarkdown,
  hasEditor,
  isLoading,
  loadGeneration,
  loadMarkdown,
  loadsSettled,
  markSaved,
  readingRest,
  resolveImagesAgain,
} from '../editor/editor-host.js';
import { documentFolder, withImagesOf } from '../editor/editor-images.js';
import { askUnsavedChanges } from '../app/modals.js';
import { bringImagesAlong } from './save-as-images.js';
import { noteRecent } from './recent-files.js';
import { showToast } from '../app/toast.js';
import { isUndecodableNameMessage } from '../sidebar/path-text.js';

export const markdownFilters = [{ name: 'Markdown', extensions: ['md', 'markdown'] }];

const messages = {
  noEditor: 'Nothing was saved: the editor is not available.',
  replaced: 'Nothing was saved: another document was opened meanwhile.',
};

// Opens in flight between the start of their load and the new path: until
// they end, the editor's text and currentPath may belong to different files.
const replacements = new Set();

// Resolves when no document replacement is under way, so that the path and
// the text read next belong together.
export async function documentSettled() {
  for (;;) {
    if (replacements.size > 0) await Promise.allSettled([...replacements]);
    else if (isLoading()) await loadsSettled();
    else return;
  }
}

// The open document's path and text, read together once any load has ended;
// null when there is no editor to read from. Saves and exports use this.
export async function readDocument() {
  await documentSettled();
  if (!hasEditor()) return null;
  return { path: DocumentState.currentPath, text: currentMarkdown() };
}

// Checks that may stop a save before it writes: each gets the path and
// { replaceConfirmed } (the user already chose to replace whatever file is
// there, in the Save As dialog, which asks) and resolves false to cancel
// (e.g. the file changed on disk and the user chose not to overwrite it).
const saveGuards = [];
export function addSaveGuard(guard) {
  saveGuards.push(guard);
}

// Work to finish after the user allowed the window to close and before it is
// destroyed (e.g. dropping the recovery copy of discarded changes).
const closeHooks = [];
export function beforeClose(hook) {
  closeHooks.push(hook);
}

// A native dialog that fails is treated as cancelled; a chosen file whose
// name is not UTF-8 is refused with the reason.
async function choosePath(showDialog) {
  try {
    return await showDialog();
  } catch (error) {
    if (isUndecodableNameMessage(errorText(error))) showToast(errorText(error));
    return null;
  }
}

// Resolves true when the document may be replaced: it is clean, the user
// chose Discard, or chose Save and the save succeeded.
export async function confirmUnsaved() {
  if (!DocumentState.dirty) return true;
  const choice = await askUnsavedChanges();
  if (choice === 'save') return saveDocument();
  return choice === 'discard';
}

// The single road by which a file replaces the document. Never rejects.
export async function openDocument(path) {
  if (!(await confirmUnsaved())) return;
  try {
    const text = await invoke('open_file', { path });
    const replacement = withImagesOf(path, () => loadMarkdown(text)).then(() => setPath(path));
    replacements.add(replacement);
    try {
      await replacement;
    } finally {
      replacements.delete(replacement);
    }
    noteRecent(path);
  } catch (error) {
    showToast(errorText(error));
  }
}

// The question about unsaved changes comes only after a file was picked.
export async function openWithDialog() {
  const path = await choosePath(() => dialogs.open({ filters: markdownFilters, directory: false }));
  if (typeof path !== 'string') return;
  await openDocument(path);
}

// Whether there is a document to save; says why not when there is none.
async function canSave() {
  await documentSettled();
  if (hasEditor()) return true;
  showToast(messages.noEditor);
  return false;
}

// Writes the editor's text to `path`; false when there is no path, the write
// failed (the failure is shown) or another document was loaded since the
// path was chosen (`generation`), leaving the state as it was. A document
// that moved to another folder takes its relative images along and shows
// them from there.
async function writeDocument(path, generation, { replaceConfirmed = false } = {}) {
  if (typeof path !== 'string' || path === '') return false;
  if (!(await canSave())) return false;
  for (const guard of saveGuards) {
    if (!(await guard(path, { replaceConfirmed }))) return false;
  }
  if (loadGeneration() !== generation) {
    showToast(messages.replaced);
    return false;
  }
  const content = currentMarkdown();
  try {
    await invoke('save_file', { path, content });
  } catch (error) {
    showToast(errorText(error));
    return false;
  }
  const oldPath = DocumentState.currentPath;
  setPath(path);
  markSaved(content);
  noteRecent(path);
  if (documentFolder(oldPath) !== documentFolder(path)) await followNewFolder(content, oldPath, path);
  return true;
}

// The document is saved already: a failed copy is only reported.
async function followNewFolder(content, oldPath, path) {
  let message = null;
  try {
    message = await bringImagesAlong(content, oldPath, path, invoke);
  } catch (error) {
    message = errorText(error);
  }
  resolveImagesAgain();
  if (message !== null) showToast(message);
}

export async function saveDocument() {
  if (!(await canSave())) return false;
  const generation = loadGeneration();
  let path = DocumentState.currentPath;
  if (path === null) path = await choosePath(() => dialogs.save({ filters: markdownFilters }));
  return writeDocument(path, generation);
}

export async function saveDocumentAs() {
  if (!(await canSave())) return false;
  const generation = loadGeneration();
  const options = { filters: markdownFilters };
  if (DocumentState.currentPath !== null) options.defaultPath = DocumentState.currentPath;
  // The dialog asks before it answers a file that exists: the question is
  // not asked twice.
  return writeDocument(await choosePath(() => dialogs.save(options)), generation, { replaceConfirmed: true });
}

export function connectToolbar(root) {
  root.getElementById('btn-open').addEventListener('click', () => {
    openWithDialog();
  });
  root.getElementById('btn-save').addEventListener('click', () => {
    saveDocument();
  });
  root.getElementById('btn-save-as').addEventListener('click', () => {
    saveDocumentAs();
  });
}

// Ctrl or Meta with S saves (with Shift: Save As) and with O opens. The
// letter is lower-cased so that Caps Lock and Shift make no difference; Alt
// is not looked at. Other keys keep their default action.
export function connectShortcuts(root) {
  root.addEventListener('keydown', (event) => {
    if (!event.ctrlKey && !event.metaKey) return;
    const key = String(event.key).toLowerCase();
    if (key === 's') {
      event.preventDefault();
      if (event.shiftKey) saveDocumentAs();
      else saveDocument();
    } else if (key === 'o' && !event.shiftKey) {
      event.preventDefault();
      openWithDialog();
    }
  });
}

// The close-request handler. With unsaved changes the close is cancelled at
// once, before any wait, so that it cannot go ahead while the question is
// open; the window is then destroyed here when the user allows it.
export function closeGuard(appWindow) {
  return async (request) => {
    if (!DocumentState.dirty && !readingRest()) return;
    request.preventDefault();
    // While the document's text is still being read, changes made meanwhile
    // are reported only once it is in.
    if (!DocumentState.dirty) {
      await documentSettled();
      if (!DocumentState.dirty) {
        await appWindow.destroy();
        return;
      }
    }
    if (!(await confirmUnsaved())) return;
    for (const hook of closeHooks) {
      try {
        await hook();
      } catch {
        // Nothing may keep a window open that the user allowed to close.
      }
    }
    await appWindow.destroy();
  };
}

export function connectCloseGuard(appWindow) {
  return appWindow.onCloseRequested(closeGuard(appWindow));
}
