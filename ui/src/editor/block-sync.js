// Heading ids, ordered-list labels and table cells' alignment, kept up to
// date by looking only at the top-level blocks that changed. The editor's
// own plugins walk the whole document after every change and set each id in
// a step of its own, which on a long document costs more than the typing
// itself.

import {
  bulletListSchema,
  headingIdGenerator,
  headingSchema,
  listItemSchema,
  orderedListSchema,
  syncHeadingIdPlugin,
  syncListOrderPlugin,
} from '@milkdown/kit/preset/commonmark';
import { keepTableAlignPlugin } from '@milkdown/kit/preset/gfm';
import { Plugin, PluginKey } from '@milkdown/kit/prose/state';
import { Transform } from '@milkdown/kit/prose/transform';
import { $prose } from '@milkdown/kit/utils';

// Puts this module's plugins in the place of the editor's own (before the
// editor's creation).
export function syncBlocksOf(crepe) {
  crepe.editor.remove([syncHeadingIdPlugin, syncListOrderPlugin, keepTableAlignPlugin]);
  crepe.editor.use([headingIds, listOrder, tableAlign]);
}

// The headings inside one top-level block, by block: a node never changes in
// place, so a block seen before holds the same headings. `at` is a heading's
// position from the block's start; `base` its id before duplicates count.
function headingFinder(headingType, getId) {
  const found = new WeakMap();
  const entry = (node, at) => ({ node, at, base: null });
  return (block) => {
    let headings = found.get(block);
    if (headings) return headings;
    headings = [];
    if (block.type === headingType) headings.push(entry(block, 0));
    else if (!block.isTextblock && !block.isLeaf) {
      block.descendants((node, pos) => {
        if (node.type === headingType) headings.push(entry(node, pos + 1));
        return !node.isTextblock;
      });
    }
    for (const heading of headings) {
      heading.empty = heading.node.textContent.trim().length === 0;
      if (!heading.empty) heading.base = getId(heading.node);
    }
    found.set(block, headings);
    return headings;
  };
}

// Every heading with text gets the id its text gives, the second and later
// headings of the same text a "-#2", "-#3"… after it, in document order.
// `counts` holds how often each id came before `doc`; `setId(pos, node, id)`
// is called for each heading whose id is not yet the right one.
function assignIds(doc, headingsOf, counts, setId) {
  doc.forEach((block, start) => {
    assignBlockIds(block, headingsOf, counts, (at, node, id) => setId(start + at, node, id));
  });
}

// The same for the headings of one top-level block, `at` counted from the
// block's start.
function assignBlockIds(block, headingsOf, counts, setId) {
  for (const heading of headingsOf(block)) {
    if (heading.empty) continue;
    const count = (counts.get(heading.base) ?? 0) + 1;
    counts.set(heading.base, count);
    const id = count > 1 ? `${heading.base}-#${count}` : heading.base;
    if (heading.node.attrs.id !== id) setId(heading.at, heading.node, id);
  }
}

// The heading finder of each editor (by its ctx), shared by its plugins and
// withHeadingIds.
const findersByEditor = new WeakMap();

function finderOf(ctx) {
  let headingsOf = findersByEditor.get(ctx);
  if (!headingsOf) {
    headingsOf = headingFinder(headingSchema.type(ctx), ctx.get(headingIdGenerator.key));
    findersByEditor.set(ctx, headingsOf);
  }
  return headingsOf;
}

// `doc` with the ids its headings should have (itself when they have them):
// the first document is given its ids before the editor's first state is
// made, so that no id transaction draws its headings twice while the view
// is being made.
export function docWithHeadingIds(ctx, doc) {
  const tr = new Transform(doc);
  assignIds(doc, finderOf(ctx), new Map(), (pos, node, id) => {
    tr.setNodeMarkup(pos, undefined, { ...node.attrs, id });
  });
  return tr.doc;
}

const headingIds = $prose((ctx) => {
  const key = new PluginKey('PENRILL_HEADING_IDS');
  const headingsOf = finderOf(ctx);
  const update = (view) => {
    if (view.composing) return;
    const { tr } = view.state;
    let changed = false;
    assignIds(view.state.doc, headingsOf, new Map(), (pos, node, id) => {
      // Attributes only: no position after it moves.
      tr.setNodeMarkup(pos, undefined, { ...node.attrs, id });
      changed = true;
    });
    if (changed) view.dispatch(tr.setMeta(key, true).setMeta('addToHistory', false));
  };
  return new Plugin({
    key,
    view: (view) => {
      update(view);
      return {
        update: (view, previous) => {
          if (view.state.doc !== previous.doc) update(view);
        },
      };
    },
  });
});

// `nodes`, to be appended after the blocks of `doc`, with the heading ids
// they will have there. Blocks that come in with their ids need no second
// transaction, which would draw their headings again and lay the whole
// document out once more. Unchanged when the editor keeps no heading ids.
export function withHeadingIds(ctx, doc, nodes) {
  const headingsOf = findersByEditor.get(ctx);
  if (!headingsOf || nodes.length === 0) return nodes;
  const counts = new Map();
  assignIds(doc, headingsOf, counts, () => {});
  // Each block is given its ids on its own: a step on all of the appended
  // blocks at once copies all of them, once per heading.
  let changed = false;
  const result = nodes.map((block) => {
    const ids = [];
    assignBlockIds(block, headingsOf, counts, (at, node, id) => ids.push({ at, node, id }));
    if (ids.length === 0) return block;
    changed = true;
    if (ids.length === 1 && ids[0].node === block) return block.type.create({ ...block.attrs, id: ids[0].id }, block.content, block.marks);
    const tr = new Transform(doc.type.create(null, block));
    for (const { at, node, id } of ids) tr.setNodeMarkup(at, undefined, { ...node.attrs, id });
    return tr.doc.firstChild;
  });
  return changed ? result : nodes;
}

