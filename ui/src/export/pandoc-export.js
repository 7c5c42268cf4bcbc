// Export → Word, OpenDocument, RTF: the backend runs Pandoc.
import { readDocument } from '../document/document-actions.js';
import { chooseExportPath } from './export-dialog.js';
import { errorText, invoke } from '../app/shell.js';
import { nothingExported } from './html-export.js';
import { exportedMessage, prepareForPandoc } from './pandoc-images.js';
import { showToast } from '../app/toast.js';

// The save dialog's one filter for each format key.
export const pandocFilters = {
  docx: { name: 'Word', extensions: ['docx'] },
  odt: { name: 'OpenDocument', extensions: ['odt'] },
  rtf: { name: 'Rich Text', extensions: ['rtf'] },
};

// The format key goes to Pandoc as it is; the path from the dialog unchanged.
// Pandoc gets a copy whose images it can find from anywhere and that names
// no local file other than images (pandoc-images.js).
export async function exportWithPandoc(format) {
  const filter = Object.hasOwn(pandocFilters, format) ? pandocFilters[format] : null;
  const outPath = await chooseExportPath(filter ?? { name: format, extensions: [format] });
  if (outPath === null) return;
  const doc = await readDocument();
  if (doc === null) {
    showToast(nothingExported);
    return;
  }
  try {
    const copy = await prepareForPandoc(doc.text, doc.path, invoke);
    const written = await invoke('export_pandoc', { markdown: copy.markdown, format, outPath });
    showToast(exportedMessage(written, copy));
  } catch (error) {
    showToast(errorText(error));
  }
}
