// Markdown nobody here wrote: the Markdown files of the page's installed
// packages, for tests that prove a rule on real text and not only on our own.
import { readdirSync, readFileSync, realpathSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';

const root = realpathSync(new URL('../../node_modules/', import.meta.url));

// Every file under the packages whose name matches `names`, by path below
// node_modules in code-unit order, so that a run reads the same files in
// the same order on every machine.
function filesNamed(names) {
  const found = [];
  const walk = (dir) => {
    const entries = readdirSync(dir, { withFileTypes: true });
    entries.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
    for (const entry of entries) {
      const path = join(dir, entry.name);
      if (entry.isDirectory()) walk(path);
      else if (entry.isFile() && names.test(entry.name)) found.push(path);
    }
  };
  walk(root);
  return found;
}

// The Markdown files named by `names` (every *.md by default) of `minBytes`
// to below `maxBytes`, each text once (several packages ship the same
// README): [{ path, name, text }], `name` being the path below node_modules.
export function packageMarkdown({ names = /\.md$/i, minBytes = 0, maxBytes = Infinity } = {}) {
  const seen = new Set();
  const files = [];
  for (const path of filesNamed(names)) {
    const { size } = statSync(path);
    if (size < minBytes || size >= maxBytes) continue;
    const text = readFileSync(path, 'utf8');
    if (seen.has(text)) continue;
    seen.add(text);
    files.push({ path, name: relative(root, path), text });
  }
  return files;
}
