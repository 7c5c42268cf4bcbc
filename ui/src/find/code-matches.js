// The find bar's highlights inside a code block's CodeMirror view, which
// draws its own text: ProseMirror hands the node view its inner
// decorations, and those of the find bar become CodeMirror marks (the
// block's text is CodeMirror's document, offset for offset). Loaded with
// the code-block editor.

import { StateEffect, StateField } from '@codemirror/state';
import { Decoration, EditorView } from '@codemirror/view';

const setMatches = StateEffect.define();
const marks = {
  match: Decoration.mark({ class: 'penrill-find-match' }),
  current: Decoration.mark({ class: 'penrill-find-match penrill-find-current' }),
};

// The CodeMirror extension that holds the marks.
export const findMatchesField = StateField.define({
  create: () => Decoration.none,
  update(value, tr) {
    for (const effect of tr.effects) if (effect.is(setMatches)) return effect.value;
    return tr.docChanged ? value.map(tr.changes) : value;
  },
  provide: (field) => EditorView.decorations.from(field),
});

// The find bar's decorations among `inner` (a node's inner decorations):
// [{ from, to, kind }] in order.
function findRanges(inner, size) {
  const ranges = [];
  inner?.forEachSet((set) => {
    for (const decoration of set.find()) {
      const kind = decoration.spec?.penrillFind;
      if (kind && decoration.from >= 0 && decoration.to <= size) ranges.push({ from: decoration.from, to: decoration.to, kind });
    }
  });
  return ranges.sort((a, b) => a.from - b.from || a.to - b.to);
}

// Shows the find bar's matches of `inner` in `block`'s CodeMirror (a
// Milkdown code-block view), when they changed.
function show(block, inner) {
  const cm = block.cm;
  if (!cm) return;
  const ranges = findRanges(inner, cm.state.doc.length);
  const key = ranges.map(({ from, to, kind }) => `${from}-${to}${kind[0]}`).join();
  if (key === (block.penrillFindShown ?? '')) return;
  block.penrillFindShown = key;
  const set = Decoration.set(ranges.map(({ from, to, kind }) => marks[kind].range(from, to)));
  cm.dispatch({ effects: setMatches.of(set) });
}

// `block` (a code-block node view made with `inner`, its inner
// decorations) showing the find bar's matches as they change.
export function withFindMatches(block, inner) {
  const update = block.update.bind(block);
  // Shown after ProseMirror's update of its view: CodeMirror's dispatch may
  // lead to one of ProseMirror's, which must not come in the middle.
  block.update = (node, decorations, innerDecorations) => {
    const kept = update(node, decorations, innerDecorations);
    if (kept) queueMicrotask(() => show(block, innerDecorations));
    return kept;
  };
  if (inner) queueMicrotask(() => show(block, inner));
  return block;
}
