// The images of the Markdown text handed to Pandoc. Pandoc reads local image
// files from its own working folder and puts their bytes into the document it
// writes, so the copy it gets names every local image by its absolute path,
// and an address that is no image file on this machine is written as plain
// text instead: a key or a note named as an image never ends up inside a
// Word file. The document itself is never changed.

import { parserFor } from '../markdown/markdown-syntax.js';

// Pandoc reads the copy as GitHub-Flavored Markdown (no dollar math): the
// images found here are the ones Pandoc will see.
const pandocSyntax = [{ name: 'gfm' }];

// Every image of `text` with its source range: { start, end, address, alt,
// title, nested }, in the order of the text. Reference-style images carry the
// address and title of their definition (the first one for a label).
// `nested` tells that the source holds another image inside its description.
export function imagesInMarkdown(text) {
  const tree = parserFor(pandocSyntax).parse(text);
  const definitions = new Map();
  const found = [];
  const stack = [tree];
  while (stack.length > 0) {
    const node = stack.pop();
    if (node.type === 'definition' && !definitions.has(node.identifier)) {
      definitions.set(node.identifier, node);
    } else if (node.type === 'image' || node.type === 'imageReference') {
      found.push(node);
    }
    if (Array.isArray(node.children)) {
      for (let i = node.children.length - 1; i >= 0; i -= 1) stack.push(node.children[i]);
    }
  }
  const images = [];
  for (const node of found) {
    const target = node.type === 'image' ? node : definitions.get(node.identifier);
    const start = node.position?.start?.offset;
    const end = node.position?.end?.offset;
    if (!target || !Number.isInteger(start) || !Number.isInteger(end)) continue;
    images.push({
      start,
      end,
      address: target.url ?? '',
      alt: node.alt ?? '',
      title: target.title ?? null,
      nested: text.slice(start + 2, end).includes('!['),
    });
  }
  return images;
}

const ASCII_PUNCTUATION = /[!-/:-@[-`{-~]/g;

// `value` as Markdown text that reads back as exactly these characters on one
// line: every ASCII punctuation mark escaped, runs of white space one space.
export function plainMarkdownText(value) {
  return value.replace(/\s+/g, ' ').replace(ASCII_PUNCTUATION, (mark) => `\\${mark}`);
}

// Escapes for a destination or title: "&" as a character reference, since
// Pandoc's reader drops the text after an escaped "&" in a destination.
function escapeIn(value, marks) {
  return value.replace(marks, (mark) => (mark === '&' ? '&#38;' : `\\${mark}`));
}

// An inline image, its destination in angle brackets so that spaces and
// parentheses in a path need nothing more.
function inlineImage(alt, destination, title) {
  const titlePart = title === null || title === '' ? '' : ` "${escapeIn(title, ASCII_PUNCTUATION)}"`;
  return `![${plainMarkdownText(alt)}](<${escapeIn(destination, /[\\<>&|]/g)}>${titlePart})`;
}

// Whether an address as written is kept for Pandoc whatever it leads to.
export function isRemoteAddress(address) {
  return /^[a-z][a-z0-9+.-]*:/i.test(address) && !/^file:/i.test(address);
}

// The copy of `text` for Pandoc, given `files`: for each address, what the
// backend found ({ kind: 'image' | 'not-image' | 'missing' | 'remote', path }).
// Answers { markdown, leftOut, missing }: the addresses (as written, each
// once) that were not images by content, and those that lead to nothing.
// An image that cannot be shown stands as its description, or as its
// address where it has none, which is also what Pandoc puts in the place
// of an image it cannot read.
export function rewriteImages(text, images, files) {
  const leftOut = new Set();
  const missing = new Set();
  const pieces = [];
  let at = 0;
  for (const image of images) {
    const file = files.get(image.address);
    let replacement = null;
    if (image.address === '') {
      replacement = plainMarkdownText(image.alt);
    } else if (file?.kind === 'image' && !/[\r\n]/.test(file.path)) {
      replacement = inlineImage(image.alt, file.path, image.title);
    } else if (file?.kind === 'remote' || (file === undefined && isRemoteAddress(image.address))) {
      // Kept as written, but a description that holds images of its own
      // goes as plain text: Pandoc shows it when the address cannot be read.
      if (image.nested) replacement = inlineImage(image.alt, image.address, image.title);
    } else {
      (file?.kind === 'missing' ? missing : leftOut).add(image.address);
      replacement = plainMarkdownText(image.alt === '' ? image.address : image.alt);
    }
    if (replacement === null) continue;
    pieces.push(text.slice(at, image.start), replacement);
    at = image.end;
  }
  pieces.push(text.slice(at));
  return { markdown: pieces.join(''), leftOut: [...leftOut], missing: [...missing] };
}

function counted(count, what) {
  return `${count} ${count === 1 ? 'image' : 'images'} ${what}`;
}

// The export's success message, naming the images that did not go along.
export function exportedMessage(path, { leftOut = [], missing = [] } = {}) {
  const notes = [];
  if (leftOut.length > 0) notes.push(`${counted(leftOut.length, 'left out')}: ${leftOut.join(', ')}`);
  if (missing.length > 0) notes.push(`${counted(missing.length, 'not found')}: ${missing.join(', ')}`);
  return notes.length === 0 ? `Exported: ${path}` : `Exported: ${path} (${notes.join('; ')})`;
}

// The copy of `text` (the document at `documentPath`, null without a file)
// for Pandoc, asking the backend through `invoke` which addresses are images.
export async function prepareForPandoc(text, documentPath, invoke) {
  const images = imagesInMarkdown(text);
  if (images.length === 0) return { markdown: text, leftOut: [], missing: [] };
  const addresses = [...new Set(images.map((image) => image.address))];
  const answers = await invoke('image_files', { documentPath: documentPath ?? '', addresses });
  const files = new Map(addresses.map((address, i) => [address, answers[i]]));
  return rewriteImages(text, images, files);
}
