// Export → HTML: a standalone HTML file written through the backend.
import { DocumentState, documentName } from '../document/document-state.js';
import { readDocument } from '../document/document-actions.js';
import { chooseExportPath } from './export-dialog.js';
import { renderHtmlDocument } from './html-render.js';
import { errorText, invoke } from '../app/shell.js';
import { showToast } from '../app/toast.js';

export const nothingExported = 'Nothing was exported: the editor is not available.';

export const htmlFilter = { name: 'HTML', extensions: ['html'] };

// The document's file name with its extension, "Untitled" without a file.
export function exportTitle() {
  return documentName(DocumentState.currentPath);
}

// The text is taken after the dialog, so edits made meanwhile are exported,
// and after any load in flight, so the title and the text belong together.
// The document itself is left alone: not saved, still dirty if it was.
export async function exportHtml() {
  const path = await chooseExportPath(htmlFilter);
  if (path === null) return;
  const doc = await readDocument();
  if (doc === null) {
    showToast(nothingExported);
    return;
  }
  try {
    const content = renderHtmlDocument(doc.text, exportTitle());
    await invoke('save_file', { path, content });
    showToast(`Exported: ${path}`);
  } catch (error) {
    showToast(errorText(error));
  }
}
