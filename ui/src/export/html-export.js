// Export → HTML: a standalone HTML file written through the backend.
import { DocumentState, documentName } from '../document/document-state.js';
import { readDocument } from '../document/document-actions.js';
import { chooseExportPath } from './export-dialog.js';
import { ExportChoices } from './export-menu.js';
import { htmlImagePlaces } from './html-images.js';
import { renderHtmlDocument } from './html-render.js';
import { exportedMessage } from './pandoc-images.js';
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
// The document itself is left alone: not saved, still dirty if it was. Its
// local images are embedded or named from the written file's folder
// (html-images.js), as the Export list's choice says.
export async function exportHtml() {
  const path = await chooseExportPath(htmlFilter);
  if (path === null) return;
  const doc = await readDocument();
  if (doc === null) {
    showToast(nothingExported);
    return;
  }
  try {
    const images = await htmlImagePlaces(doc.text, doc.path, path, ExportChoices.embedImages, invoke);
    const place = (src) => images.places.get(src) ?? null;
    const content = renderHtmlDocument(doc.text, exportTitle(), images.places.size > 0 ? place : null);
    await invoke('save_file', { path, content });
    showToast(exportedMessage(path, images));
  } catch (error) {
    showToast(errorText(error));
  }
}