// An ordered list's items are labelled "1.", "2."… from the list's start,
// and a bullet list whose first item is an ordered one becomes an ordered
// list; only lists inside top-level blocks that changed are looked at.
const listOrder = $prose((ctx) => {
  const orderedList = orderedListSchema.type(ctx);
  const bulletList = bulletListSchema.type(ctx);
  const listItem = listItemSchema.type(ctx);
  return new Plugin({
    key: new PluginKey('PENRILL_LIST_ORDER'),
    appendTransaction: (transactions, oldState, newState) => {
      if (!newState.selection || newState.doc === oldState.doc) return null;
      if (transactions.some((tr) => tr.getMeta('addToHistory') === false || !tr.isGeneric)) return null;
      const tr = newState.tr;
      let changed = false;
      const label = (attrs, index, start) => {
        const expected = `${index + start}.`;
        if (attrs.label === expected) return false;
        attrs.label = expected;
        return true;
      };
      const visit = (node, pos, parent, index) => {
        if (node.type === bulletList) {
          const first = node.maybeChild(0);
          if (first?.type === listItem && first.attrs.listType === 'ordered') {
            tr.setNodeMarkup(pos, orderedList, { spread: true });
            changed = true;
            node.forEach((child, offset, childIndex) => {
              if (child.type !== listItem) return;
              const attrs = { ...child.attrs };
              if (label(attrs, childIndex, 1)) tr.setNodeMarkup(pos + 1 + offset, undefined, attrs);
            });
          }
        } else if (node.type === listItem && parent?.type === orderedList) {
          const attrs = { ...node.attrs };
          let differs = false;
          if (attrs.listType !== 'ordered') {
            attrs.listType = 'ordered';
            differs = true;
          }
          if (parent.maybeChild(0)) differs = label(attrs, index, parent.attrs.order ?? 1) || differs;
          if (differs) {
            tr.setNodeMarkup(pos, undefined, attrs);
            changed = true;
          }
        }
      };
      eachNewBlock(oldState.doc, newState.doc, (block, start, index) => {
        visit(block, start, newState.doc, index);
        block.descendants((node, pos, parent, childIndex) => visit(node, start + 1 + pos, parent, childIndex));
      });
      return changed ? tr.setMeta('addToHistory', false) : null;
    },
  });
});

// A table's body cells take the alignment of the header cell of their column.
// The editor's own plugin finds each cell's row and table from the top of
// the document, which on a long document with many tables costs seconds
// per appended piece; here each changed table is walked from its top.
const tableAlign = $prose(
  () =>
    new Plugin({
      key: new PluginKey('PENRILL_TABLE_ALIGN'),
      appendTransaction: (transactions, oldState, newState) => {
        if (newState.doc === oldState.doc) return null;
        let tr = null;
        const align = (table, pos) => {
          const header = table.firstChild;
          if (!header) return;
          table.forEach((row, rowOffset) => {
            row.forEach((cell, cellOffset, index) => {
              if (cell.type.name !== 'table_cell') return;
              const headerCell = header.maybeChild(index);
              if (!headerCell || headerCell.attrs.alignment === cell.attrs.alignment) return;
              tr ??= newState.tr;
              tr.setNodeMarkup(pos + 2 + rowOffset + cellOffset, undefined, { ...cell.attrs, alignment: headerCell.attrs.alignment });
            });
          });
        };
        const alignWithin = (block, start) => {
          if (block.type.name === 'table') align(block, start);
          else if (!block.isTextblock && !block.isLeaf) {
            block.descendants((node, pos) => {
              if (node.type.name === 'table') align(node, start + 1 + pos);
              return node.type.name !== 'table' && !node.isTextblock;
            });
          }
        };
        eachNewBlock(oldState.doc, newState.doc, alignWithin);
        return tr;
      },
    }),
);

// The top-level blocks that differ between `previous` and `doc`: the run
// from..to of `doc` in place of oldFrom..oldTo of `previous`, with the same
// blocks before and after it (a node never changes in place).
function changedRun(previous, doc) {
  const shorter = Math.min(previous.childCount, doc.childCount);
  let from = 0;
  while (from < shorter && previous.child(from) === doc.child(from)) from += 1;
  let oldTo = previous.childCount;
  let to = doc.childCount;
  while (oldTo > from && to > from && previous.child(oldTo - 1) === doc.child(to - 1)) {
    oldTo -= 1;
    to -= 1;
  }
  return { from, to, oldFrom: from, oldTo };
}

// Calls `visit(block, start, index)` for each top-level block of `doc` in
// the changed run that `previous` did not have (a block moved or kept by the
// change is the same node and is skipped).
function eachNewBlock(previous, doc, visit) {
  const run = changedRun(previous, doc);
  const before = new Set();
  for (let i = run.oldFrom; i < run.oldTo; i += 1) before.add(previous.child(i));
  let start = 0;
  for (let i = 0; i < run.from; i += 1) start += doc.child(i).nodeSize;
  for (let index = run.from; index < run.to; index += 1) {
    const block = doc.child(index);
    if (!before.has(block)) visit(block, start, index);
    start += block.nodeSize;
  }
}
