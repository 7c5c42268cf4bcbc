import { defineConfig } from 'vite';

// The backend embeds every file of ../dist and serves it at penrill://app/.
export default defineConfig({
  base: '/',
  build: {
    outDir: '../dist',
    emptyOutDir: true,
    assetsDir: 'assets',
    target: 'es2022',
    chunkSizeWarningLimit: 4096,
  },
});
