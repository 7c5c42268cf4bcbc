// A page that runs the real editor host over a list of Markdown texts and
// hands back what it would save: unedited, and after one word was appended to
// the first paragraph. The end-to-end corpus test drives it.
import '@milkdown/crepe/theme/common/style.css';
import '@milkdown/crepe/theme/frame.css';

import { Crepe } from '@milkdown/crepe';
import { editorViewCtx } from '@milkdown/kit/core';
import { EditorHost, currentMarkdown, initEditor, loadMarkdown } from '../../src/editor/editor-host.js';

const APPENDED = ' appendedword';

function view() {
  return EditorHost.editor.editor.action((ctx) => ctx.get(editorViewCtx));
}

// Appends the word at the end of the first paragraph, wherever it sits. The
// empty paragraph the editor keeps at the end for the cursor is not one of
// the document's.
function appendToFirstParagraph() {
  const editorView = view();
  const { doc } = editorView.state;
  let target = null;
  doc.descendants((node, pos) => {
    if (target !== null) return false;
    const trailing = node === doc.lastChild && node.content.size === 0;
    if (node.type.name === 'paragraph' && !trailing) {
      target = { end: pos + node.nodeSize - 1, empty: node.content.size === 0 };
      return false;
    }
    return true;
  });
  if (target === null) return false;
  const word = target.empty ? APPENDED.trim() : APPENDED;
  editorView.dispatch(editorView.state.tr.insertText(word, target.end));
  return true;
}

// What Crepe as it comes would save: the baseline the figures are set beside.
async function stockMarkdown(text) {
  const crepe = new Crepe({ root: document.getElementById('stock'), defaultValue: text });
  await crepe.create();
  try {
    return crepe.getMarkdown();
  } finally {
    await crepe.destroy();
  }
}

async function runCase(text) {
  try {
    const stock = await stockMarkdown(text);
    await loadMarkdown(text);
    const saved = currentMarkdown();
    const edited = appendToFirstParagraph() ? currentMarkdown() : null;
    return { saved, stock, edited };
  } catch (error) {
    return { error: String(error?.stack ?? error) };
  }
}

window.editorCorpus = {
  appended: APPENDED,
  ready: initEditor(document.getElementById('editor'), () => {}).then(() => true),
  async run(texts) {
    const results = [];
    for (const text of texts) results.push(await runCase(text));
    return results;
  },
};
