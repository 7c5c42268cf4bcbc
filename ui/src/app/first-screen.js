// The start-up document's first screen, drawn as static HTML (markdown-it)
// while the editor's scripts still load, and the window's title naming the
// file from then on. The static view lies over the editor's place and lets no
// input in (inert); it goes as soon as the editor has drawn its own first
// screen, or the start-up gives up on the text.

import MarkdownIt from 'markdown-it';
import { windowTitle } from '../document/document-state.js';
import { splitFrontMatter } from '../editor/front-matter.js';
import { readStartupDocument } from '../document/startup-document.js';
import { FIRST_SCREEN, afterPaint } from '../large-docs/load-marks.js';
import { currentWindow } from './shell.js';

// How much text is drawn: more than any window shows at once; the text ends
// at the first blank line after this many characters.
// waitMs: how long the first screen waits for the start-up document before
// the page goes on without it (the backend has usually read it by then).
export const FirstScreen = { characters: 8 * 1024, waitMs: 250 };

// The start of `text` that the first screen shows: without a byte-order mark
// and front matter (the editor shows neither as text), ending at a blank line
// so that no block is cut in half where that can be helped.
export function firstScreenText(text, characters = FirstScreen.characters) {
  const { body } = splitFrontMatter(text.replace(/^\uFEFF/, ''));
  if (body.length <= characters) return body;
  const blank = body.slice(characters).search(/\n[ \t]*\n/);
  return blank < 0 ? body : body.slice(0, characters + blank + 1);
}

let renderer = null;

// The static HTML of `text`'s first screen. Raw HTML in the text is shown as
// text and images by their description: nothing in the document runs or is
// fetched before the editor, which decides that, exists.
export function firstScreenHtml(text) {
  if (renderer === null) {
    renderer = new MarkdownIt({ html: false });
    renderer.renderer.rules.image = (tokens, index) =>
      `<span class="first-screen-image">${renderer.utils.escapeHtml(tokens[index].content)}</span>`;
  }
  return renderer.render(firstScreenText(text));
}

// Draws the first screen of `startup` (what readStartupDocument resolves to)
// over `editorHost`, and names its file in the window's title. Returns a
// function that takes the static view away (also called by itself once the
// editor has drawn its first screen), or null when nothing was drawn.
export function paintFirstScreen(startup, editorHost) {
  if (!startup || startup.error !== undefined || !editorHost) return null;
  const text = typeof startup.text === 'string' ? startup.text : startup.text?.head;
  if (typeof text !== 'string') return null;
  const view = document.createElement('div');
  view.className = 'milkdown first-screen';
  view.inert = true;
  view.setAttribute('aria-hidden', 'true');
  const content = document.createElement('div');
  content.className = 'ProseMirror';
  content.innerHTML = firstScreenHtml(text);
  view.append(content);
  // Over the editor's box, which the editor's own drawing replaces.
  const container = editorHost.parentElement;
  view.style.left = `${editorHost.offsetLeft}px`;
  view.style.top = `${editorHost.offsetTop}px`;
  view.style.width = `${editorHost.offsetWidth}px`;
  view.style.height = `${editorHost.offsetHeight}px`;
  container.append(view);
  Promise.resolve(currentWindow().setTitle(windowTitle({ currentPath: startup.path, dirty: false }))).catch(() => {});
  let observer = null;
  const remove = () => {
    observer?.disconnect();
    view.remove();
  };
  if (typeof PerformanceObserver === 'function') {
    observer = new PerformanceObserver((list) => {
      if (list.getEntriesByName(FIRST_SCREEN).length > 0) remove();
    });
    observer.observe({ type: 'mark' });
  }
  return remove;
}

// The page's start: the start-up document is asked for and its first screen
// drawn by this small script; the rest of the page, the editor above all, is
// loaded by `loadPage` (resolving to the page-start module) once that is
// painted, and started with the same read.
export async function startWithFirstScreen(loadPage) {
  const startup = readStartupDocument();
  const waited = new Promise((resolve) => setTimeout(() => resolve(null), FirstScreen.waitMs));
  let removeFirstScreen = null;
  try {
    removeFirstScreen = paintFirstScreen(await Promise.race([startup, waited]), document.getElementById('editor'));
  } catch {
    // The page starts as it would without a first screen.
  }
  await new Promise((resolve) => afterPaint(resolve));
  const { startPage } = await loadPage();
  return startPage(startup, removeFirstScreen);
}
