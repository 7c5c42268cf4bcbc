// A jsdom page in which the real Crepe editor runs: the browser globals it
// reads, and stand-ins for the observers jsdom lacks (nothing is ever in view,
// so lazy views stay as they are first drawn).
import { JSDOM } from 'jsdom';

export function installCrepePage() {
  const dom = new JSDOM('<!doctype html><div id="editor"></div>', {
    pretendToBeVisual: true,
    url: 'http://localhost/',
  });
  for (const key of Object.getOwnPropertyNames(dom.window)) {
    if (key in globalThis && key !== 'navigator') continue;
    try {
      Object.defineProperty(globalThis, key, { value: dom.window[key], configurable: true, writable: true });
    } catch {
      // Properties jsdom does not let go of are not needed.
    }
  }
  class Unobserved {
    observe() {}
    unobserve() {}
    disconnect() {}
    takeRecords() {
      return [];
    }
  }
  globalThis.IntersectionObserver = Unobserved;
  globalThis.ResizeObserver = Unobserved;
  // Milkdown's timers signal through events on the global object.
  const events = new EventTarget();
  globalThis.addEventListener = events.addEventListener.bind(events);
  globalThis.removeEventListener = events.removeEventListener.bind(events);
  globalThis.dispatchEvent = events.dispatchEvent.bind(events);
  return dom;
}
