// The editor's view of an HTML node. The editor holds HTML as atoms with
// their source: a paragraph holding nothing but one is an HTML block, drawn
// as it renders (html-sanitizer.js); a comment is a small mark whose source
// shows on hover; inline tags are drawn as inline-tags.js tells. The
// selection on an HTML block (a click, the caret arriving by the keys,
// html-blocks.js) turns it into a source editor with the code block's look;
// what is typed there is the node's source, written back as typed.

import { NodeSelection, Selection, TextSelection } from '@milkdown/kit/prose/state';

import { renderHtml, showsSomething } from './html-sanitizer.js';
import { isComment, loneTagKind } from './inline-tags.js';

// Whether `parent` is an HTML block: a paragraph holding one HTML node only.
export function isHtmlBlock(parent) {
  return parent.type.name === 'paragraph' && parent.childCount === 1 && parent.firstChild.type.name === 'html';
}

function kindOf(node, view, getPos, decorations) {
  const tagged = decorations.find((decoration) => decoration.spec.penrillHtmlTag)?.spec.penrillHtmlTag;
  if (tagged) return tagged;
  const value = node.attrs.value;
  const pos = getPos();
  if (pos !== undefined && isHtmlBlock(view.state.doc.resolve(pos).parent)) return isComment(value) ? 'block-comment' : 'block';
  return loneTagKind(value);
}

const CLASSES = {
  block: 'penrill-html-block',
  'block-comment': 'penrill-html-block penrill-html-comment',
  comment: 'penrill-html-comment',
  open: 'penrill-html-tag',
  close: 'penrill-html-tag',
  anchor: 'penrill-html-anchor',
  break: 'penrill-html-break',
  image: 'penrill-html-image',
  nothing: 'penrill-html-tag',
  text: 'penrill-html-text',
};

// Fills `dom` with what `value` shows as `kind`.
function draw(dom, kind, value) {
  dom.className = CLASSES[kind];
  dom.removeAttribute('title');
  const doc = dom.ownerDocument;
  if (kind === 'block' || kind === 'image') {
    const rendered = renderHtml(value, doc);
    if (showsSomething(rendered)) {
      dom.replaceChildren(rendered);
      return;
    }
    // Markup that renders nothing (a lone opening tag, a script) shows its
    // source, dimmed, so that the block can be seen and edited.
    dom.classList.add('penrill-html-unrendered');
    dom.textContent = value;
    return;
  }
  if (kind === 'text') {
    dom.textContent = value;
    return;
  }
  if (kind === 'break') {
    dom.replaceChildren(doc.createElement('br'));
    return;
  }
  // Comments, anchors and the tags of a pair: their source on hover.
  dom.title = value;
  dom.replaceChildren();
}

// `entrySide()`: where the caret came into the block from ('start' or 'end').
export function htmlView(node, view, getPos, decorations, entrySide = () => null) {
  let current = node;
  const kind = kindOf(node, view, getPos, decorations);
  let editor = null;
  let closing = () => {};
  const block = kind === 'block' || kind === 'block-comment';
  const dom = view.dom.ownerDocument.createElement('span');
  dom.dataset.type = 'html';
  dom.contentEditable = 'false';
  draw(dom, kind, node.attrs.value);

  const leave = (direction) => {
    const pos = getPos();
    if (pos === undefined) return;
    const { state } = view;
    const $pos = state.doc.resolve(pos);
    const side = direction < 0 ? $pos.before() : $pos.after();
    let tr = state.tr;
    let target = Selection.findFrom(state.doc.resolve(side), direction);
    if (!target) {
      // Nothing on that side: an empty paragraph to go on with.
      tr = tr.insert(side, state.schema.nodes.paragraph.create());
      target = TextSelection.create(tr.doc, side + 1);
    }
    view.focus();
    view.dispatch(tr.setSelection(target).scrollIntoView());
  };

  const openEditor = (entry) => {
    const doc = dom.ownerDocument;
    const area = doc.createElement('textarea');
    area.className = 'milkdown-code-block-placeholder penrill-html-source';
    area.spellcheck = false;
    area.value = current.attrs.value;
    area.setAttribute('aria-label', 'HTML source');
    const fit = () => {
      area.style.height = 'auto';
      area.style.height = `${area.scrollHeight}px`;
    };
    area.addEventListener('input', () => {
      const pos = getPos();
      if (pos === undefined || area.value === current.attrs.value) return;
      view.dispatch(view.state.tr.setNodeAttribute(pos, 'value', area.value));
      fit();
    });
    area.addEventListener('keydown', (event) => {
      if (event.shiftKey || event.ctrlKey || event.altKey || event.metaKey) return;
      const { selectionStart: start, selectionEnd: end, value } = area;
      const firstLine = !value.slice(0, start).includes('\n');
      const lastLine = !value.slice(end).includes('\n');
      const before = (event.key === 'ArrowUp' && firstLine) || (event.key === 'ArrowLeft' && end === 0);
      const after = (event.key === 'ArrowDown' && lastLine) || (event.key === 'ArrowRight' && start === value.length) || event.key === 'Escape';
      if (!before && !after) return;
      event.preventDefault();
      leave(before ? -1 : 1);
    });
    dom.className = `${CLASSES[kind]} milkdown-code-block penrill-html-editing`;
    dom.removeAttribute('title');
    dom.replaceChildren(area);
    editor = area;
    const caret = entry === 'end' ? area.value.length : 0;
    area.setSelectionRange(caret, caret);
    area.focus({ preventScroll: true });
    fit();
    // The editor's handling of the click that selected the block (when the
    // button goes up) gives the focus back to the editor: take it again.
    const refocus = () =>
      setTimeout(() => {
        const { selection } = view.state;
        if (editor === area && selection instanceof NodeSelection && selection.from === getPos()) area.focus({ preventScroll: true });
      }, 0);
    doc.addEventListener('mouseup', refocus, { capture: true, once: true });
    closing = () => doc.removeEventListener('mouseup', refocus, { capture: true });
  };

  return {
    dom,
    update(next, nextDecorations) {
      if (next.type !== current.type) return false;
      const nextKind = kindOf(next, view, getPos, nextDecorations);
      if (nextKind !== kind) return false;
      const changed = next.attrs.value !== current.attrs.value;
      current = next;
      if (changed && !editor) draw(dom, kind, next.attrs.value);
      else if (changed && editor.value !== next.attrs.value) editor.value = next.attrs.value;
      return true;
    },
    selectNode() {
      dom.classList.add('ProseMirror-selectednode');
      if (block && !editor) openEditor(entrySide() ?? 'start');
    },
    deselectNode() {
      dom.classList.remove('ProseMirror-selectednode');
      if (!editor) return;
      editor = null;
      closing();
      draw(dom, kind, current.attrs.value);
    },
    // The source editor's events are its own.
    stopEvent: (event) => editor !== null && editor.contains(event.target),
    ignoreMutation: () => true,
    destroy() {
      editor = null;
      closing();
    },
  };
}
