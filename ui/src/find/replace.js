// Replacing matches. The replacement text takes the marks of the first
// character of the match it replaces (a bold or linked word stays bold or
// linked). Replace all is one step over the blocks from the first changed
// one to the last, which keeps every unchanged block as the very node it was
// (it is written back from its source) and is one undo step however many
// matches it replaces.

import { Fragment } from '@milkdown/kit/prose/model';

import { matchesIn, replacementOf } from './find-query.js';
import { matchesOfBlock, textOf } from './match-index.js';

// The marks the replacement of the text from `from` on takes.
function marksAt(doc, from) {
  const node = doc.nodeAt(from);
  return node?.isText ? node.marks : [];
}

// Replaces from..to in `tr` (a Transform) with `text`.
function replaceRange(tr, from, to, text) {
  if (text === '') tr.delete(from, to);
  else tr.replaceWith(from, to, tr.doc.type.schema.text(text, marksAt(tr.doc, from)));
}

// The replacement of the match from..to of `doc` (groups read again from its
// textblock).
export function replacementAt(query, doc, from, to, template) {
  if (!query.regex) return template;
  const $from = doc.resolve(from);
  const text = textOf($from.parent);
  const start = $from.start();
  const match = matchesIn(query, text, true).find(([a, b]) => start + a === from && start + b === to);
  return match ? replacementOf(query, template, match[2]) : template;
}

// Replaces the match from..to in `tr` (a Transaction); returns where the
// replacement ends.
export function replaceOne(tr, query, from, to, template) {
  const text = replacementAt(query, tr.doc, from, to, template);
  replaceRange(tr, from, to, text);
  return from + text.length;
}

// `textblock` with every match replaced, built directly (no steps: a
// replace all may make thousands), and how many.
function replacedTextblock(query, textblock, template) {
  const matches = matchesIn(query, textOf(textblock), true);
  if (matches.length === 0) return { node: textblock, count: 0 };
  const { schema } = textblock.type;
  let content = Fragment.empty;
  let at = 0;
  for (const [from, to, match] of matches) {
    content = content.append(textblock.content.cut(at, from));
    const text = replacementOf(query, template, match);
    if (text !== '') {
      const first = textblock.childAfter(from).node;
      content = content.append(Fragment.from(schema.text(text, first?.isText ? first.marks : [])));
    }
    at = to;
  }
  content = content.append(textblock.content.cut(at));
  return { node: textblock.copy(content), count: matches.length };
}

// `node` with every match in its textblocks replaced, and how many.
function replacedBlock(query, node, template) {
  if (node.isTextblock) return replacedTextblock(query, node, template);
  if (node.isLeaf) return { node, count: 0 };
  const children = [];
  let count = 0;
  node.forEach((child) => {
    const replaced = replacedBlock(query, child, template);
    children.push(replaced.node);
    count += replaced.count;
  });
  return { node: count > 0 ? node.copy(Fragment.fromArray(children)) : node, count };
}

// Replaces every match of `query` in `tr`'s document (a Transaction on the
// whole document); returns how many.
export function replaceAll(tr, query, template) {
  const { doc } = tr;
  const blocks = [];
  let first = -1;
  let last = -1;
  let count = 0;
  doc.forEach((node, offset, index) => {
    if (matchesOfBlock(query, node).length === 0) {
      blocks.push(node);
      return;
    }
    const replaced = replacedBlock(query, node, template);
    blocks.push(replaced.node);
    count += replaced.count;
    if (first < 0) first = index;
    last = index;
  });
  if (count === 0) return 0;
  let from = 0;
  for (let i = 0; i < first; i += 1) from += doc.child(i).nodeSize;
  let to = from;
  for (let i = first; i <= last; i += 1) to += doc.child(i).nodeSize;
  tr.replaceWith(from, to, Fragment.fromArray(blocks.slice(first, last + 1)));
  return count;
}
