// The document the page starts with: the file named when the program was
// started, read before the first editor is made so that the editor is made
// once, with the file's text, instead of empty and then again.

import { errorText, invoke } from './shell.js';

// Resolves to { path, text } for a start-up file that was read, { path, error }
// for one that could not be read (error: the message to show), and null when
// there is none or the question failed (the page starts on an empty
// document). Never rejects.
export async function readStartupDocument() {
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
