// A worker that parses Markdown into Markdown trees, away from the page's
// thread. Asked { id, text, syntax }, it answers { id, tree } or { id, error }.

import { parseMarkdown } from './markdown-syntax.js';

export function answer({ id, text, syntax }) {
  try {
    return { id, tree: parseMarkdown(text, syntax) };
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
