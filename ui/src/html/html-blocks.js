// HTML in the editor: the HTML node's view (html-view.js), the pairs of
// inline tags (inline-tags.js), and the caret's way into an HTML block: a
// caret put inside its paragraph (by a click beside it, by the browser's
// own moves) and the arrow keys reaching it from a neighbour select the
// block, which opens its source editor.

import { NodeSelection, Plugin, PluginKey, Selection, TextSelection } from '@milkdown/kit/prose/state';
import { htmlSchema } from '@milkdown/kit/preset/commonmark';
import { $prose, $view } from '@milkdown/kit/utils';

import { inlineTags } from './inline-tags.js';
import { htmlView, isHtmlBlock } from './html-view.js';

const entryKey = new PluginKey('penrill-html-entry');

const ARROWS = { ArrowUp: [-1, 'up'], ArrowLeft: [-1, 'left'], ArrowDown: [1, 'down'], ArrowRight: [1, 'right'] };

function selectBlock(tr, $inside, side) {
  return tr.setSelection(NodeSelection.create(tr.doc, $inside.start())).setMeta(entryKey, side);
}

// An arrow key at the edge of a textblock whose neighbour that way is an
// HTML block selects the block (the browser would step over it).
function arrowIntoBlock(view, event) {
  const arrow = ARROWS[event.key];
  if (!arrow || event.shiftKey || event.ctrlKey || event.altKey || event.metaKey) return false;
  const [direction, edge] = arrow;
  const { selection, doc } = view.state;
  if (!(selection instanceof TextSelection) || !selection.empty) return false;
  const $head = selection.$head;
  const next = Selection.findFrom(doc.resolve(direction < 0 ? $head.before() : $head.after()), direction);
  // The layout is asked last, and only beside an HTML block.
  if (!next || !isHtmlBlock(next.$head.parent) || !view.endOfTextblock(edge)) return false;
  view.dispatch(selectBlock(view.state.tr, next.$head, direction < 0 ? 'end' : 'start').scrollIntoView());
  return true;
}

const entry = $prose(
  () =>
    new Plugin({
      key: entryKey,
      state: {
        init: () => null,
        apply: (tr, side) => tr.getMeta(entryKey) ?? (tr.selectionSet ? null : side),
      },
      // Only a caret the user moved there (a click beside the block, the
      // browser's own caret moves) in the focused editor; a caret an edit or
      // a load leaves there stays a caret.
      view: () => ({
        update(view, previous) {
          const { selection, doc } = view.state;
          if (doc !== previous.doc || selection.eq(previous.selection) || !view.hasFocus()) return;
          if (!(selection instanceof TextSelection) || !selection.empty || !isHtmlBlock(selection.$head.parent)) return;
          const side = selection.$head.parentOffset === 0 ? 'start' : 'end';
          view.dispatch(selectBlock(view.state.tr, selection.$head, side));
        },
      }),
      props: {
        handleKeyDown: arrowIntoBlock,
      },
    }),
);

const view = $view(htmlSchema.node, () => (node, editorView, getPos, decorations) =>
  htmlView(node, editorView, getPos, decorations, () => entryKey.getState(editorView.state)),
);

// The plugins, for editor.use().
export const htmlInMarkdown = [inlineTags, entry, view].flat();
