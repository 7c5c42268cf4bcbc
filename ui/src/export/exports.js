// What each entry of the Export list starts.
import { exportHtml } from './html-export.js';
import { exportWithPandoc } from './pandoc-export.js';
import { printDocument } from './print.js';

// The HTML and Pandoc exports are awaited; the print is only started.
export function runExport(format) {
  if (format === 'html') return exportHtml();
  if (format === 'pdf') {
    printDocument();
    return undefined;
  }
  return exportWithPandoc(format);
}
