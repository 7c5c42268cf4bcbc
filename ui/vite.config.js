import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';

// The backend embeds every file of ../dist and serves it at penrill://app/.
export default defineConfig({
  base: '/',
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
