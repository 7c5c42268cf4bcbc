// Inline HTML as the editor holds it: each tag is an atom of its own (`<kbd>`,
// then the text, then `</kbd>`). A known opening tag and its closing tag in
// the same paragraph make a pair: the text between them is drawn inside the
// tag's element (an inline decoration naming it), and the two tags are drawn
// as small invisible marks. Unknown tags, and known ones without their pair,
// show as text.

import { Plugin, PluginKey } from '@milkdown/kit/prose/state';
import { Decoration, DecorationSet } from '@milkdown/kit/prose/view';
import { $prose } from '@milkdown/kit/utils';

import { safeLink } from './html-sanitizer.js';

// Tags drawn around text, each with the attributes it keeps.
const PAIRED = new Map([
  ['a', ['href', 'title']],
  ['abbr', ['title']],
  ['b', []],
  ['cite', []],
  ['code', []],
  ['del', []],
  ['dfn', []],
  ['em', []],
  ['i', []],
  ['ins', []],
  ['kbd', []],
  ['mark', []],
  ['q', []],
  ['s', []],
  ['samp', []],
  ['small', []],
  ['span', []],
  ['strike', []],
  ['strong', []],
  ['sub', []],
  ['sup', []],
  ['u', []],
  ['var', []],
]);

const NAME = '[A-Za-z][A-Za-z0-9-]*';
const ATTRIBUTE = `\\s+[A-Za-z_:][A-Za-z0-9_.:-]*(?:\\s*=\\s*(?:[^\\s"'=<>\`]+|'[^']*'|"[^"]*"))?`;
const OPENING = new RegExp(`^<(${NAME})((?:${ATTRIBUTE})*)\\s*(/?)>$`);
const CLOSING = new RegExp(`^</(${NAME})\\s*>$`);
const ATTRIBUTES = /([A-Za-z_:][A-Za-z0-9_.:-]*)(?:\s*=\s*(?:([^\s"'=<>`]+)|'([^']*)'|"([^"]*)"))?/g;
const COMMENT = /^<!--[\s\S]*-->\s*$/;

// A lone tag's parts: { name, attributes, closing, selfClosing }, or null
// for anything else (text, a comment, several tags).
export function readTag(value) {
  const text = value.trim();
  const closing = CLOSING.exec(text);
  if (closing) return { name: closing[1].toLowerCase(), attributes: new Map(), closing: true, selfClosing: false };
  const opening = OPENING.exec(text);
  if (!opening) return null;
  const attributes = new Map();
  for (const [, name, bare, single, double] of opening[2].matchAll(ATTRIBUTES)) {
    attributes.set(name.toLowerCase(), decodeText(bare ?? single ?? double ?? ''));
  }
  return { name: opening[1].toLowerCase(), attributes, closing: false, selfClosing: opening[3] === '/' };
}

export function isComment(value) {
  return COMMENT.test(value);
}

// Character references in an attribute's value, read by the browser as
// text only (a textarea's content is never markup).
let decoder = null;
function decodeText(text) {
  if (!text.includes('&')) return text;
  decoder ??= document.createElement('textarea');
  decoder.innerHTML = text;
  return decoder.value;
}

// The attributes an element drawn for `tag` gets.
function drawnAttributes(tag) {
  const kept = { nodeName: tag.name };
  for (const name of PAIRED.get(tag.name)) {
    const value = tag.attributes.get(name);
    if (value === undefined) continue;
    if (name === 'href') {
      const link = safeLink(value);
      if (link !== null) kept.href = link;
    } else {
      kept[name] = value;
    }
  }
  return kept;
}

// The decorations of one textblock starting at `start` (the position of
// its first child).
export function pairDecorations(block, start) {
  const open = [];
  const found = [];
  block.forEach((child, offset) => {
    if (child.type.name !== 'html') return;
    const tag = readTag(child.attrs.value);
    if (!tag || !PAIRED.has(tag.name) || tag.selfClosing) return;
    const at = start + offset;
    if (!tag.closing) {
      open.push({ tag, at });
      return;
    }
    let index = open.length - 1;
    while (index >= 0 && open[index].tag.name !== tag.name) index -= 1;
    if (index < 0) return;
    const opening = open[index];
    open.length = index;
    const from = opening.at + 1;
    const anchor = from === at && tag.name === 'a' && !opening.tag.attributes.has('href');
    found.push(Decoration.node(opening.at, from, {}, { penrillHtmlTag: anchor ? 'anchor' : 'open' }));
    found.push(Decoration.node(at, at + 1, {}, { penrillHtmlTag: 'close' }));
    if (from < at) found.push(Decoration.inline(from, at, drawnAttributes(opening.tag)));
  });
  return found;
}

function textblocksIn(doc, from, to, visit) {
  doc.nodesBetween(from, to, (node, pos) => {
    if (!node.isTextblock) return true;
    if (node.childCount > 1) visit(node, pos);
    return false;
  });
}

function decorationsOf(doc) {
  const found = [];
  textblocksIn(doc, 0, doc.content.size, (node, pos) => found.push(...pairDecorations(node, pos + 1)));
  return DecorationSet.create(doc, found);
}

// The ranges of `tr`'s document its steps changed.
function changedRanges(tr) {
  const ranges = [];
  tr.mapping.maps.forEach((map, index) => {
    const later = tr.mapping.slice(index + 1);
    map.forEach((_oldStart, _oldEnd, start, end) => {
      ranges.push([later.map(start, -1), later.map(end, 1)]);
    });
  });
  return ranges;
}

export const inlineTagsKey = new PluginKey('penrill-inline-html');

// Only the textblocks a transaction touches are read again.
export const inlineTags = $prose(
  () =>
    new Plugin({
      key: inlineTagsKey,
      state: {
        init: (_config, state) => decorationsOf(state.doc),
        apply(tr, set) {
          if (!tr.docChanged) return set;
          let next = set.map(tr.mapping, tr.doc);
          const size = tr.doc.content.size;
          for (const [from, to] of changedRanges(tr)) {
            const low = Math.max(0, from - 1);
            const high = Math.min(size, to + 1);
            tr.doc.nodesBetween(low, high, (node, pos) => {
              if (!node.isTextblock) return true;
              const end = pos + node.nodeSize;
              next = next.remove(next.find(pos, end));
              if (node.childCount > 1) next = next.add(tr.doc, pairDecorations(node, pos + 1));
              return false;
            });
          }
          return next;
        },
      },
      props: {
        decorations: (state) => inlineTagsKey.getState(state),
      },
    }),
);

// What a tag drawn on its own shows: 'comment', 'break', 'image', 'nothing'
// (an empty element), or 'text' (as written).
export function loneTagKind(value) {
  if (isComment(value)) return 'comment';
  const tag = readTag(value);
  if (!tag || tag.closing) return 'text';
  if (tag.name === 'br') return 'break';
  if (tag.name === 'img') return 'image';
  if (tag.name === 'wbr') return 'nothing';
  return 'text';
}
