// Images that follow a document saved into another folder. An image written
// relative to the document inside its old folder is copied to the same
// relative place under the new folder, so that the same Markdown shows it
// there; the Markdown itself is never rewritten. Absolute, file:, remote and
// data: addresses lead to the same image from anywhere and stay as they are;
// an address that climbs out of the old folder is only named, since copying
// it would mean writing outside the new one. The backend copies (copy_images):
// only images by their content, never over an existing file.

import { documentFolder } from '../editor/editor-images.js';
import { imagesInMarkdown } from '../export/pandoc-images.js';

const SCHEME = /^[a-z][a-z0-9+.-]*:/i;

// The path part of an address: no "?query" or "#fragment", escapes decoded
// (kept as written where they are not valid).
function addressPath(address) {
  const path = address.replace(/[?#].*$/s, '');
  try {
    return decodeURIComponent(path);
  } catch {
    return path;
  }
}

// What a Save As into another folder does with one image address:
// 'copy' (relative, inside the old folder), 'outside' (relative, leaving it)
// or 'stays' (it leads to the same file from anywhere, or to no file).
export function imageCopyDecision(address) {
  if (typeof address !== 'string' || SCHEME.test(address)) return 'stays';
  const path = addressPath(address);
  if (path === '' || path.startsWith('/')) return 'stays';
  let depth = 0;
  for (const piece of path.split('/')) {
    if (piece === '' || piece === '.') continue;
    depth += piece === '..' ? -1 : 1;
    if (depth < 0) return 'outside';
  }
  return depth === 0 ? 'stays' : 'copy';
}

// The image addresses of `text` that a Save As from `oldPath` to `newPath`
// copies or names: { copy, outside }, each address once, in the order of the
// text. Nothing when the folder stays the same or there was no old folder.
export function imagesToBringAlong(text, oldPath, newPath) {
  const from = documentFolder(oldPath);
  const to = documentFolder(newPath);
  const copy = [];
  const outside = [];
  if (from === null || to === null || from === to) return { copy, outside };
  const seen = new Set();
  for (const { address } of imagesInMarkdown(text)) {
    if (seen.has(address)) continue;
    seen.add(address);
    const decision = imageCopyDecision(address);
    if (decision === 'copy') copy.push(address);
    else if (decision === 'outside') outside.push(address);
  }
  return { copy, outside };
}

function images(count) {
  return `${count} ${count === 1 ? 'image' : 'images'}`;
}

function named(count, what, addresses) {
  return `${images(count)} ${what}: ${addresses.join(', ')}`;
}

// The toast after the copy, from the backend's answers ({ address, outcome,
// error }) and the addresses outside the old folder; null when there is
// nothing to say.
export function bringAlongMessage(answers, outside) {
  const by = (outcome) => answers.filter((answer) => answer.outcome === outcome).map((answer) => answer.address);
  const copied = by('copied').length;
  const present = by('present').length;
  const notes = [];
  if (copied > 0) notes.push(`${images(copied)} copied beside the new file`);
  if (present > 0) notes.push(`${images(present)} already beside the new file`);
  const occupied = by('occupied');
  if (occupied.length > 0) notes.push(named(occupied.length, 'not copied, another file is in the way', occupied));
  const missing = by('missing');
  if (missing.length > 0) notes.push(named(missing.length, 'not found', missing));
  const notImages = by('not-image');
  if (notImages.length > 0) notes.push(named(notImages.length, 'not copied, not an image', notImages));
  const failed = answers.filter((answer) => answer.outcome === 'failed');
  if (failed.length > 0) {
    notes.push(named(failed.length, 'could not be copied', failed.map((f) => `${f.address} (${f.error})`)));
  }
  const away = [...outside, ...by('outside')];
  if (away.length > 0) {
    notes.push(`${images(away.length)} outside the old folder will not show: ${away.join(', ')}`);
  }
  return notes.length === 0 ? null : notes.join('; ');
}

// Copies the images of `text` for a Save As from `oldPath` to `newPath`
// through `invoke`; resolves with the message to show, or null.
export async function bringImagesAlong(text, oldPath, newPath, invoke) {
  const { copy, outside } = imagesToBringAlong(text, oldPath, newPath);
  let answers = [];
  if (copy.length > 0) {
    answers = await invoke('copy_images', {
      fromDir: documentFolder(oldPath),
      toDir: documentFolder(newPath),
      addresses: copy,
    });
  }
  return bringAlongMessage(answers, outside);
}
