import { defineConfig } from 'vite';

import page from '../../vite.config.js';

// The corpus page loads Crepe whole, so it keeps Crepe's own modules (not
// the page's aliases); its parsing worker is built as the page's is.
export default defineConfig({ esbuild: page.esbuild, worker: page.worker });
