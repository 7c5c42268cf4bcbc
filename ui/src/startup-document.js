// The document the page starts with: the file named when the program was
// started, read before the first editor is made so that the editor is made
// once, with the file's text, instead of empty and then again.
//
// The backend reads that file while the window and the page start and
// serves it at STARTUP_DOCUMENT_URL, which index.html asks for as soon as it
// is read (window.penrillStartupDocument: the answer's promise): the text
// comes in one answer that needs no JSON escaping, and is usually there
// before the page's scripts ask. Where that answer cannot be had, the page
// asks the commands, as it did before.

import { errorText, invoke } from './shell.js';

export const STARTUP_DOCUMENT_URL = '/startup-document';

// Resolves to { path, text } for a start-up file that was read, { path, error }
// for one that could not be read (error: the message to show), and null when
// there is none or the question failed (the page starts on an empty
// document). Never rejects.
export async function readStartupDocument() {
  const served = await fetchStartupDocument();
  return served === undefined ? askCommands() : served;
}

// What the backend's answer at STARTUP_DOCUMENT_URL says: one line of JSON
// naming the file (null: none; with `error` when it could not be read), then
// the text. undefined when the body is not such an answer.
export function readStartupBody(body) {
  const end = body.indexOf('\n');
  if (end < 0) return undefined;
  let head;
  try {
    head = JSON.parse(body.slice(0, end));
  } catch {
    return undefined;
  }
  if (head === null) return null;
  if (typeof head !== 'object' || typeof head.path !== 'string') return undefined;
  if (head.path === '') return null;
  if (typeof head.error === 'string') return { path: head.path, error: head.error };
  return { path: head.path, text: body.slice(end + 1) };
}

// undefined when the answer cannot be had (no such resource, no fetch).
async function fetchStartupDocument() {
  const asked = globalThis.window?.penrillStartupDocument;
  if (globalThis.window) delete globalThis.window.penrillStartupDocument;
  try {
    const response = await (asked ?? fetch(new URL(STARTUP_DOCUMENT_URL, document.baseURI)));
    if (!response?.ok) return undefined;
    return readStartupBody(await response.text());
  } catch {
    return undefined;
  }
}

async function askCommands() {
  let path;
  try {
    path = await invoke('get_startup_file');
  } catch {
    return null;
  }
  if (typeof path !== 'string' || path === '') return null;
  try {
    return { path, text: await invoke('open_file', { path }) };
  } catch (error) {
    return { path, error: errorText(error) };
  }
}
