// Node decorations carrying the record `marker` on the nodes that start at
// `positions` in `doc` (positions with no node there are passed over): how a
// plugin asks the view to draw those nodes anew; the node views look for the
// marker among their decorations.

import { Decoration, DecorationSet } from '@milkdown/kit/prose/view';

export function markNodes(doc, positions, marker) {
  const marks = [];
  for (const pos of positions) {
    const node = doc.nodeAt(pos);
    if (node) marks.push(Decoration.node(pos, pos + node.nodeSize, {}, marker));
  }
  return DecorationSet.create(doc, marks);
}
