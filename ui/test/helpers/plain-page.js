// The least page a plain Milkdown editor (no Crepe views) needs in node: a
// jsdom window and document, and events on the global object, through which
// Milkdown's timers signal.
import { JSDOM } from 'jsdom';

export function installPlainPage() {
  const dom = new JSDOM('<!doctype html><div id="editor"></div>');
  globalThis.window = dom.window;
  globalThis.document = dom.window.document;
  globalThis.navigator = dom.window.navigator;
  const events = new EventTarget();
  globalThis.addEventListener = events.addEventListener.bind(events);
  globalThis.removeEventListener = events.removeEventListener.bind(events);
  globalThis.dispatchEvent = events.dispatchEvent.bind(events);
}
