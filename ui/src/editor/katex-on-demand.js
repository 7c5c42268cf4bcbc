// KaTeX for the editor's math, loaded the first time math is drawn. KaTeX is
// a large part of the editor's code and most documents hold no math, so the
// page's build hands this module to the editor in KaTeX's place (see
// vite.config.js). It offers the two calls the editor makes; until KaTeX has
// arrived, each draws the formula's source and KaTeX redraws it once loaded.

import { escapeMarkup } from '../app/escape-markup.js';

const KaTeX = {
  module: null,
  loading: null,
  // Elements drawn before KaTeX arrived, with what to draw into each.
  waiting: [],
  // Holds on KaTeX's load (see holdKatex), and whether math asked for it
  // meanwhile.
  holds: 0,
  askedWhileHeld: false,
};

const PENDING = 'data-katex-pending';
let pendingCount = 0;

// Starts loading KaTeX (once); resolves with it.
export function loadKatex() {
  KaTeX.loading ??= import('katex/dist/katex.mjs').then(
    (loaded) => {
      KaTeX.module = loaded.default;
      drawWaiting();
      return KaTeX.module;
    },
    (error) => {
      // Formulas stay shown as their source; the next one drawn tries again.
      KaTeX.loading = null;
      console.error('penrill: KaTeX could not be loaded', error);
      throw error;
    },
  );
  return KaTeX.loading;
}

// Whether KaTeX has arrived.
export function katexLoaded() {
  return KaTeX.module !== null;
}

// Holds KaTeX's load back while the first screen of a long document is
// drawn: loading and running KaTeX (and its fonts) would otherwise come
// before that screen's paint, while its formulas can show their source for
// the moment. Returns the release, which loads KaTeX if math asked for it
// meanwhile and resolves once those formulas are drawn (null when none
// asked); releasing twice does nothing.
export function holdKatex() {
  KaTeX.holds += 1;
  let released = false;
  return () => {
    if (released) return null;
    released = true;
    KaTeX.holds -= 1;
    if (KaTeX.holds > 0 || !KaTeX.askedWhileHeld) return null;
    KaTeX.askedWhileHeld = false;
    return loadKatex();
  };
}

// Math drawn without KaTeX asks for it.
function askForKatex() {
  if (KaTeX.holds > 0 && KaTeX.loading === null) KaTeX.askedWhileHeld = true;
  else loadKatex().catch(() => {});
}

function drawWaiting() {
  const waiting = KaTeX.waiting;
  KaTeX.waiting = [];
  for (const { element, tex, options } of waiting) KaTeX.module.render(tex, element, options);
  // Strings handed out before KaTeX arrived became elements in the page.
  for (const element of document.querySelectorAll(`[${PENDING}]`)) {
    const { tex, options } = pendingStrings.get(element.getAttribute(PENDING)) ?? {};
    if (tex === undefined) continue;
    element.removeAttribute(PENDING);
    element.innerHTML = KaTeX.module.renderToString(tex, options);
  }
  pendingStrings.clear();
}

const pendingStrings = new Map();

// Formulas of the blocks appended while a long document is read are drawn
// once they come near the visible part of the editor (within `margin`);
// until then they show their source. Drawing hundreds of formulas, and laying
// out what KaTeX makes of them, would hold up the reading. `observe` makes
// the IntersectionObserver (tests give one of their own).
export const LaterFormulas = {
  observe: (callback, options) => new IntersectionObserver(callback, options),
  margin: '2000px 0px',
};

const later = { root: undefined, observer: null, waiting: new WeakMap(), deferring: null };

// Runs `fn`; inline formulas it draws wait until they come near the visible
// part of `root`, the element that scrolls the editor. Without
// IntersectionObserver they are drawn at once.
export function drawingLater(root, fn) {
  const before = later.deferring;
  later.deferring = root;
  try {
    return fn();
  } finally {
    later.deferring = before;
  }
}

function drawnLater(tex, element, options) {
  if (later.root !== later.deferring || !later.observer) {
    try {
      later.observer?.disconnect();
      later.observer = LaterFormulas.observe(comeNear, { root: later.deferring, rootMargin: LaterFormulas.margin });
      later.root = later.deferring;
    } catch {
      later.observer = null;
      return false;
    }
  }
  element.textContent = tex;
  later.waiting.set(element, { tex, options });
  later.observer.observe(element);
  return true;
}

function comeNear(entries) {
  for (const { target, isIntersecting } of entries) {
    // A formula whose element left the page (its block was edited or the
    // document replaced) is drawn anew when it is shown again.
    if (!isIntersecting && target.isConnected) continue;
    later.observer?.unobserve(target);
    const waiting = later.waiting.get(target);
    later.waiting.delete(target);
    if (waiting && isIntersecting) render(waiting.tex, target, waiting.options);
  }
}

// katex.render: draws `tex` into `element`.
function render(tex, element, options) {
  if (later.deferring && drawnLater(tex, element, options)) return undefined;
  if (KaTeX.module) return KaTeX.module.render(tex, element, options);
  element.textContent = tex;
  KaTeX.waiting.push({ element, tex, options });
  askForKatex();
  return undefined;
}

// katex.renderToString: the HTML of `tex`. Before KaTeX has arrived, the
// source in an element that is filled in once it has.
function renderToString(tex, options) {
  if (KaTeX.module) return KaTeX.module.renderToString(tex, options);
  const key = String((pendingCount += 1));
  pendingStrings.set(key, { tex, options });
  askForKatex();
  return `<span ${PENDING}="${key}">${escapeMarkup(tex)}</span>`;
}

export default { render, renderToString };
