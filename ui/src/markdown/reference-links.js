// Reference links and images keep their form. The editor's parse folds
// `[text][label]`, `[text][]` and `[text]` (and the image forms) into plain
// links with their definition's address and leaves no trace of the label.
// Here the folded nodes of a transformed Markdown tree get back what they
// were written as, read from the text they were parsed from, so that a
// paragraph written anew names the same definitions: `reference` on the
// link or image, { type, label, url, title } (`url` and `title` as the
// definition gave them).

import { createSlice } from '@milkdown/kit/ctx';

const LABEL = /\[((?:[^\\[\]]|\\.){0,999})\]/y;
const IMAGE = /!\[((?:[^\\[\]]|\\.)*)\]/y;
const IMAGES = new Set(['image', 'image-block']);

// Marks the folded links and images of `tree`, parsed from `text`. An image
// alone in its paragraph has become an image block by then, in the
// paragraph's place.
export function markReferences(tree, text) {
  const visit = (node) => {
    if (!node.children) return;
    let cursor = node.position?.start?.offset;
    for (const child of node.children) {
      if (child.type === 'link' && !child.position) markLink(child, text);
      else if (IMAGES.has(child.type) && !child.position && Number.isInteger(cursor)) cursor = markImage(child, text, cursor);
      const end = child.position?.end?.offset;
      if (Number.isInteger(end)) cursor = end;
      visit(child);
    }
  };
  visit(tree);
  return tree;
}

// A folded link keeps its children's positions: its label follows the last.
function markLink(link, text) {
  const first = link.children[0]?.position?.start?.offset;
  const last = link.children[link.children.length - 1]?.position?.end?.offset;
  if (!Number.isInteger(first) || !Number.isInteger(last)) return;
  if (text[first - 1] !== '[' || text[last] !== ']') return;
  const written = text.slice(first, last);
  const { type, label } = referenceAfter(text, last + 1, written);
  link.reference = { type, label, url: link.url, title: link.title || null };
}

// A folded image has no position: it is the first image reference written
// from `from`. Returns where it ends.
function markImage(image, text, from) {
  const start = text.indexOf('![', from);
  if (start < 0) return from;
  IMAGE.lastIndex = start;
  const opening = IMAGE.exec(text);
  if (!opening) return from;
  // An image block may be written inline: the next image is looked for
  // after its text.
  if (text[IMAGE.lastIndex] === '(') return IMAGE.lastIndex;
  const reference = referenceAfter(text, IMAGE.lastIndex, opening[1]);
  image.reference = { type: reference.type, label: reference.label, url: image.url, title: image.title || null };
  return reference.end;
}

// The reference form that follows a link text `written`, which ends at `at`.
function referenceAfter(text, at, written) {
  LABEL.lastIndex = at;
  const label = LABEL.exec(text);
  if (!label) return { type: 'shortcut', label: written, end: at };
  if (label[1] === '') return { type: 'collapsed', label: written, end: LABEL.lastIndex };
  return { type: 'full', label: label[1], end: LABEL.lastIndex };
}

// The document's link definitions as the serialiser sees them: a function
// that gives the { url, title } a label is defined with, or null.
export const referenceDefinitions = createSlice(() => null, 'referenceDefinitions');

// How labels match: case and runs of white space do not count.
export function labelKey(label) {
  return label.replace(/[\t\n\r ]+/g, ' ').trim().toLowerCase().toUpperCase();
}

// The definitions of a Markdown tree, by label key (the first one counts).
export function definitionsOf(tree) {
  const found = new Map();
  const visit = (node) => {
    if (node.type === 'definition') {
      const key = labelKey(node.label ?? node.identifier);
      if (!found.has(key)) found.set(key, { url: node.url, title: node.title || null });
    }
    if (node.children) for (const child of node.children) visit(child);
  };
  visit(tree);
  return found;
}

// The reference node that writes `reference` back, or null when the link
// now points elsewhere than its definition did, or the definition is gone
// or gives another address (`definitionOf(label)`, as above).
export function referenceNode(reference, url, title, definitionOf) {
  if (!reference || !definitionOf || reference.url !== url || reference.title !== (title || null)) return null;
  const definition = definitionOf(reference.label);
  if (!definition || definition.url !== url || definition.title !== (title || null)) return null;
  return {
    identifier: reference.label.toLowerCase(),
    label: reference.label,
    referenceType: reference.type,
  };
}
