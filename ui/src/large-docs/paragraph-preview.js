// A paragraph far longer than a screen (a megabyte on one line) is shown as
// a preview until the user goes into it: the start of its text, plain and
// not editable, and a line saying how much follows. Drawing the whole
// paragraph makes the browser build and lay out every word, link and formula
// of it as one box, again after every change around it; the preview costs a
// few screens of plain text. The paragraph stays the editor's node: saving
// writes it from its source, and a click in the preview puts the caret where
// it was clicked, which draws the paragraph for real.

import { TextSelection } from '@milkdown/kit/prose/state';

// hugeSize: from what size (in document positions) a paragraph is
// previewed; shown: how many characters of its text the preview shows.
export const ParagraphPreview = { hugeSize: 100 * 1024, shown: 16 * 1024 };

// Whether `node` is a paragraph to preview.
export function isHugeParagraph(node) {
  return node.type.name === 'paragraph' && node.content.size >= ParagraphPreview.hugeSize;
}

// What an inline leaf (a formula, an image, a line break) shows as text.
function leafText(node) {
  if (typeof node.type.spec.leafText === 'function') return node.type.spec.leafText(node);
  const { value, alt } = node.attrs;
  if (typeof value === 'string') return value;
  return typeof alt === 'string' ? alt : ' ';
}

// The preview's runs of text: each inline child of `node` as its text, with
// the offset it starts at in the paragraph, as far as `limit` characters.
export function previewRuns(node, limit = ParagraphPreview.shown) {
  const runs = [];
  let length = 0;
  node.forEach((child, offset) => {
    if (length >= limit) return;
    const whole = child.isText ? child.text : leafText(child);
    const text = whole.slice(0, limit - length);
    if (text === '') return;
    runs.push({ text, offset, isText: child.isText });
    length += text.length;
  });
  return runs;
}

// The preview's element for `node`, at getPos() in `view`; the caller keeps
// it as a placeholder that the selection makes real.
export function paragraphPreviewElement(view, node, getPos) {
  const dom = document.createElement('p');
  dom.dataset.penrillPreview = 'paragraph';
  dom.setAttribute('contenteditable', 'false');
  const runs = previewRuns(node);
  let shown = 0;
  for (const run of runs) {
    const span = document.createElement('span');
    span.textContent = run.text;
    dom.append(span);
    shown += run.text.length;
  }
  const rest = node.textContent.length - shown;
  if (rest > 0) {
    const more = document.createElement('span');
    more.className = 'penrill-paragraph-more';
    more.textContent = ` … ${rest.toLocaleString('en')} more characters: click the paragraph to edit it`;
    dom.append(more);
  }
  dom.addEventListener('mousedown', (event) => {
    const at = getPos();
    if (at === undefined || event.button !== 0) return;
    event.preventDefault();
    const inside = at + 1 + clickedOffset(dom, runs, event);
    const { state } = view;
    view.dispatch(state.tr.setSelection(TextSelection.near(state.doc.resolve(inside))).scrollIntoView());
    view.focus();
  });
  return dom;
}

// The offset in the paragraph's content of the point clicked: in the run
// clicked, at the character under the pointer where the browser tells it
// (at the run's start otherwise); the note after the text means its end.
function clickedOffset(dom, runs, event) {
  const spans = [...dom.children];
  const index = spans.indexOf(event.target);
  const run = runs[index];
  if (!run) {
    const last = runs.at(-1);
    if (index < 0 || !last) return 0;
    return last.offset + (last.isText ? last.text.length : 1);
  }
  if (!run.isText) return run.offset;
  const caret = document.caretRangeFromPoint?.(event.clientX, event.clientY);
  const within = caret && caret.startContainer.parentNode === event.target ? caret.startOffset : 0;
  return run.offset + within;
}
