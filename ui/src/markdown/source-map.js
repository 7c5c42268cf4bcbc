// The block-level source map: which part of the loaded text each top-level
// block of the editor's document came from, and the text between blocks
// (blank lines, link definitions, anything that makes no block). Writing a
// document back takes every block that is still the loaded one from its
// source, and hands only changed or new blocks to the serialiser, so an
// unedited document comes back byte for byte and an edit changes only the
// bytes of its own block.

import { ParserState } from '@milkdown/kit/transformer';

import { measurePhase, now } from '../large-docs/load-marks.js';
import { topSpans } from './markdown-syntax.js';
import { parseCapped } from './nesting-cap.js';
import { plainTableNode, plainTableTexts } from './table-nodes.js';
import { tableNodeFor } from '../large-docs/light-tables.js';
import { markReferences } from './reference-links.js';
import { splicedText } from './text-splice.js';

// Parses `text` as the editor's own parser does, and records for each
// top-level Markdown node the editor blocks it produced and its source range.
// Returns the document, its source map, the Markdown tree and the top-level
// nodes the text made (the document of a text that makes none holds an
// empty paragraph all the same). Only
// whole.slice(from, to) is the document's text: what stands around it (link
// definitions that its references need) is parsed with it but makes no block.
// `parsed`, when given, is remark's parse of `whole` made elsewhere:
// { tree }, or, when the tree went through the editor's first transforms
// already (markdown-transforms.js), { tree, tops, rest }: `tops` the source
// ranges of its top-level nodes before them, `rest` the processor that runs
// the editor's other remark plugins; `lightTables`, whether huge tables of
// plain text are built light (light-tables.js).
export function parseWithSourceMap(schema, remark, whole, from = 0, to = whole.length, parsed = null) {
  const tree = parsed?.tree ?? parseCapped(whole, (capped) => remark.parse(capped));
  const text = whole.slice(from, to);
  const within = (start) => start === undefined || (start >= from && start < to);
  const span = (node) => {
    const start = node.position?.start?.offset;
    const end = node.position?.end?.offset;
    return Number.isInteger(start) && Number.isInteger(end) ? [start - from, end - from] : null;
  };
  const tops = parsed?.tops ?? topSpans(tree);
  const parsedSpans = tops.filter((top) => within(top?.[0])).map((top) => top && [top[0] - from, top[1] - from]);
  const transforming = now();
  const transformed = markReferences(
    withoutTextTables(tree, (shown) => (parsed?.tops ? parsed.rest : remark).runSync(shown, whole)),
    whole,
  );
  measurePhase('transforms', transforming);
  const building = now();
  if (text.length < whole.length) {
    transformed.children = transformed.children.filter((child) => within(child.position?.start?.offset));
  }
  placeImageBlocks(transformed.children, parsedSpans, text, from);
  const spans = childSpans(transformed.children, parsedSpans, text.length, span);

  const state = new ParserState(schema);
  state.openNode(schema.topNodeType);
  const top = state.top();
  const blocks = [];
  transformed.children.forEach((child, index) => {
    const before = top.content.length;
    const texts = child.type === 'table' ? plainTableTexts(schema, child) : null;
    // The rows a parse went without (table-cuts.js).
    if (texts && child.data?.lightRows) texts.rows = texts.rows.concat(child.data.lightRows);
    const table = texts && tableNodeFor(schema, texts, parsed?.lightTables === true);
    if (table) top.push(table);
    else state.next(child);
    const nodes = top.content.slice(before);
    const range = spans[index];
    if (!range || nodes.length === 0) return;
    if (blocks.length > 0 && blocks[blocks.length - 1].range === range) {
      const block = blocks[blocks.length - 1];
      block.nodes.push(...nodes);
      block.items = null;
    } else {
      blocks.push({ nodes, from: range.from, to: range.to, range, items: itemSpans(child, nodes, span) });
    }
  });
  const nodes = top.content.slice();
  const doc = state.toDoc();
  measurePhase('editor-nodes', building);
  // The source of Markdown nodes that made no block (link definitions, which
  // the editor folds into its links, for one): it is kept even when the
  // blocks around it go.
  const hidden = [];
  let next = 0;
  for (const parsed of parsedSpans) {
    if (!parsed) continue;
    while (next < blocks.length && blocks[next].to <= parsed[0]) next += 1;
    const block = blocks[next];
    if (!block || parsed[1] <= block.from) hidden.push({ from: parsed[0], to: parsed[1] });
  }
  const map = createSourceMap(text, blocks, hidden);
  map.read = readerOf(schema, remark, whole.slice(to));
  return { doc, map, tree: transformed, nodes };
}

// Reads a block's Markdown as the editor would, with the link definitions
// of the document (those between its blocks, and `after`, what followed
// the mapped text when it was parsed) for its references: `read(source,
// map)` gives the top-level nodes `source` makes.
function readerOf(schema, remark, after) {
  return (source, map) => {
    const definitions = map.hidden.map((range) => map.text.slice(range.from, range.to)).join('\n\n');
    const whole = `${source}\n\n${definitions}${after}`;
    const tree = parseCapped(whole, (capped) => remark.parse(capped));
    const transformed = markReferences(remark.runSync(tree, whole), whole);
    const state = new ParserState(schema);
    state.openNode(schema.topNodeType);
    const top = state.top();
    // What follows `source` may make nodes of its own (the text around the
    // definitions a piece of a long document was parsed with): only the
    // nodes from `source` count, and those a transform made among them.
    let within = true;
    for (const child of transformed.children) {
      const start = child.position?.start?.offset;
      if (Number.isInteger(start)) within = start < source.length;
      if (!within) continue;
      const table = child.type === 'table' ? plainTableNode(schema, child) : null;
      if (table) top.push(table);
      else state.next(child);
    }
    return top.content.slice();
  };
}

