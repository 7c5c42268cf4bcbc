// The one Crepe editor inside the page's editor element, and the last
// Markdown text it is known to hold.
//
// Images (local ones shown, pasted ones kept beside the document) are set up
// by editor-images.js.

import { Crepe } from '@milkdown/crepe';
import { editorViewCtx, serializerCtx } from '@milkdown/kit/core';

import { configureImages, withImageOptions } from './editor-images.js';

export const EditorHost = {
  hostElement: null,
  onDirty: () => {},
  editor: null,
  lastMarkdown: '',
  // The document as the last load created it, until the first real change.
  loadedDocument: null,
};

// Crepe needs a real browser; tests replace it through setEditorFactory.
let makeEditor = (options) => new Crepe(options);

export function setEditorFactory(factory) {
  makeEditor = factory;
}

// Loads queue behind each other so that two editors never live at once.
let loadQueue = Promise.resolve();
let loading = false;

export async function initEditor(hostElement, onDirty) {
  EditorHost.hostElement = hostElement;
  EditorHost.onDirty = onDirty;
  await loadMarkdown('');
}

// Replaces the editor by a fresh one showing `text`, so undo history,
// selection and scrolling start afresh. Resolves when the new editor is ready.
export function loadMarkdown(text) {
  const load = loadQueue.then(() => replaceEditor(text));
  loadQueue = load.catch(() => {});
  return load;
}

async function replaceEditor(text) {
  loading = true;
  const previous = { text: currentMarkdown(), lastMarkdown: EditorHost.lastMarkdown };
  try {
    const old = EditorHost.editor;
    if (old) {
      EditorHost.editor = null;
      await old.destroy();
    }
    try {
      await createEditor(text);
    } catch (error) {
      // The old editor is gone: bring its text back rather than leave an empty
      // editor that a later Save would write over the document's file.
      await createEditor(previous.text).catch(() => {});
      EditorHost.lastMarkdown = previous.lastMarkdown;
      throw error;
    }
  } finally {
    loading = false;
  }
}

async function createEditor(text) {
  EditorHost.hostElement.replaceChildren();
  EditorHost.lastMarkdown = text;
  const editor = makeEditor(withImageOptions({ root: EditorHost.hostElement, defaultValue: text }));
  configureImages(editor);
  EditorHost.loadedDocument = null;
  editor.on((listener) => {
    listener.markdownUpdated((ctx, markdown) => reportMarkdown(ctx, markdown));
  });
  await editor.create();
  EditorHost.editor = editor;
  EditorHost.loadedDocument = editorDocument(editor);
}

// The editor's document node, when the editor exposes its context.
function editorDocument(editor) {
  if (!editor.editor?.action) return null;
  return editor.editor.action((ctx) => ctx.get(editorViewCtx).state.doc);
}

// Crepe reports the whole document after a pause in editing; only a text
// that differs from the last known one marks the document changed.
function reportMarkdown(ctx, markdown) {
  if (markdown === EditorHost.lastMarkdown) return;
  if (isLoadedDocument(ctx, markdown)) {
    // The editor settled the freshly loaded document (task-list items, for
    // one) and wrote it in its own Markdown style: not an edit.
    EditorHost.lastMarkdown = markdown;
    return;
  }
  EditorHost.loadedDocument = null;
  EditorHost.lastMarkdown = markdown;
  EditorHost.onDirty();
}

// Whether a reported text is still the document as loaded: the same node, an
// equal one, or one the editor writes out exactly as the loaded one.
function isLoadedDocument(ctx, markdown) {
  const loaded = EditorHost.loadedDocument;
  if (!loaded || !ctx) return false;
  const current = ctx.get(editorViewCtx).state.doc;
  if (current === loaded || current.eq(loaded)) return true;
  return ctx.get(serializerCtx)(loaded) === markdown;
}

// While a load runs there is no live editor; the text being loaded (or the
// last one known) stands in for it.
export function currentMarkdown() {
  if (EditorHost.editor) return EditorHost.editor.getMarkdown();
  return loading ? EditorHost.lastMarkdown : '';
}
