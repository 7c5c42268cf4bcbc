import { createHash } from 'node:crypto';
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';

// What the built page may run and load: its own scripts (and the inline
// ones of index.html, by their digest), never an inline handler or a script
// from a document; styles, fonts, workers and requests of its own; images
// of its own, the image scheme's, inline ones, and remote ones (a Markdown
// image at a web address shows as it did); no frames, objects, media, forms
// or base addresses. A second line of defence behind the sanitizer that
// HTML written in a document goes through (src/html).
function pagePolicy(inlineScripts) {
  const digests = inlineScripts.map((code) => `'sha256-${createHash('sha256').update(code).digest('base64')}'`);
  return [
    "default-src 'none'",
    `script-src 'self' ${digests.join(' ')}`.trim(),
    "style-src 'self' 'unsafe-inline'",
    "img-src 'self' penrill-image: data: blob: https: http:",
    "font-src 'self' data:",
    "connect-src 'self' penrill-image:",
    "worker-src 'self'",
    "base-uri 'none'",
    "form-action 'none'",
  ].join('; ');
}

const INLINE_SCRIPT = /<script>([\s\S]*?)<\/script>/g;

// The policy goes into the built index.html, first in its head.
function contentSecurityPolicy() {
  return {
    name: 'content-security-policy',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler(html) {
        const policy = pagePolicy([...html.matchAll(INLINE_SCRIPT)].map((match) => match[1]));
        return html.replace('<head>', `<head>\n    <meta http-equiv="Content-Security-Policy" content="${policy}" />`);
      },
    },
  };
}

// The backend embeds every file of ../dist and serves it at penrill://app/.
export default defineConfig({
  base: '/',
  plugins: [contentSecurityPolicy()],
  // Scripts with characters beyond Latin-1 are held and parsed by the web
  // view as 16-bit text; written in ASCII (other characters as escapes) the
  // main script is parsed as 8-bit text, which is quicker.
  esbuild: { charset: 'ascii' },
  resolve: {
    alias: [
      // The editor's math draws through a stand-in that loads KaTeX when
      // math is first drawn (it imports KaTeX by its file, which this leaves
      // alone).
      { find: /^katex$/, replacement: fileURLToPath(new URL('./src/editor/katex-on-demand.js', import.meta.url)) },
      // The code-block component's settings without its view, which brings
      // CodeMirror: the view is loaded when the first code block is drawn
      // (code-block-editor.js imports it by its own package).
      {
        find: /^@milkdown\/kit\/component\/code-block$/,
        replacement: fileURLToPath(new URL('./src/editor/code-block-settings.js', import.meta.url)),
      },
    ],
  },
  // Workers have no document: packages with a DOM build for the browser and
  // a plain one for workers get their worker build there.
  worker: {
    // Modules, so that a worker can load part of its code when it needs it.
    format: 'es',
    plugins: () => [
      {
        name: 'worker-builds',
        enforce: 'pre',
        resolveId(source) {
          if (source !== 'decode-named-character-reference') return null;
          return fileURLToPath(new URL('./node_modules/decode-named-character-reference/index.js', import.meta.url));
        },
      },
    ],
  },
  build: {
    outDir: '../dist',
    emptyOutDir: true,
    assetsDir: 'assets',
    target: 'es2022',
    chunkSizeWarningLimit: 4096,
  },
});
