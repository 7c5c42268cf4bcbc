// KaTeX for the editor's math, loaded the first time math is drawn. KaTeX is
// a large part of the editor's code and most documents hold no math, so the
// page's build hands this module to the editor in KaTeX's place (see
// vite.config.js). It offers the two calls the editor makes; until KaTeX has
// arrived, each draws the formula's source and KaTeX redraws it once loaded.

const KaTeX = {
  module: null,
  loading: null,
  // Elements drawn before KaTeX arrived, with what to draw into each.
  waiting: [],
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

function escapeHtml(text) {
  return text.replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[c]);
}

// katex.render: draws `tex` into `element`.
function render(tex, element, options) {
  if (KaTeX.module) return KaTeX.module.render(tex, element, options);
  element.textContent = tex;
  KaTeX.waiting.push({ element, tex, options });
  loadKatex().catch(() => {});
  return undefined;
}

// katex.renderToString: the HTML of `tex`. Before KaTeX has arrived, the
// source in an element that is filled in once it has.
function renderToString(tex, options) {
  if (KaTeX.module) return KaTeX.module.renderToString(tex, options);
  const key = String((pendingCount += 1));
  pendingStrings.set(key, { tex, options });
  loadKatex().catch(() => {});
  return `<span ${PENDING}="${key}">${escapeHtml(String(tex))}</span>`;
}

export default { render, renderToString };
