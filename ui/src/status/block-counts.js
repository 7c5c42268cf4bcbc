// Counts of an editor document, kept per top-level block: an unchanged block
// is the same node in the next document, so after an edit only the blocks
// that changed are read again; the totals are sums of remembered counts.

import { NO_COUNT, addCounts, countText } from './text-count.js';
import { lightTableLines } from '../large-docs/light-tables.js';

// A node's text as it is counted: a formula's source counts as its text,
// a hard break parts words, images and rules count nothing.
function leafText(node) {
  if (node.type.name === 'math_inline') return node.attrs.value ?? '';
  if (node.type.name === 'hardbreak' || node.type.name === 'hard_break') return '\n';
  return '';
}

export function nodeText(node, from = 0, to = node.content.size) {
  if (node.isText) return node.text.slice(from, to);
  if (node.isLeaf) return leafText(node);
  return node.textBetween(from, to, '\n', leafText);
}

const blockCounts = new WeakMap();

export function countBlock(node) {
  let counts = blockCounts.get(node);
  if (!counts) {
    // A light table counts all its rows, not only those it holds yet, row
    // by row (no word runs from one cell into the next).
    const rows = lightTableLines(node);
    counts = rows ? rows.reduce((total, row) => addCounts(total, countText(row)), NO_COUNT) : countText(nodeText(node));
    blockCounts.set(node, counts);
  }
  return counts;
}

export function documentCounts(doc) {
  let words = 0;
  let characters = 0;
  doc.forEach((block) => {
    const counts = countBlock(block);
    words += counts.words;
    characters += counts.characters;
  });
  return { words, characters };
}

// Counts of the document between positions `from` and `to`: blocks wholly
// inside by their remembered counts, the one or two cut ones by their text.
export function rangeCounts(doc, from, to) {
  let total = NO_COUNT;
  doc.nodesBetween(from, to, (block, start) => {
    const end = start + block.nodeSize;
    if (start >= from && end <= to) {
      total = addCounts(total, countBlock(block));
      return false;
    }
    const inner = start + 1;
    const cutFrom = Math.max(0, from - inner);
    const cutTo = Math.min(block.content.size, to - inner);
    if (cutTo > cutFrom) total = addCounts(total, countText(nodeText(block, cutFrom, cutTo)));
    return false;
  });
  return total;
}