// The source of `node`, a changed node in the place of the loaded `loaded`
// whose source is `source`, with only the typed text changed (text-splice.js),
// or null. `readsAs(nodes)` tells whether the nodes the candidate makes are
// `node`. Found ones are kept by node: a node never changes in place.
function splicedSource(map, node, loaded, source, readsAs) {
  if (!map.read) return null;
  const known = map.spliced.get(node);
  if (known && known.loaded === loaded) return known.text;
  // Typing goes on in a block typed in before: the text is spliced into
  // what was written for it last, so that each edit changes its own bytes.
  const latest = map.latest.get(loaded);
  const splice = (before, text) => {
    try {
      return splicedText(before, node, text, (candidate) => readsAs(map.read(candidate, map)));
    } catch {
      return null;
    }
  };
  const text = (latest && splice(latest.node, latest.text)) ?? splice(loaded, source);
  map.spliced.set(node, { loaded, text });
  if (text !== null) map.latest.set(loaded, { node, text });
  return text;
}

// Runs `transform` over `tree` with the rows of its top-level tables of
// plain-text cells taken out, and puts them back. The editor's transforms
// act on line breaks, emphasis, links, HTML, lists, paragraphs, images and
// formulas, none of which such a cell holds, and walking a table of
// hundreds of thousands of cells costs each of them seconds.
export function withoutTextTables(tree, transform) {
  const taken = [];
  for (const child of tree.children ?? []) {
    if (child.type !== 'table' || !textCellsOnly(child)) continue;
    taken.push([child, child.children]);
    child.children = [];
  }
  try {
    return transform(tree);
  } finally {
    for (const [table, rows] of taken) table.children = rows;
  }
}

function textCellsOnly(table) {
  for (const row of table.children) {
    if (row.type !== 'tableRow') return false;
    for (const cell of row.children) {
      if (cell.type !== 'tableCell') return false;
      for (const child of cell.children) if (child.type !== 'text') return false;
    }
  }
  return true;
}

const LISTS = new Set(['bullet_list', 'ordered_list']);

// The source ranges of a list's items ({ from, to }, in the list's order)
// when the Markdown list `child` made the one list node of `nodes`, item for
// item; null otherwise.
function itemSpans(child, nodes, span) {
  if (child.type !== 'list' || nodes.length !== 1 || !LISTS.has(nodes[0].type.name)) return null;
  if (child.children.length !== nodes[0].childCount) return null;
  const items = [];
  for (const item of child.children) {
    const range = span(item);
    if (!range) return null;
    items.push({ from: range[0], to: range[1] });
  }
  return items;
}

// Notes in `items` the items of `block`'s list from `from` on as its own.
function noteItems(items, block, from = 0) {
  if (!block.items) return;
  const list = block.nodes[0];
  for (let index = from; index < list.childCount; index += 1) items.set(list.child(index), { block, index });
}

