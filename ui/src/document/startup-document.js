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

import { errorText, invoke } from '../app/shell.js';

export const STARTUP_DOCUMENT_URL = '/startup-document';
// A long text comes in two parts: the answer above holds its start, and says
// so; the rest is asked for here once the first screen is shown.
export const STARTUP_REST_URL = '/startup-document-rest';

// Resolves to { path, text } for a start-up file that was read (`text` is
// { head, rest } for a long one that comes in two parts: `rest()` resolves to
// the text after `head`, or rejects with the reason it cannot be had), { path, error }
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
  const text = body.slice(end + 1);
  if (head.rest === true) return { path: head.path, text: { head: text, rest: () => readRest(head.path, text) } };
  return { path: head.path, text };
}

// The text that follows `start` in the file at `path`: the backend's second
// part, from the same read as the first. Should that not be had, the file is
// read again, and taken if it still starts with `start`.
async function readRest(path, start) {
  try {
    const response = await fetch(new URL(STARTUP_REST_URL, document.baseURI));
    const body = response.ok ? await response.text() : '';
    const end = body.indexOf('\n');
    if (end >= 0 && JSON.parse(body.slice(0, end))?.path === path) return body.slice(end + 1);
  } catch {
    // Read again below.
  }
  let text;
  try {
    text = await invoke('open_file', { path });
  } catch (error) {
    throw new Error(errorText(error));
  }
  if (typeof text !== 'string' || !text.startsWith(start)) {
    throw new Error(`${path} changed while it was read; open it again.`);
  }
  return text.slice(start.length);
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
