// Builds the editor corpus page (ui/test-pages/editor-corpus) with the page's
// own Vite, serves it on a loopback port and opens it in WebKitGTK's
// MiniBrowser under WebKitWebDriver: the same engine and editor as penrill,
// in a page that a test may drive freely.
import { execFile } from 'node:child_process';
import { createServer } from 'node:http';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { extname, join, normalize } from 'node:path';
import { promisify } from 'node:util';

import { Driver } from './webdriver.js';
import { repoRoot } from './desktop.js';

const run = promisify(execFile);
const uiDir = join(repoRoot, 'ui');
export const miniBrowser = process.env.PENRILL_MINIBROWSER ?? '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.woff2': 'font/woff2',
  '.woff': 'font/woff',
  '.ttf': 'font/ttf',
  '.svg': 'image/svg+xml',
};

function serve(root) {
  const server = createServer(async (request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url, 'http://x').pathname));
    const file = join(root, path === '/' ? 'index.html' : path);
    if (!file.startsWith(root)) {
      response.writeHead(403).end();
      return;
    }
    try {
      const body = await readFile(file);
      response.writeHead(200, { 'content-type': types[extname(file)] ?? 'application/octet-stream' });
      response.end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => resolve(server));
  });
}

export async function openCorpusPage() {
  const out = await mkdtemp(join(tmpdir(), 'penrill-corpus-'));
  await run('npx', ['vite', 'build', 'test-pages/editor-corpus', '--outDir', out, '--emptyOutDir', '--logLevel', 'error'], {
    cwd: uiDir,
    maxBuffer: 16 * 1024 * 1024,
  });
  const server = await serve(out);
  const driver = await Driver.start();
  let session;
  try {
    session = await driver.newSession(miniBrowser, []);
    await session.request('POST', '/timeouts', { script: 600000 });
    await session.request('POST', '/url', { url: `http://127.0.0.1:${server.address().port}/` });
    await session.waitFor('return !!window.editorCorpus', { timeout: 60000 });
    await session.executeAsync('return await window.editorCorpus.ready');
  } catch (error) {
    await driver.stop();
    server.close();
    throw error;
  }
  return {
    session,
    async stop() {
      await session.close();
      await driver.stop();
      server.close();
      await rm(out, { recursive: true, force: true });
    },
  };
}