// An image alone in its paragraph becomes an image block without a
// position; it takes the range of the first parsed node after its
// neighbour that starts as an image does, so that link definitions beside
// it stay blocks of their own (`parsedSpans` and `text` from `from` on).
function placeImageBlocks(children, parsedSpans, text, from) {
  let low = 0;
  let next = 0;
  children.forEach((child, index) => {
    const end = child.position?.end?.offset;
    if (Number.isInteger(end)) {
      low = end - from;
      return;
    }
    if (child.type !== 'image-block') return;
    const after = children.slice(index + 1).find((one) => Number.isInteger(one.position?.start?.offset));
    const high = after ? after.position.start.offset - from : text.length;
    while (next < parsedSpans.length && (!parsedSpans[next] || parsedSpans[next][0] < low)) next += 1;
    const found = parsedSpans
      .slice(next)
      .find((range) => range && range[1] <= high && /^ {0,3}!\[/.test(text.slice(range[0], range[0] + 5)));
    if (!found) return;
    child.position = { start: { offset: found[0] + from }, end: { offset: found[1] + from } };
    low = found[1];
  });
}

// Source ranges ({ from, to }) of the transformed top-level nodes. Nodes
// that a transform made anew have no position; a run of them between two
// positioned neighbours takes the parsed nodes between those neighbours one
// to one when their numbers agree, and otherwise shares their whole range as
// one block (written from source only while all of it is unchanged).
function childSpans(children, parsedSpans, length, span) {
  const result = children.map((child) => {
    const range = span(child);
    return range && { from: range[0], to: range[1] };
  });
  for (let i = 0; i < result.length; i += 1) {
    if (result[i]) continue;
    let j = i;
    while (j + 1 < result.length && !result[j + 1]) j += 1;
    const low = i > 0 ? result[i - 1].to : 0;
    const high = j + 1 < result.length ? result[j + 1].from : length;
    const between = parsedSpans.filter((s) => s && s[0] >= low && s[1] <= high);
    if (between.length === j - i + 1) {
      between.forEach(([from, to], k) => {
        result[i + k] = { from, to };
      });
    } else if (between.length > 0) {
      const shared = { from: between[0][0], to: between[between.length - 1][1], shared: true };
      for (let k = i; k <= j; k += 1) result[k] = shared;
    }
    i = j;
  }
  return result;
}

// Adds to `map` the blocks of `piece`, a source map of the text that
// follows the mapped text, so that the two read as one; `loaded` is the
// mapped text and the piece's together (a slice of the whole text, which
// costs less than joining the two). `join(last, first)`, when given, may
// make one node of the mapped text's last block and the piece's first (a
// list the piece goes on with): that block then holds the joined node and
// the source of both. Returns how many blocks were added.
export function extendSourceMap(map, piece, loaded = map.text + piece.text, join = null) {
  const offset = map.text.length;
  const first = map.blocks.length;
  let blocks = piece.blocks;
  const joined = join && joinedBlock(map, piece, join);
  if (joined) {
    const last = map.blocks[map.blocks.length - 1];
    const slot = map.flat.length - 1;
    // The joined list's first items are the last block's own.
    const known = last.nodes[0].childCount;
    map.slots.delete(last.nodes[0]);
    last.nodes = [joined];
    last.to = blocks[0].to + offset;
    const more = blocks[0].items;
    last.items = last.items && more ? last.items.concat(more.map((item) => ({ from: item.from + offset, to: item.to + offset }))) : null;
    if (last.items && last.items.length !== joined.childCount) last.items = null;
    noteItems(map.items, last, known);
    map.slots.set(joined, slot);
    map.flat[slot] = { node: joined, block: map.blocks.length - 1, offset: 0 };
    blocks = blocks.slice(1);
  }
  for (const block of blocks) {
    const moved = { nodes: block.nodes, from: block.from + offset, to: block.to + offset };
    moved.range = moved;
    moved.items = block.items ? block.items.map((item) => ({ from: item.from + offset, to: item.to + offset })) : null;
    noteItems(map.items, moved);
    const index = map.blocks.length;
    map.blocks.push(moved);
    block.nodes.forEach((node, nodeOffset) => {
      map.slots.set(node, map.flat.length);
      map.flat.push({ node, block: index, offset: nodeOffset });
      if (isEmptyParagraph(node)) map.emptyParagraphs += 1;
    });
  }
  for (const range of piece.hidden) map.hidden.push({ from: range.from + offset, to: range.to + offset });
  map.text = loaded;
  return map.blocks.length - first;
}

// The node that `join` makes of the last block of `map` and the first of
// `piece` when each is one node and nothing stands between the two but
// blank lines; null otherwise.
function joinedBlock(map, piece, join) {
  const last = map.blocks[map.blocks.length - 1];
  const next = piece.blocks[0];
  if (!last || !next || last.nodes.length !== 1 || next.nodes.length !== 1) return null;
  if (map.text.slice(last.to).trim() !== '' || piece.text.slice(0, next.from).trim() !== '') return null;
  return join(last.nodes[0], next.nodes[0]);
}

// blocks: in document order, each { nodes, from, to }; hidden: source ranges
// that made no block.
function createSourceMap(text, blocks, hidden) {
  const slots = new WeakMap();
  // list item → { block, index }: the loaded items of lists, so that a list
  // changed in a few items is written item by item (writeList).
  const items = new WeakMap();
  const flat = [];
  let emptyParagraphs = 0;
  blocks.forEach((block, index) => {
    noteItems(items, block);
    block.nodes.forEach((node, offset) => {
      slots.set(node, flat.length);
      flat.push({ node, block: index, offset });
      if (isEmptyParagraph(node)) emptyParagraphs += 1;
    });
  });
  return {
    text,
    blocks,
    hidden,
    flat,
    slots,
    items,
    // Loaded empty paragraphs (HTML may make one): the document's end is
    // then told apart the long way.
    emptyParagraphs,
    // changed node → { loaded, text }: its source spliced from the loaded
    // node's (splicedSource).
    spliced: new WeakMap(),
    // loaded node → { node, text }: the node last written in its place by
    // splicing, and its text.
    latest: new WeakMap(),
    // changed node → its text written anew where it keeps the loaded gaps
    // (rewrittenInPlace), or null.
    rewritten: new WeakMap(),
    // changed table → its text written row by row (writeTableRows), or null.
    tableRows: new WeakMap(),
    lineEnd: /\r\n/.test(text) ? '\r\n' : '\n',
  };
}

// Whether two nodes write the same Markdown although they are not equal:
// heading ids and list item labels are set by the editor and never written.
function sameMarkdown(a, b) {
  if (a === b) return true;
  if (a.type !== b.type || a.childCount !== b.childCount) return false;
  if (a.isText) return a.text === b.text && sameMarks(a.marks, b.marks);
  if (!sameMarks(a.marks, b.marks)) return false;
  const keys = new Set([...Object.keys(a.attrs), ...Object.keys(b.attrs)]);
  for (const key of keys) {
    if (key === 'id' && a.type.name === 'heading') continue;
    // An item's label is the number the editor shows; the text has its own.
    if (key === 'label' && a.type.name === 'list_item') continue;
    if (a.attrs[key] !== b.attrs[key]) return false;
  }
  for (let i = 0; i < a.childCount; i += 1) if (!sameMarkdown(a.child(i), b.child(i))) return false;
  return true;
}

function sameMarks(a, b) {
  return a.length === b.length && a.every((mark, i) => mark.eq(b[i]));
}

// The loaded slot of each of `nodes` (top-level nodes, in document order),
// or -1 for a node that is changed or new. Unchanged nodes are the loaded
// node objects themselves (ProseMirror keeps untouched nodes) or equal ones
// in the loaded order; found equal nodes are remembered so the next look is
// by identity. Only the loaded nodes from..to are looked for; null when a
// node is one outside them (what was remembered till then is what a look at
// the whole document remembers too).
function matchSlots(nodes, map, from = 0, to = map.flat.length) {
  const result = [];
  const used = new Set();
  let expected = from;
  for (const node of nodes) {
    let slot = map.slots.get(node);
    if (slot !== undefined && (slot < from || slot >= to)) return null;
    if (slot !== undefined && used.has(slot)) slot = undefined;
    if (slot === undefined && expected < map.flat.length && sameMarkdown(node, map.flat[expected].node)) {
      if (expected >= to) return null;
      slot = expected;
      // A node the document holds twice keeps the slot it was first given,
      // so that writing the same document again gives the same text.
      if (!map.slots.has(node)) map.slots.set(node, slot);
    }
    if (slot === undefined || used.has(slot)) {
      result.push(-1);
      continue;
    }
    used.add(slot);
    result.push(slot);
    expected = slot + 1;
  }
  return result;
}

// Writes `doc` as Markdown: unchanged blocks from their source, the rest
// through `serialize(node)` (a node's Markdown without a final line end).
// Only the part of the document between the unchanged blocks at its start
// and at its end is looked at; the text around that part is the loaded text.
export function writeMarkdown(doc, map, serialize) {
  const window = changedWindow(doc, map);
  if (window) {
    if (window.unchanged) return map.text;
    const written = writeNodes(window.nodes, map, serialize, window);
    if (written !== null) {
      const { text, blocks } = map;
      const head = window.before < 0 ? '' : text.slice(0, blocks[window.before].to);
      const tail = window.after >= blocks.length ? '' : text.slice(blocks[window.after].from);
      return head + written + tail;
    }
  }
  return writeWholeMarkdown(doc, map, serialize);
}

// The same as writeMarkdown, looking at every block.
export function writeWholeMarkdown(doc, map, serialize) {
  const nodes = [];
  doc.forEach((node) => nodes.push(node));
  return writeNodes(nodes, map, serialize, { before: -1, after: map.blocks.length, from: 0, to: map.flat.length });
}

const isEmptyParagraph = (node) => node.type.name === 'paragraph' && node.content.size === 0;

// The top-level nodes of `doc` that may differ from the loaded ones: all but
// the loaded blocks that are still known as such (the loaded nodes, or ones
// found equal to them before) at the start and the end of the document.
// `before` and `after` are the loaded blocks on either side (-1 and the
// number of blocks at the ends), `from` and `to` the loaded nodes between
// them. Null when nothing can be told apart cheaply.
function changedWindow(doc, map) {
  const { flat } = map;
  if (map.emptyParagraphs > 0) return null;
  // The empty paragraphs the editor keeps at the end write nothing.
  let end = doc.childCount;
  while (end > 0 && isEmptyParagraph(doc.child(end - 1))) end -= 1;
  let p = 0;
  while (p < end && p < flat.length && map.slots.get(doc.child(p)) === p) p += 1;
  if (p === end && p === flat.length) return { unchanged: true };
  let s = 0;
  while (s < end - p && s < flat.length - p && map.slots.get(doc.child(end - 1 - s)) === flat.length - 1 - s) s += 1;
  // Whole blocks only on either side.
  const from = p < flat.length ? p - flat[p].offset : flat.length;
  let to = flat.length - s;
  while (to < flat.length && flat[to].offset > 0) to += 1;
  // With no unchanged blocks at the end, the empty paragraphs there are
  // left to writeNodes.
  const last = to === flat.length ? doc.childCount : end - (flat.length - to);
  const nodes = [];
  for (let i = from; i < last; i += 1) nodes.push(doc.child(i));
  return {
    nodes,
    from,
    to,
    before: from > 0 ? flat[from - 1].block : -1,
    after: to < flat.length ? flat[to].block : map.blocks.length,
  };
}

// Writes `nodes`, the document's top-level nodes between the loaded blocks
// `before` and `after` (the loaded nodes from..to lie between them), without
// those two blocks. Null when that part of the document cannot be written
// on its own: a node there is one of the loaded nodes outside it, or text
// the removed blocks held must go to the end of the document.
function writeNodes(nodes, map, serialize, { before, after, from, to }) {
  const slots = matchSlots(nodes, map, from, to);
  if (slots === null) return null;
  const spliced = splicedBlocks(nodes, slots, map, from, to, (node) => writtenIn(map, serialize, node));

  // Pieces: whole loaded blocks whose nodes are all present, in order; every
  // other node on its own.
  const pieces = [];
  for (let i = 0; i < nodes.length; ) {
    const slot = slots[i];
    if (spliced.has(i)) {
      pieces.push({ block: map.flat[slot].block, text: spliced.get(i) });
      i += 1;
      continue;
    }
    if (slot >= 0 && map.flat[slot].offset === 0) {
      const block = map.blocks[map.flat[slot].block];
      const count = block.nodes.length;
      let whole = true;
      for (let k = 1; k < count; k += 1) {
        if (slots[i + k] !== slot + k) whole = false;
      }
      if (whole) {
        pieces.push({ block: map.flat[slot].block });
        i += count;
        continue;
      }
    }
    pieces.push({ node: nodes[i] });
    i += 1;
  }
  // The editor keeps an empty paragraph at the end of the document for the
  // cursor; unless it came from the text, it writes nothing.
  while (after === map.blocks.length && pieces.length > 0) {
    const last = pieces[pieces.length - 1];
    if (last.node && isEmptyParagraph(last.node)) pieces.pop();
    else break;
  }

  return assemble(pieces, map, serialize, before, after);
}

// The changed nodes of `nodes` (the loaded nodes from..to lie between them;
// `slots` as matchSlots gives them) that each took the place of one loaded
// block between two unchanged neighbours and are written as its source with
// the typed text spliced in: index in `nodes` → that source. Their slots are
// set to the loaded block's, so that they stand where it stood, with the
// text that was around it.
function splicedBlocks(nodes, slots, map, from, to, write) {
  const found = new Map();
  for (let i = 0; i < nodes.length; i += 1) {
    if (slots[i] >= 0) continue;
    // A run of changed nodes between two unchanged ones, as many as the
    // loaded nodes between those: each in the place of one.
    let j = i;
    while (j + 1 < nodes.length && slots[j + 1] < 0) j += 1;
    const previous = i > 0 ? slots[i - 1] : from - 1;
    const next = j + 1 < nodes.length ? slots[j + 1] : to;
    const run = j - i + 1;
    if (previous >= from - 1 && next === previous + run + 1 && next <= to) {
      for (let k = 0; k < run; k += 1) {
        const slot = previous + 1 + k;
        let text = splicedBlock(map, nodes[i + k], slot, write);
        // Written anew between two unchanged neighbours, it keeps the gaps
        // on either side when it still reads as it did with them.
        if (text === null && run === 1) text = rewrittenInPlace(map, nodes[i], slot, write);
        if (text === null) continue;
        slots[i + k] = slot;
        found.set(i + k, text);
      }
    }
    i = j;
  }
  return found;
}

// The source of `node`, in the place of the loaded node `slot`, when that is
// a block of its own, with the typed text spliced in; or null.
function splicedBlock(map, node, slot, write) {
  const { block: index, offset } = map.flat[slot];
  const block = map.blocks[index];
  if (offset !== 0 || block.nodes.length !== 1) return null;
  const loaded = block.nodes[0];
  if (loaded.type !== node.type) return null;
  return writeSpliced(map, node, loaded, block, write);
}

// Neighbours and gaps with more source than this are not read again: the
// block is written anew with fresh gaps.
const LONGEST_NEIGHBOURHOOD = 50000;

// `node`, a changed node in the place of the loaded node `slot` (a block of
// its own, whose loaded neighbours stand on either side), written anew, when
// it reads as `node` with the gaps it had and its neighbours still read as
// they did: a paragraph that ran into a following list still does, and the
// blank lines around it stay as they were. Null otherwise, and for lists
// that hold loaded items (written item by item).
function rewrittenInPlace(map, node, slot, write) {
  const { block: index, offset } = map.flat[slot];
  const { text, blocks } = map;
  const block = blocks[index];
  if (!map.read || offset !== 0 || block.nodes.length !== 1) return null;
  // A list that holds loaded items is written item by item.
  const list = LISTS.has(node.type.name);
  if (list && hasLoadedItem(node, map)) return null;
  if (block.nodes[0].type !== node.type) return null;
  // Neighbours of one node each are written whole, from their source.
  if (blocks[index - 1]?.nodes.length > 1 || blocks[index + 1]?.nodes.length > 1) return null;
  const known = map.rewritten.get(node);
  if (known !== undefined) return known;
  const start = index > 0 ? blocks[index - 1].from : 0;
  const end = index + 1 < blocks.length ? blocks[index + 1].to : text.length;
  let result = null;
  if (end - start - (block.to - block.from) <= LONGEST_NEIGHBOURHOOD) {
    // A list's later lines stand at the column of its first.
    const lead = list ? indentBefore(text, block.from) : '';
    const written = lead === '' ? write(node) : write(node).replace(/(\n)(?=[^\r\n])/g, `$1${lead}`);
    const expected = [...(index > 0 ? blocks[index - 1].nodes : []), node, ...(index + 1 < blocks.length ? blocks[index + 1].nodes : [])];
    try {
      const made = map.read(text.slice(start, block.from) + written + text.slice(block.to, end), map);
      if (made.length === expected.length && made.every((one, i) => sameMarkdown(one, expected[i]))) result = written;
    } catch {
      result = null;
    }
  }
  map.rewritten.set(node, result);
  return result;
}

function hasLoadedItem(list, map) {
  for (let i = 0; i < list.childCount; i += 1) if (map.items.has(list.child(i))) return true;
  return false;
}

// `node` written as the source of `block` (whose one node `loaded` it took
// the place of) with the typed text spliced in, or null. A list is spliced
// item by item (writeList).
function writeSpliced(map, node, loaded, block, write) {
  if (LISTS.has(node.type.name)) {
    const written = {};
    const text = writeList(node, map, write, written, true);
    return text !== null && written.block === block && written.startsAsLoaded ? text : null;
  }
  const source = map.text.slice(block.from, block.to);
  const spliced = splicedSource(map, node, loaded, source, (made) => made.length === 1 && sameMarkdown(made[0], node));
  if (spliced !== null || node.type.name !== 'table') return spliced;
  return writeTableRows(map, node, loaded, source, write);
}

// `table`, a changed table in the place of the loaded table `loaded` whose
// source is `source`, written row by row: the loaded rows still there from
// their source lines, a row typed in where the loaded one was as its line
// with the typed text spliced in, any other row written anew. Typing in one
// cell of a long table then changes that cell's line alone. Null when the
// header row's columns changed (the delimiter row goes with them), or the
// source is not one line per row.
function writeTableRows(map, table, loaded, source, write) {
  if (loaded.type !== table.type || table.childCount === 0) return null;
  const known = map.tableRows.get(table);
  if (known !== undefined) return known;
  let result = null;
  const parts = source.split(/(\r?\n)/);
  const lines = parts.filter((_, i) => i % 2 === 0);
  const ends = parts.filter((_, i) => i % 2 === 1);
  if (lines.length === loaded.childCount + 1 && sameColumns(table.child(0), loaded.child(0))) {
    const loadedRows = rowIndexes(loaded);
    const sameCount = table.childCount === loaded.childCount;
    const rows = [];
    for (let k = 0; k < table.childCount; k += 1) {
      const row = table.child(k);
      const index = loadedRows.get(row);
      if (index !== undefined && (index === 0) !== (k === 0)) break;
      const line = index !== undefined ? lines[index === 0 ? 0 : index + 1] : changedRow(map, table, k, sameCount ? loaded.child(k) : null, lines, write);
      if (line === null) break;
      rows.push(line);
    }
    if (rows.length === table.childCount) {
      // Line ends as the source has them, where it has that many.
      const end = (i) => ends[i] ?? map.lineEnd;
      result = rows[0] + end(0) + lines[1];
      for (let k = 1; k < rows.length; k += 1) result += end(k) + rows[k];
    }
  }
  map.tableRows.set(table, result);
  return result;
}

// Whether two header rows have the same columns, aligned alike.
function sameColumns(a, b) {
  if (a.childCount !== b.childCount) return false;
  for (let c = 0; c < a.childCount; c += 1) if (a.child(c).attrs.alignment !== b.child(c).attrs.alignment) return false;
  return true;
}

// row → its index in `table`, found once per loaded table.
const loadedRowIndexes = new WeakMap();
function rowIndexes(table) {
  let found = loadedRowIndexes.get(table);
  if (!found) {
    found = new Map();
    table.forEach((row, _, index) => found.set(row, index));
    loadedRowIndexes.set(table, found);
  }
  return found;
}

// The line of row `k` of `table`, changed: the line of `was` (the loaded row
// it took the place of, or null) with the typed text spliced in, or the row
// written anew; each read again, alone under the table's header and
// delimiter rows. Null when neither reads as the row.
function changedRow(map, table, k, was, lines, write) {
  const row = table.child(k);
  const within = (line) => (k === 0 ? `${line}\n${lines[1]}` : `${lines[0]}\n${lines[1]}\n${line}`);
  const readsAs = (line) => {
    try {
      const made = map.read(within(line), map);
      const read = made.length === 1 && made[0].type === table.type ? made[0] : null;
      // (A table read with its header row alone gets an empty row.)
      return read !== null && read.childCount === 2 && sameMarkdown(read.child(k === 0 ? 0 : 1), row);
    } catch {
      return false;
    }
  };
  const source = was && lines[k === 0 ? 0 : k + 1];
  const spliced = source && map.read ? splicedText(was, row, source, readsAs) : null;
  if (spliced !== null) return spliced;
  const alone = table.type.create(table.attrs, k === 0 ? [row] : [table.child(0), row]);
  const written = write(alone).split(/\r?\n/);
  const line = k === 0 ? written[0] : written[written.length - 1];
  return map.read && readsAs(line) ? line : null;
}

// Makes `now`, a node that stands for the loaded node `loaded` (a light
// table given its rows), the loaded one in `map`; `loaded` keeps its place,
// so that either is written from the loaded source.
export function adoptLoadedNode(map, loaded, now) {
  const slot = map.slots.get(loaded);
  if (slot === undefined) return;
  const { block, offset } = map.flat[slot];
  map.slots.set(now, slot);
  map.flat[slot] = { node: now, block, offset };
  map.blocks[block].nodes[offset] = now;
}

// A node's Markdown without its final line end, in the text's line ends.
function writtenIn(map, serialize, node) {
  const markdown = serialize(node).replace(/\n+$/, '');
  return map.lineEnd === '\n' ? markdown : markdown.replace(/\n/g, map.lineEnd);
}

// Writes `pieces` between the loaded blocks `before` and `after`, without
// those two. Null when text that removed blocks held would have to go to the
// end of a document written only in part.
function assemble(pieces, map, serialize, before, after) {
  const { text, blocks, lineEnd } = map;
  const count = blocks.length;
  const present = new Set(pieces.filter((p) => p.block !== undefined).map((p) => p.block));
  for (const block of [-1, before, after, count]) present.add(block);
  const blank = lineEnd + lineEnd;
  const ending = text === '' || text.endsWith(lineEnd) ? lineEnd : '';
  // gap(k): the text between block k and block k + 1, with -1 the start of
  // the text and `count` its end. Each gap is written once at most.
  const used = new Set();
  const gapStart = (k) => (k < 0 ? 0 : blocks[k].to);
  const gapEnd = (k) => (k + 1 >= count ? text.length : blocks[k + 1].from);
  const gap = (k) => text.slice(gapStart(k), gapEnd(k));
  // What the unwritten gaps from k up to m hold that made no block (link
  // definitions): kept when the blocks around them are gone.
  const leftovers = (k, m) => {
    const found = [];
    for (let g = k; g < m; g += 1) {
      if (used.has(g)) continue;
      used.add(g);
      for (const range of map.hidden) {
        if (range.from >= gapStart(g) && range.to <= gapEnd(g)) found.push(text.slice(range.from, range.to).trim());
      }
    }
    return found.filter((content) => content !== '');
  };
  // A separator before a block that was not there: it must end in a blank
  // line so that the block cannot run into the one before.
  const endsBlank = (s, k) => k < 0 || /\n[ \t]*\r?\n[ \t]*$/.test(s);
  // The indentation at its end stays: it is part of the next block's line.
  const withBlank = (s, k) => {
    if (endsBlank(s, k)) return s;
    const indent = /[ \t]*$/.exec(s)[0];
    return `${s.slice(0, s.length - indent.length).replace(/\s+$/, '')}${blank}${indent}`;
  };
  // The indentation before a block belongs to its source; a block written
  // anew brings its own.
  const unindented = (s) => s.replace(/[ \t]+$/, '');
  const joined = (first, k, extra) => {
    if (extra.length === 0) return first;
    const head = first.replace(/\s+$/, '');
    return `${head === '' && k < 0 ? '' : `${head}${blank}`}${extra.join(blank)}`;
  };

  const written = (node) => writtenIn(map, serialize, node);

  // The list a piece is, with the marker it is written with (its bullet,
  // or its numbers' delimiter), or null.
  const loadedList = (piece) => {
    const block = piece.block >= 0 && piece.block < count ? blocks[piece.block] : null;
    if (!block || block.nodes.length !== 1 || !LISTS.has(block.nodes[0].type.name)) return null;
    return { type: block.nodes[0].type, marker: markerOf(text.slice(block.from, block.from + 11)) };
  };

  const all = [{ block: before }, ...pieces, { block: after }];
  let out = '';
  let previousList = null;
  for (let i = 0; i < all.length; i += 1) {
    const piece = all[i];
    if (i > 0) out += separator(all[i - 1], piece);
    if (piece.block !== undefined) {
      const anchor = i === 0 || i === all.length - 1;
      if (!anchor && piece.block >= 0 && piece.block < count) out += piece.text ?? text.slice(blocks[piece.block].from, blocks[piece.block].to);
      previousList = loadedList(piece);
    } else {
      const { node } = piece;
      let markdown = writeList(node, map, written);
      if (markdown === null) {
        markdown = written(node);
        // A list written anew must not take the marker of a list next to
        // it: the two would read as one.
        if (LISTS.has(node.type.name)) {
          const next = all[i + 1].block !== undefined ? loadedList(all[i + 1]) : null;
          const taken = [previousList, next].filter((list) => list?.type === node.type).map((list) => list.marker);
          markdown = remarked(markdown, node.type.name === 'ordered_list', taken);
        }
      }
      out += markdown;
      previousList = LISTS.has(node.type.name) ? { type: node.type, marker: markerOf(markdown) } : null;
    }
  }
  const lost = leftovers(before, after);
  if (lost.length > 0 && (before >= 0 || after < count)) return null;
  if (lost.length > 0) out = `${out.replace(/\s+$/, '')}${blank}${lost.join(blank)}${ending}`;
  return out;

  function separator(a, b) {
    const k = a.block;
    const m = b.block;
    if (k !== undefined && m !== undefined) {
      if (m === k + 1) {
        used.add(k);
        return gap(k);
      }
      if (m < k) return m === count ? ending : blank;
      // Blocks between the two were removed.
      const first = gap(k);
      used.add(k);
      const extra = leftovers(k + 1, m);
      if (m === count) return extra.length > 0 ? `${joined(first, k, extra)}${ending}` : first;
      return withBlank(extra.length > 0 ? `${joined(first, k, extra)}${blank}` : first, k);
    }
    if (k !== undefined) {
      // A loaded block, then a new one: the loaded gap after it comes first.
      // It stands as it was when the new block takes the place of the one
      // that followed; before an inserted block it must end in a blank line.
      if (used.has(k)) return k < 0 ? '' : blank;
      used.add(k);
      return unindented(present.has(k + 1) ? withBlank(gap(k), k) : gap(k));
    }
    if (m !== undefined) {
      // A new block, then a loaded one: the gap before the loaded block when
      // the new block took the place of the one there (with a blank line, so
      // nothing runs on into the new block), and whatever else the gaps no
      // block still present has written held.
      let from = m - 1;
      while (from >= 0 && !present.has(from)) from -= 1;
      const own = m - 1 > from && !used.has(m - 1) ? gap(m - 1) : null;
      if (own !== null) used.add(m - 1);
      const extra = leftovers(from, m);
      const before = extra.length > 0 ? `${blank}${extra.join(blank)}` : '';
      if (own !== null) return `${before}${m === count ? own : withBlank(own, m)}`;
      if (m === count) return `${before}${ending}`;
      return `${before}${blank}`;
    }
    return blank;
  }
}

// Writes `list`, a changed list that holds items of a loaded one, item by
// item: the loaded items still there from their source, with what stood
// between them, the others through `write(node)`. Typing in one item of a
// long list then writes that item alone. A numbered item no longer where it
// was has the whole list written anew (so that the numbers still count up),
// and so has a list that is no longer the loaded one (another kind, start or
// looseness). Written items keep the list's own bullet or delimiter: with
// another, the list would read as two, or run into a list next to it that
// has that one. Null when the list holds no loaded item.
function writeList(list, map, write, written = {}, inPlace = false) {
  if (!LISTS.has(list.type.name)) return null;
  let block = null;
  for (let i = 0; i < list.childCount && !block; i += 1) block = map.items.get(list.child(i))?.block ?? null;
  const loaded = block?.nodes[0];
  if (!block?.items || loaded.type !== list.type) return null;
  const ordered = list.type.name === 'ordered_list';
  const { text, lineEnd } = map;
  const own = markerOf(text.slice(block.items[0].from, block.items[0].from + 11));
  if (own === null) return null;
  const marked = (markdown) => withMarker(markdown, ordered, own);
  // `written` learns the loaded list and whether the text starts with its
  // first item's source, as the loaded list did.
  written.block = block;
  written.startsAsLoaded = false;
  // The list written anew stands at the loaded list's column, so that an
  // indented block after it does not go into its last item.
  const lead = indentBefore(text, block.items[0].from);
  const anew = () => {
    written.startsAsLoaded = false;
    const markdown = marked(write(list));
    return inPlace || lead === '' ? markdown : lead + markdown.replace(/(\n)(?=[^\r\n])/g, `$1${lead}`);
  };
  if (loaded.attrs.spread !== list.attrs.spread || loaded.attrs.order !== list.attrs.order) return anew();
  const between = list.attrs.spread ? lineEnd + lineEnd : lineEnd;
  let out = '';
  let expected = 0;
  let previous = -1;
  let blankLines = false;
  for (let k = 0; k < list.childCount; k += 1) {
    const item = list.child(k);
    const slot = map.items.get(item);
    let index = slot && slot.block === block && slot.index >= expected ? slot.index : -1;
    if (index < 0 && expected < loaded.childCount && sameMarkdown(item, loaded.child(expected))) index = expected;
    // An item typed in, in the place of the loaded one, keeps its source
    // but for the typed text: one between loaded items, or any item of a
    // list with as many items as were loaded, all in their places so far
    // (a replace all changes items side by side).
    let source = null;
    const inItsPlace = k === expected && list.childCount === loaded.childCount;
    if (index < 0 && expected < loaded.childCount && (inItsPlace || nextItemAt(list, k + 1, map, block, loaded, expected + 1))) {
      source = splicedItem(map, item, loaded.child(expected), block.items[expected]);
      if (source !== null) index = expected;
    }
    if (index >= 0 && ordered && index !== k) return anew();
    // Items stand at the column of their loaded neighbours: a loaded item
    // at its own, a new one at the one before it (or the first item's). The
    // first item's column is the text's before the list when the list stands
    // where it stood (`inPlace`).
    const indent = indentBefore(text, block.items[index >= 0 ? index : Math.max(expected - 1, 0)].from);
    if (k > 0) {
      const gap = index >= 0 && previous >= 0 && index === previous + 1 ? text.slice(block.items[previous].to, block.items[index].from) : between + indent;
      if (BLANK_LINE.test(gap)) blankLines = true;
      out += gap;
    } else if (!inPlace) out += indent;
    if (index >= 0) {
      if (k === 0 && index === 0) written.startsAsLoaded = true;
      const itemText = source ?? text.slice(block.items[index].from, block.items[index].to);
      if (BLANK_LINE.test(itemText)) blankLines = true;
      out += itemText;
      expected = index + 1;
      previous = index;
    } else {
      // The item alone in a list of the same kind, numbered as it stands.
      const attrs = ordered ? { ...list.attrs, order: (list.attrs.order ?? 1) + k } : list.attrs;
      const markdown = marked(write(list.type.create(attrs, item)));
      // Its later lines go as far in as its first.
      out += indent === '' ? markdown : markdown.replace(/(\n)(?=[^\r\n])/g, `$1${indent}`);
      if (BLANK_LINE.test(markdown)) blankLines = true;
      previous = -1;
    }
  }
  // A loose list whose blank lines were all in removed items would read as
  // a tight one.
  if (list.attrs.spread && !blankLines) return anew();
  return out;
}

const BLANK_LINE = /\n[ \t]*\r?\n/;

// The blanks between the start of the line and `at`, when nothing else
// stands there.
function indentBefore(text, at) {
  const lineStart = text.lastIndexOf('\n', at - 1) + 1;
  const before = text.slice(lineStart, at);
  return /^[ \t]*$/.test(before) ? before : '';
}

// Whether item k of `list` is the loaded item `index` of `block` (whose list
// is `loaded`), or, past the list's end, `index` is past the loaded list's.
function nextItemAt(list, k, map, block, loaded, index) {
  if (k >= list.childCount) return index >= loaded.childCount;
  if (index >= loaded.childCount) return false;
  const item = list.child(k);
  const slot = map.items.get(item);
  if (slot) return slot.block === block && slot.index === index;
  return sameMarkdown(item, loaded.child(index));
}

// The source of `item`, typed in where the loaded item `loaded` was (at
// `range` of the text), with the typed text spliced in, or null. The item
// is read alone, as a list of one item.
function splicedItem(map, item, loaded, range) {
  const source = map.text.slice(range.from, range.to);
  return splicedSource(map, item, loaded, source, (made) => {
    const list = made.length === 1 ? made[0] : null;
    return list !== null && LISTS.has(list.type.name) && list.childCount === 1 && sameMarkdown(list.child(0), item);
  });
}

// The marker a list's Markdown starts with: its bullet, or the delimiter of
// its number.
function markerOf(markdown) {
  const found = /^[ \t]*(?:([-*+])|\d{1,9}([.)]))/.exec(markdown);
  return found ? (found[1] ?? found[2]) : null;
}

// A list's Markdown, written anew, with a marker that is none of `taken`.
function remarked(markdown, ordered, taken) {
  const marker = markerOf(markdown);
  if (!taken.includes(marker)) return markdown;
  const other = (ordered ? ['.', ')'] : ['-', '*', '+']).find((candidate) => !taken.includes(candidate));
  return other === undefined ? markdown : withMarker(markdown, ordered, other);
}

// A list's Markdown with `marker` for its items' bullet or delimiter. Only
// its own items start at the first column: what they hold is indented.
function withMarker(markdown, ordered, marker) {
  return ordered ? markdown.replace(/^(\d{1,9})[.)]/gm, `$1${marker}`) : markdown.replace(/^[-*+](?=[ \t]|\r?$)/gm, marker);
}
