// The matches of a query in a ProseMirror document. Each textblock is
// searched on its own (matches never cross a block boundary), as the text
// the user sees: text as it is, anything else inline (an image, a formula,
// a line break) as one NOT_TEXT that no match takes in. The matches of each
// top-level node are kept by node: ProseMirror keeps the nodes an edit did
// not touch, so after an edit only the blocks it changed are searched again.

import { NOT_TEXT, matchesIn } from './find-query.js';

// The text of a textblock, one character per position of its content.
export function textOf(textblock) {
  let text = '';
  textblock.forEach((child) => {
    text += child.isText ? child.text : NOT_TEXT.repeat(child.nodeSize);
  });
  return text;
}

// Calls `visit(textblock, start)` for each textblock in `node` (itself when
// it is one), `start` being where its content starts, from `node`'s start.
function eachTextblock(node, visit) {
  if (node.isTextblock) {
    visit(node, 1);
    return;
  }
  node.descendants((child, pos) => {
    if (!child.isTextblock) return true;
    visit(child, pos + 2);
    return false;
  });
}

// The matches of `query` in the top-level node `node`: a flat array of
// from, to, from, to… relative to the node's start.
export function matchesOfBlock(query, node) {
  let cache = query.blocks;
  if (!cache) {
    cache = new WeakMap();
    query.blocks = cache;
  }
  let found = cache.get(node);
  if (found) return found;
  found = [];
  eachTextblock(node, (textblock, start) => {
    if (textblock.content.size === 0) return;
    for (const [from, to] of matchesIn(query, textOf(textblock))) found.push(start + from, start + to);
  });
  cache.set(node, found);
  return found;
}

// The matches of `query` in `doc` between the positions `from` and `to`
// ({ from, to } each, in order).
export function matchesBetween(query, doc, from = 0, to = doc.content.size) {
  const result = [];
  doc.forEach((node, offset) => {
    if (offset + node.nodeSize < from || offset > to) return;
    const found = matchesOfBlock(query, node);
    for (let i = 0; i < found.length; i += 2) {
      const start = offset + found[i];
      const end = offset + found[i + 1];
      if (end >= from && start <= to) result.push({ from: start, to: end });
    }
  });
  return result;
}

// The match after `pos` (or at it, with `atOrAfter`), wrapping round to the
// first; null when there is none.
export function matchAfter(query, doc, pos, atOrAfter = false) {
  let first = null;
  let found = null;
  doc.forEach((node, offset) => {
    if (found) return;
    const matches = matchesOfBlock(query, node);
    if (matches.length === 0) return;
    if (!first) first = { from: offset + matches[0], to: offset + matches[1] };
    if (offset + node.nodeSize < pos) return;
    for (let i = 0; i < matches.length; i += 2) {
      const from = offset + matches[i];
      if (from > pos || (atOrAfter && from === pos)) {
        found = { from, to: offset + matches[i + 1] };
        return;
      }
    }
  });
  return found ?? first;
}

// The match before `pos`, wrapping round to the last; null when there is none.
export function matchBefore(query, doc, pos) {
  let last = null;
  let found = null;
  doc.forEach((node, offset) => {
    const matches = matchesOfBlock(query, node);
    for (let i = 0; i < matches.length; i += 2) {
      const match = { from: offset + matches[i], to: offset + matches[i + 1] };
      last = match;
      if (match.from < pos) found = match;
    }
  });
  return found ?? last;
}

// Counts the matches of `query` in `doc` a slice at a time: `slice(budget)`
// goes on for about `budget` ms and returns { done, count, index }, `index`
// being the 1-based number of the match at `current` (a position) once
// passed, else 0.
export function matchCounter(query, doc, current = null) {
  let child = 0;
  let offset = 0;
  let count = 0;
  let index = 0;
  return (budget) => {
    const end = performance.now() + budget;
    while (child < doc.childCount) {
      const node = doc.child(child);
      const matches = matchesOfBlock(query, node);
      if (current !== null && index === 0 && current >= offset && current < offset + node.nodeSize) {
        for (let i = 0; i < matches.length; i += 2) {
          if (offset + matches[i] === current) index = count + i / 2 + 1;
        }
      }
      count += matches.length / 2;
      offset += node.nodeSize;
      child += 1;
      if (child % 64 === 0 && performance.now() > end) break;
    }
    return { done: child >= doc.childCount, count, index };
  };
}
