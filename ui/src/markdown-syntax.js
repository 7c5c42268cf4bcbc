// The Markdown parse of the editor's remark processor, rebuilt from plain
// data so that it can run away from the page (parse-worker.js). The parse
// turns text into a Markdown tree; it depends only on remark-parse and the
// syntax extensions that plugins add to the processor (GFM, math). Milkdown's
// own plugins only transform the tree afterwards: that stays on the page.

import { unified } from 'unified';
import remarkParse from 'remark-parse';
import remarkGfm from 'remark-gfm';
import remarkMath from 'remark-math';

const syntaxPlugins = new Map([
  ['gfm', remarkGfm],
  ['math', remarkMath],
]);

const built = new Map();

// The processor for `syntax` ([{ name, options }] in the editor's order).
export function parserFor(syntax) {
  const key = JSON.stringify(syntax);
  let processor = built.get(key);
  if (!processor) {
    processor = unified().use(remarkParse);
    for (const { name, options } of syntax) {
      const plugin = syntaxPlugins.get(name);
      if (!plugin) throw new Error(`unknown Markdown syntax: ${name}`);
      processor.use(plugin, options);
    }
    processor.freeze();
    built.set(key, processor);
  }
  return processor;
}

// The Markdown tree of `text`, as the editor's processor parses it.
export function parseMarkdown(text, syntax) {
  return parserFor(syntax).parse(text);
}

const countOf = (processor, name) => (processor.data(name) ?? []).length;

// The syntax of the editor's processor `remark` (remarkPlugins: Milkdown's
// list of { plugin, options } it was built from) as plain data, or null when
// its parse cannot be rebuilt exactly: a plugin with options that do not
// survive a copy, or one that adds syntax this module does not know.
export function syntaxOf(remark, remarkPlugins) {
  const names = new Map([...syntaxPlugins].map(([name, plugin]) => [plugin, name]));
  const syntax = [];
  for (const { plugin, options } of remarkPlugins) {
    const name = names.get(plugin);
    if (!name) continue;
    let copy;
    try {
      copy = options === undefined ? undefined : JSON.parse(JSON.stringify(options));
    } catch {
      return null;
    }
    if (JSON.stringify(copy) !== JSON.stringify(options)) return null;
    syntax.push(copy === undefined ? { name } : { name, options: copy });
  }
  remark.freeze();
  const rebuilt = parserFor(syntax);
  for (const data of ['micromarkExtensions', 'fromMarkdownExtensions']) {
    if (countOf(remark, data) !== countOf(rebuilt, data)) return null;
  }
  return syntax;
}
