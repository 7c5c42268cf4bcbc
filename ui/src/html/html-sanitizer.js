// HTML written in a document, made safe to show in the page. The page holds
// the backend channel, so the markup goes through an allow-list: tags and
// attributes that only describe text, tables and pictures stay, everything
// else (scripts, event handlers, styles, frames, forms, base addresses, meta
// refreshes, linked style sheets) is dropped while the markup is still in
// DOMPurify's inert document, where nothing loads or runs. Images get their
// address there too: local ones through the image scheme, as the editor
// shows Markdown images; remote ones are never fetched and show as a note
// with their address.

import createDOMPurify from 'dompurify';

import { proxyImageAddress } from '../editor/editor-images.js';

export const ALLOWED_TAGS = [
  'a', 'abbr', 'b', 'bdi', 'bdo', 'blockquote', 'br', 'caption', 'center', 'cite', 'code', 'col', 'colgroup',
  'dd', 'del', 'details', 'dfn', 'div', 'dl', 'dt', 'em', 'figcaption', 'figure', 'h1', 'h2', 'h3', 'h4',
  'h5', 'h6', 'hr', 'i', 'img', 'ins', 'kbd', 'li', 'mark', 'ol', 'p', 'pre', 'q', 's', 'samp', 'small',
  'span', 'strike', 'strong', 'sub', 'summary', 'sup', 'table', 'tbody', 'td', 'tfoot', 'th', 'thead',
  'tr', 'tt', 'u', 'ul', 'var', 'wbr',
];

// No id or name (they would name globals of the page), no style, no class
// (the page's own style sheet would apply), no srcset.
export const ALLOWED_ATTRIBUTES = [
  'align', 'alt', 'colspan', 'dir', 'height', 'href', 'open', 'reversed', 'rowspan', 'scope', 'span',
  'src', 'start', 'title', 'valign', 'width',
];

// Links the editor can open (link-opener.js): web and mail addresses, file
// and relative addresses, anchors. Everything else (javascript:, data:, …)
// loses its href.
const LINK_SCHEMES = new Set(['http', 'https', 'mailto', 'file']);
// What the browser leaves out of an address before reading its scheme.
const IGNORED_IN_ADDRESS = /[\u0000-\u0020\u007f]/g;
const SCHEME = /^([a-z][a-z0-9+.-]*):/i;
const DATA_IMAGE = /^data:image\/(?:png|gif|jpeg|webp|bmp|svg\+xml)[;,]/i;

// What an image written as `src` shows: { src } to load (the image scheme
// or inline data), or { remote } for an address that is not fetched.
export function imageSource(src) {
  const address = (src ?? '').trim();
  if (address === '') return { remote: '' };
  if (DATA_IMAGE.test(address)) return { src: address };
  if (address.startsWith('//')) return { remote: address };
  const scheme = SCHEME.exec(address.replace(IGNORED_IN_ADDRESS, ''))?.[1]?.toLowerCase();
  if (scheme && scheme !== 'file') return { remote: address };
  return { src: proxyImageAddress(address) };
}

// `href` when it is one the editor may open, else null.
export function safeLink(href) {
  const address = (href ?? '').trim();
  const scheme = SCHEME.exec(address.replace(IGNORED_IN_ADDRESS, ''))?.[1]?.toLowerCase();
  return scheme === undefined || LINK_SCHEMES.has(scheme) ? address : null;
}

// The stand-in for an image that is not fetched.
export function remoteImageNote(doc, address, alt) {
  const note = doc.createElement('span');
  note.className = 'penrill-html-remote-image';
  note.title = address;
  note.textContent = alt ? `${alt} (${address})` : address || 'image';
  return note;
}

let purifier = null;

// A DOMPurify of our own: its hooks stay off the instance the editor's
// components share. Remote images lose their address in the inert document
// and are swapped for their note once the markup is clean (a note added
// while DOMPurify walks would be cleaned of its class).
function purifierFor(window) {
  if (purifier && purifier.window === window) return purifier;
  const sanitizer = createDOMPurify(window);
  const record = { window, sanitizer, remote: [] };
  sanitizer.addHook('afterSanitizeAttributes', (node) => {
    if (node.nodeName === 'A') {
      const href = node.getAttribute('href');
      if (href !== null && safeLink(href) === null) node.removeAttribute('href');
    } else if (node.nodeName === 'IMG') {
      const shown = imageSource(node.getAttribute('src'));
      if (shown.src !== undefined) {
        node.setAttribute('src', shown.src);
      } else {
        node.removeAttribute('src');
        record.remote.push([node, shown.remote]);
      }
    }
  });
  purifier = record;
  return record;
}

const SETTINGS = {
  ALLOWED_TAGS,
  ALLOWED_ATTR: ALLOWED_ATTRIBUTES,
  ALLOW_DATA_ATTR: false,
  ALLOW_ARIA_ATTR: false,
  // Links keep what safeLink allows; the hook above decides, not DOMPurify's
  // wider default.
  ALLOWED_URI_REGEXP: /^(?:[^:]*$|(?:https?|mailto|file|data|penrill-image):)/i,
  RETURN_DOM_FRAGMENT: true,
};

// The safe rendering of the HTML `markup`, as a fragment of `doc`.
export function renderHtml(markup, doc = globalThis.document) {
  const record = purifierFor(doc.defaultView);
  record.remote = [];
  const fragment = record.sanitizer.sanitize(markup, SETTINGS);
  for (const [image, address] of record.remote) {
    image.replaceWith(remoteImageNote(image.ownerDocument, address, image.getAttribute('alt')));
  }
  record.remote = [];
  return doc.importNode(fragment, true);
}

// Whether a rendering shows anything: text, an image or a rule (a lone
// opening tag renders nothing).
export function showsSomething(fragment) {
  if (fragment.textContent.trim() !== '') return true;
  return fragment.querySelector?.('img, hr, .penrill-html-remote-image') != null;
}
