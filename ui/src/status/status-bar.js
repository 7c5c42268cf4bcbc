// The status bar below the editor: the document's words, characters and
// reading time, or the selection's share of them.

import { statusText } from './text-count.js';

export function showCounts({ document: counts, selection }) {
  const bar = globalThis.document?.getElementById('status-bar');
  if (!bar) return;
  const text = statusText(counts, selection);
  if (bar.textContent !== text) bar.textContent = text;
}
