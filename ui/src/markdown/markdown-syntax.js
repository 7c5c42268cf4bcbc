// The Markdown parse of the editor's remark processor, rebuilt from plain
// data so that it can run away from the page (parse-worker.js). The parse
// turns text into a Markdown tree; it depends only on remark-parse and the
// syntax extensions that plugins add to the processor (GFM, math); plain
// text goes through a quick parse that gives the same tree. Milkdown's
// own plugins only transform the tree afterwards. A description of the
// parse (`syntax`: [{ name, options }] in the editor's order) may go on with
// the transforms to run after it ({ transform, ... }, markdown-transforms.js),
// which the parse itself passes over.

import { unified } from 'unified';
import remarkParse from 'remark-parse';
import remarkGfm from 'remark-gfm';
import remarkMath from 'remark-math';

import { parseCapped } from './nesting-cap.js';
import { quickParse } from './quick-markdown.js';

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
    for (const { name, options, transform } of syntax) {
      if (transform !== undefined) continue;
      const plugin = syntaxPlugins.get(name);
      if (!plugin) throw new Error(`unknown Markdown syntax: ${name}`);
      processor.use(plugin, options);
    }
    processor.freeze();
    built.set(key, processor);
  }
  return processor;
}

// Whether the syntax `described` lists is remark's default GFM and math,
// which the quick parse reproduces.
function quickParseFits(described) {
  if (!Array.isArray(described)) return false;
  const syntax = described.filter((entry) => entry.transform === undefined);
  if (syntax.length !== 2) return false;
  const plain = (entry, name) =>
    entry.name === name && (entry.options === undefined || JSON.stringify(entry.options) === '{}');
  return plain(syntax[0], 'gfm') && plain(syntax[1], 'math');
}

// The Markdown tree of `text` from the quick parse (quick-markdown.js), or
// null when it cannot give the tree that `syntax` gives. Both parses keep
// to the nesting cap (nesting-cap.js).
export function quickParseWith(text, syntax) {
  return quickParseFits(syntax) ? parseCapped(text, quickParse) : null;
}

// The Markdown tree of `text`, as the editor's processor parses it.
export function parseMarkdown(text, syntax) {
  const quick = quickParseFits(syntax);
  return parseCapped(text, (capped) => (quick && quickParse(capped)) || parserFor(syntax).parse(capped));
}

// The transforms a description of the parse lists after its syntax.
export function transformsIn(syntax) {
  return Array.isArray(syntax) ? syntax.filter((entry) => entry.transform !== undefined) : [];
}

// The source ranges ([start, end] offsets, or null) of the top-level nodes of
// `tree` as parsed, before any transform.
export function topSpans(tree) {
  return tree.children.map((child) => {
    const start = child.position?.start?.offset;
    const end = child.position?.end?.offset;
    return Number.isInteger(start) && Number.isInteger(end) ? [start, end] : null;
  });
}

// { copy } of `value` as plain data, or null when a copy would differ.
export function plainCopy(value) {
  try {
    const copy = value === undefined ? undefined : JSON.parse(JSON.stringify(value));
    return JSON.stringify(copy) === JSON.stringify(value) ? { copy } : null;
  } catch {
    return null;
  }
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
    const copied = plainCopy(options);
    if (!copied) return null;
    const { copy } = copied;
    syntax.push(copy === undefined ? { name } : { name, options: copy });
  }
  remark.freeze();
  const rebuilt = parserFor(syntax);
  for (const data of ['micromarkExtensions', 'fromMarkdownExtensions']) {
    if (countOf(remark, data) !== countOf(rebuilt, data)) return null;
  }
  return syntax;
}
