// Markdown to HTML for the HTML export and the print view: one markdown-it
// renderer and one fixed style sheet, both made once.
import MarkdownIt from 'markdown-it';

import { escapeMarkup } from '../app/escape-markup.js';
import { splitByteOrderMark } from '../markdown/byte-order-mark.js';

// The "default" preset with raw HTML shown as text and bare addresses made
// into links; nothing else changed, no plugins.
export const markdownRenderer = new MarkdownIt('default', { html: false, linkify: true });

// The HTML of a document's Markdown. markdown-it reads a byte-order mark as
// text, which would make the first line a paragraph: the mark is left out.
export function renderMarkdown(markdown) {
  return markdownRenderer.render(splitByteOrderMark(markdown).text);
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
export function renderHtmlDocument(markdown, title) {
  return (
    '<!doctype html>\n<html>\n<head>\n<meta charset="utf-8">\n' +
    `<title>${escapeMarkup(title)}</title>\n` +
    `<style>${exportStyleSheet}</style>\n` +
    '</head>\n<body>\n' +
    renderMarkdown(markdown) +
    '\n</body>\n</html>'
  );
}
