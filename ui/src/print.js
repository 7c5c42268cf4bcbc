// Export → PDF: the document, rendered with the export style sheet, goes to
// the system print dialog (whose "Print to File" makes the PDF). Only the
// print view is printed (the page style sheet's print rules).
import { readDocument } from './document-actions.js';
import { nothingExported } from './html-export.js';
import { exportStyleSheet, markdownRenderer } from './html-render.js';
import { printPage } from './shell.js';
import { showToast } from './toast.js';

// Fills the print view and has the shell print the page. The view's style
// element restyles the whole page while it is there, so the view is emptied
// as soon as printing has ended (printed, cancelled or failed), whichever
// signal says so first. Resolves then. A load in flight is waited for, so the
// printed text is the document's whole text.
export async function printDocument() {
  const doc = await readDocument();
  if (doc === null) {
    showToast(nothingExported);
    return;
  }
  const view = document.getElementById('print-view');
  const style = document.createElement('style');
  style.textContent = exportStyleSheet;
  view.replaceChildren(style);
  view.insertAdjacentHTML('beforeend', markdownRenderer.render(doc.text));

  let done = false;
  const finish = () => {
    if (done) return;
    done = true;
    window.removeEventListener('afterprint', finish);
    view.replaceChildren();
  };
  window.addEventListener('afterprint', finish, { once: true });
  return printPage().then(finish, finish);
}
