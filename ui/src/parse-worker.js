// A worker that parses Markdown into Markdown trees, away from the page's
// thread. Asked { id, text, syntax }, it answers { id, tree, ms } or { id, error }.

import { parseMarkdown } from './markdown-syntax.js';

// ms: how long the parse took, for profiles of long loads.
export function answer({ id, text, syntax }) {
  try {
    const started = performance.now();
    const tree = parseMarkdown(text, syntax);
    return { id, tree, ms: performance.now() - started };
  } catch (error) {
    return { id, error: String(error?.message ?? error) };
  }
}

if (typeof WorkerGlobalScope !== 'undefined' && globalThis instanceof WorkerGlobalScope) {
  globalThis.onmessage = ({ data }) => {
    const reply = answer(data);
    try {
      globalThis.postMessage(reply);
    } catch (error) {
      globalThis.postMessage({ id: data.id, error: String(error?.message ?? error) });
    }
  };
}
