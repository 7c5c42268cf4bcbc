// Export → PDF: the document, rendered with the export style sheet, goes to
// the system print dialog (whose "Print to File" makes the PDF). Only the
// print view is printed (the page style sheet's print rules).
import { readDocument } from '../document/document-actions.js';
import { displayAddress } from '../editor/editor-images.js';
import { nothingExported } from './html-export.js';
import { exportStyleSheet, renderMarkdown } from './html-render.js';
import { printPage } from '../app/shell.js';
import { showToast } from '../app/toast.js';

export const PrintSettings = {
  // How long printing waits for the view's images before it goes ahead.
  imageWaitMs: 10000,
};

// The view lives in the page, so a local image written relative to the
// document would resolve against the page: it goes through the image scheme,
// as in the editor. A template parses without loading anything, so no
// request ever goes to the wrong address.
function printContent(text, documentPath) {
  const template = document.createElement('template');
  template.innerHTML = renderMarkdown(text);
  for (const image of template.content.querySelectorAll('img')) {
    image.setAttribute('src', displayAddress(image.getAttribute('src'), documentPath));
  }
  return template.content;
}

// Resolves once every image of the view has loaded or failed, or after the
// wait limit, so that one slow image cannot hold the dialog back for ever.
function imagesSettled(view) {
  const pending = [...view.querySelectorAll('img')].filter((image) => !image.complete);
  if (pending.length === 0) return Promise.resolve();
  return new Promise((resolve) => {
    let left = pending.length;
    const timer = setTimeout(resolve, PrintSettings.imageWaitMs);
    const settled = () => {
      left -= 1;
      if (left > 0) return;
      clearTimeout(timer);
      resolve();
    };
    for (const image of pending) {
      image.addEventListener('load', settled, { once: true });
      image.addEventListener('error', settled, { once: true });
    }
  });
}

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
  view.replaceChildren(style, printContent(doc.text, doc.path));

  let done = false;
  const finish = () => {
    if (done) return;
    done = true;
    window.removeEventListener('afterprint', finish);
    view.replaceChildren();
  };
  window.addEventListener('afterprint', finish, { once: true });
  await imagesSettled(view);
  if (done) return;
  return printPage().then(finish, finish);
}
