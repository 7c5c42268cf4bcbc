// Ctrl+click (or Meta+click) on a link in the editor opens it outside the
// editing: web and mail addresses in the desktop's default application, a
// Markdown file in penrill through the open-document flow, any other file in
// its default application. A plain click keeps editing, and the page itself
// never navigates.

import { DocumentState } from '../document/document-state.js';
import { documentFolder } from './editor-images.js';
import { errorText, openPath } from '../app/shell.js';
import { showToast } from '../app/toast.js';

const SCHEME = /^([a-z][a-z0-9+.-]*):/i;
const MARKDOWN = /\.(md|markdown)$/i;

function fileUrlPath(href) {
  try {
    const url = new URL(href);
    if (url.host !== '' && url.host !== 'localhost') return null;
    return decodeURIComponent(url.pathname);
  } catch {
    return null;
  }
}

function encodedPath(path) {
  return path.split('/').map(encodeURIComponent).join('/');
}

// A path from a link written in the document at `documentPath`: "%20" is a
// space, "../" goes up, "?query" and "#fragment" are dropped. Null for a
// relative link of a document that has no folder yet.
function linkedPath(href, documentPath) {
  const absolute = href.startsWith('/');
  const dir = absolute ? '' : documentFolder(documentPath);
  if (dir === null) return null;
  // A folder given relative to the working directory (a document named on the
  // command line) is resolved below a stand-in root that is taken off again.
  const relativeDir = !absolute && !dir.startsWith('/');
  const root = relativeDir ? `/${dir === '.' ? '' : dir}` : dir;
  let url;
  try {
    url = new URL(href, `file://${encodedPath(root.endsWith('/') ? root : `${root}/`)}`);
  } catch {
    return null;
  }
  let path = url.pathname;
  try {
    path = decodeURIComponent(path);
  } catch {
    // A stray "%" stays as written.
  }
  return relativeDir ? path.slice(1) : path;
}

// What a link leads to: {kind: 'external' | 'document' | 'file', target} or
// {kind: 'none'} for an in-document anchor, {kind: 'refused', reason}.
export function linkTarget(href, documentPath) {
  if (typeof href !== 'string' || href.trim() === '') return { kind: 'none' };
  const text = href.trim();
  if (text.startsWith('#')) return { kind: 'none' };
  const scheme = SCHEME.exec(text)?.[1]?.toLowerCase();
  let path;
  if (scheme === 'http' || scheme === 'https' || scheme === 'mailto') {
    return { kind: 'external', target: text };
  } else if (scheme === 'file') {
    path = fileUrlPath(text);
    if (path === null) return { kind: 'refused', reason: 'not a local file' };
  } else if (scheme) {
    return { kind: 'refused', reason: 'penrill opens only web, mail and file links' };
  } else {
    path = linkedPath(text, documentPath);
    if (path === null) {
      return { kind: 'refused', reason: 'save the document first to open links relative to it' };
    }
  }
  if (path === '') return { kind: 'none' };
  return { kind: MARKDOWN.test(path) ? 'document' : 'file', target: path };
}

// Opens the link `href` as `linkTarget` decides. Never rejects.
export async function openLink(href, openDocument) {
  const target = linkTarget(href, DocumentState.currentPath);
  try {
    if (target.kind === 'document') await openDocument(target.target);
    else if (target.kind === 'external' || target.kind === 'file') await openPath(target.target);
    else if (target.kind === 'refused') showToast(`Cannot open ${href}: ${target.reason}`);
  } catch (error) {
    showToast(`Cannot open ${href}: ${errorText(error)}`);
  }
}

function isModifiedClick(event) {
  return event.button === 0 && (event.ctrlKey || event.metaKey);
}

// The editor's link tooltip shows the address as a link of its own: a click
// on it is the tooltip's open action. Its text is the address as written (its
// href is a cleaned copy).
const TOOLTIP_LINK = '.link-preview a.link-display';

// Every click on a link in the editor has its default action prevented (the
// page never follows a link); only a Ctrl or Meta click opens it, and that
// click does nothing else in the editor. A click on the tooltip's link opens
// the address it shows.
export function connectLinkOpener(host, openDocument) {
  host.ownerDocument.addEventListener(
    'click',
    (event) => {
      const link = event.target?.closest?.('a[href]');
      if (!link) return;
      if (link.matches(TOOLTIP_LINK)) {
        event.preventDefault();
        event.stopPropagation();
        openLink(link.textContent, openDocument);
        return;
      }
      if (!host.contains(link)) return;
      event.preventDefault();
      if (!isModifiedClick(event)) return;
      event.stopPropagation();
      openLink(link.getAttribute('href'), openDocument);
    },
    true,
  );
}
