// The one rule for putting text into HTML markup, shared by the modals, the
// HTML export and the formulas drawn later.

const MARKUP_ESCAPES = {
  '&': '&amp;',
  '<': '&lt;',
  '>': '&gt;',
  '"': '&quot;',
  "'": '&#39;',
};

// Makes any text safe to place in markup: inside elements and inside
// attributes quoted with either quote mark.
export function escapeMarkup(text) {
  return String(text).replace(/[&<>"']/g, (char) => MARKUP_ESCAPES[char]);
}
