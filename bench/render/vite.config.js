import { fileURLToPath } from 'node:url';

// One classic script the render timing program puts into its page.
// (A plain object: this folder cannot resolve the vite package itself.)
export default {
  logLevel: 'warn',
  build: {
    outDir: fileURLToPath(new URL('../../build/bench/render', import.meta.url)),
    emptyOutDir: true,
    target: 'es2022',
    minify: true,
    lib: {
      entry: fileURLToPath(new URL('./entry.js', import.meta.url)),
      name: 'renderBench',
      formats: ['iife'],
      fileName: () => 'render-bench.js',
    },
  },
};
