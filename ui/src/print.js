// Export → PDF: the document, rendered with the export style sheet, goes to
// the system print dialog (whose "Print to File" makes the PDF). Only the
// print view is printed (the page style sheet's print rules).
import { currentMarkdown } from './editor-host.js';
import { exportStyleSheet, markdownRenderer } from './html-render.js';
import { printPage } from './shell.js';

// Fills the print view and has the shell print the page. The view's style
// element restyles the whole page while it is there, so the view is emptied
// as soon as printing has ended (printed, cancelled or failed), whichever
// signal says so first. Resolves then.
export function printDocument() {
  const view = document.getElementById('print-view');
  const style = document.createElement('style');
  style.textContent = exportStyleSheet;
  view.replaceChildren(style);
  view.insertAdjacentHTML('beforeend', markdownRenderer.render(currentMarkdown()));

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
