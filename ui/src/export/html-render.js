// Markdown to HTML for the HTML export and the print view: one markdown-it
// renderer and one fixed style sheet, both made once.
import MarkdownIt from 'markdown-it';

import { escapeMarkup } from '../app/escape-markup.js';
import { splitByteOrderMark } from '../markdown/byte-order-mark.js';

// The "default" preset with raw HTML shown as text and bare addresses made
// into links; nothing else changed, no plugins.
export const markdownRenderer = new MarkdownIt('default', { html: false, linkify: true });

// markdown-it refuses file: addresses, so a local image written as a file URL
// would come out as its source text; the editor shows it, and so do the
// exports and the print.
const validateLink = markdownRenderer.validateLink;
markdownRenderer.validateLink = (url) => /^file:/i.test(url.trim()) || validateLink(url);

// Every image token of `tokens`, inline ones inside their blocks included.
function* imageTokens(tokens) {
  for (const token of tokens) {
    if (token.type === 'image') yield token;
    if (Array.isArray(token.children)) yield* imageTokens(token.children);
  }
}

// The image addresses of a document as the renderer writes them (normalised:
// spaces and letters beyond ASCII percent-encoded), each once, in order.
export function renderedImageAddresses(markdown) {
  const tokens = markdownRenderer.parse(splitByteOrderMark(markdown).text, {});
  return [...new Set([...imageTokens(tokens)].map((token) => token.attrGet('src') ?? ''))];
}

// The address as a person wrote it, for messages.
export function readableAddress(src) {
  return markdownRenderer.normalizeLinkText(src);
}

// The HTML of a document's Markdown. markdown-it reads a byte-order mark as
// text, which would make the first line a paragraph: the mark is left out.
// `placeImage(src)`, where given, says for each image address what to write
// instead: { src } for another address, { text: true } for the image's
// description as plain text, or null to keep it.
export function renderMarkdown(markdown, placeImage = null) {
  const text = splitByteOrderMark(markdown).text;
  if (placeImage === null) return markdownRenderer.render(text);
  const env = {};
  const tokens = markdownRenderer.parse(text, env);
  for (const token of imageTokens(tokens)) {
    const place = placeImage(token.attrGet('src') ?? '');
    if (place?.src !== undefined) token.attrSet('src', place.src);
    if (place?.text) {
      const alt = markdownRenderer.renderer.renderInlineAsText(token.children ?? [], markdownRenderer.options, env);
      Object.assign(token, { type: 'text', content: alt, children: null, attrs: null });
    }
  }
  return markdownRenderer.renderer.render(tokens, markdownRenderer.options, env);
}

export const exportStyleSheet = `
  body { font-family: Georgia, "Times New Roman", serif; max-width: 760px;
         margin: 40px auto; padding: 0 20px; line-height: 1.6; color: #222; }
  h1, h2, h3, h4 { font-family: system-ui, sans-serif; line-height: 1.25; }
  pre { background: #f5f5f5; padding: 12px; border-radius: 6px; overflow-x: auto; }
  code { background: #f5f5f5; padding: 1px 4px; border-radius: 3px; font-size: .92em; }
  pre code { background: none; padding: 0; }
  blockquote { border-left: 3px solid #ccc; margin-left: 0; padding-left: 14px; color: #555; }
  table { border-collapse: collapse; }
  th, td { border: 1px solid #ccc; padding: 5px 10px; }
  img { max-width: 100%; }
`;

// A standalone HTML document; the same Markdown and title always give the
// same bytes (no date, version or generator in it). No final line feed.
// `placeImage` as for renderMarkdown.
export function renderHtmlDocument(markdown, title, placeImage = null) {
  return (
    '<!doctype html>\n<html>\n<head>\n<meta charset="utf-8">\n' +
    `<title>${escapeMarkup(title)}</title>\n` +
    `<style>${exportStyleSheet}</style>\n` +
    '</head>\n<body>\n' +
    renderMarkdown(markdown, placeImage) +
    '\n</body>\n</html>'
  );
}
