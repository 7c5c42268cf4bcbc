// Node decorations carrying `spec` on the nodes that start at `positions` in
// `doc` (positions with no node there are passed over): how a plugin asks
// the view to draw those nodes anew.

import { Decoration, DecorationSet } from '@milkdown/kit/prose/view';

export function markNodes(doc, positions, spec) {
  const marks = [];
  for (const pos of positions) {
    const node = doc.nodeAt(pos);
    if (node) marks.push(Decoration.node(pos, pos + node.nodeSize, {}, spec));
  }
  return DecorationSet.create(doc, marks);
}
