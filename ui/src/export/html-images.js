// The images of an exported HTML file. The file may be written anywhere, so
// each local image is named from the folder the file is written to, or
// carried inside the file as a data: URL when it is to stand alone. What the
// backend does not find to be an image by its content is never read, and
// its address is not written into the file: the image's description stands
// in its place, as in the Pandoc exports. Remote and data: addresses stay.

import { isRemoteAddress } from './pandoc-images.js';
import { readableAddress, renderedImageAddresses } from './html-render.js';
import { parentPath } from '../sidebar/path-text.js';

function segments(path) {
  return path.split('/').filter((piece) => piece !== '' && piece !== '.');
}

// A path's pieces escaped for an address; "/" stays the separator.
function addressOf(pieces) {
  return pieces.map((piece) => encodeURIComponent(piece)).join('/');
}

// The file:// URL of an absolute path.
export function fileUrl(path) {
  return `file:///${addressOf(segments(path))}`;
}

// The address of the file at the absolute `path` as seen from `folder`, or
// its file:// URL when `folder` is not absolute and no relative path exists.
export function addressFrom(folder, path) {
  if (typeof folder !== 'string' || !folder.startsWith('/')) return fileUrl(path);
  const from = segments(folder);
  const to = segments(path);
  if (from.includes('..') || to.includes('..')) return fileUrl(path);
  let shared = 0;
  while (shared < from.length && shared < to.length - 1 && from[shared] === to[shared]) shared += 1;
  const up = from.slice(shared).map(() => '..');
  return [...up, addressOf(to.slice(shared))].join('/');
}

// Whether an address as written is relative to the document's folder.
function isRelative(address) {
  return !address.startsWith('/') && !/^[a-z][a-z0-9+.-]*:/i.test(address);
}

// What to write for each image address of a document exported to
// `exportPath`, given `files` (address → the backend's { kind, path }, see
// pandoc-images.js) and `embedded` (file path → data: URL, for the images
// carried inside the file). Answers { places, leftOut, missing }: places maps
// an address to what renderMarkdown writes for it; leftOut and missing name
// the addresses (as written, each once) that did not go along.
export function placeImages(addresses, files, exportPath, embedded = new Map()) {
  const folder = parentPath(exportPath);
  const places = new Map();
  const leftOut = [];
  const missing = [];
  for (const address of addresses) {
    const file = files.get(address);
    if (address === '' || file?.kind === 'remote' || (file === undefined && isRemoteAddress(address))) {
      continue;
    }
    if (file?.kind === 'image') {
      const data = embedded.get(file.path);
      if (data !== undefined) places.set(address, { src: data });
      else places.set(address, { src: isRelative(address) ? addressFrom(folder, file.path) : fileUrl(file.path) });
    } else if (file?.kind === 'missing') {
      missing.push(readableAddress(address));
    } else {
      places.set(address, { text: true });
      leftOut.push(readableAddress(address));
    }
  }
  return { places, leftOut, missing };
}

// The image places for an export of `text` (the document at `documentPath`,
// null without a file) to `exportPath`, asking the backend through `invoke`
// which addresses are images and, with `embed`, for each image's data. An
// image that cannot be embedded (too large, gone meanwhile) is named from the
// file's folder instead.
export async function htmlImagePlaces(text, documentPath, exportPath, embed, invoke) {
  const addresses = renderedImageAddresses(text);
  const asked = addresses.filter((address) => address !== '' && !isRemoteAddress(address));
  if (asked.length === 0) return { places: new Map(), leftOut: [], missing: [] };
  const answers = await invoke('image_files', { documentPath: documentPath ?? '', addresses: asked });
  const files = new Map(asked.map((address, i) => [address, answers[i]]));
  const embedded = new Map();
  if (embed) {
    for (const file of files.values()) {
      if (file?.kind !== 'image' || embedded.has(file.path)) continue;
      try {
        embedded.set(file.path, await invoke('image_data_url', { path: file.path }));
      } catch {
        // Linked from the file's folder instead.
      }
    }
  }
  return placeImages(addresses, files, exportPath, embedded);
}
