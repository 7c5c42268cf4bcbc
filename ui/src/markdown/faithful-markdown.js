// Makes a Crepe editor write back what it loaded: the first parse records the
// block-level source map, blocks that change are written in the document's
// own Markdown style, and image blocks keep their alt text.

import {
  ParserReady,
  remarkPluginsCtx,
  editorStateTimerCtx,
  editorViewCtx,
  parserCtx,
  remarkCtx,
  remarkStringifyOptionsCtx,
  schemaCtx,
  serializerCtx,
} from '@milkdown/kit/core';
import { createTimer } from '@milkdown/kit/ctx';
import { defaultHandlers } from 'mdast-util-to-markdown';
import { imageBlockSchema } from '@milkdown/kit/component/image-block';

import { adoptLoadedNode, extendSourceMap, parseWithSourceMap, writeMarkdown } from './source-map.js';
import { hardBreakStyle, markdownStyle } from './markdown-style.js';
import { quickParseWith, syntaxOf } from './markdown-syntax.js';
import { leadingTransforms } from './markdown-transforms.js';
import { definitionsOf, labelKey, referenceDefinitions, referenceNode } from './reference-links.js';
import { noteParsed } from './off-page-parse.js';
import { fewerDollarEscapes } from './dollar-escapes.js';
import { createTextForms, noteTextForms, textAsWritten } from './text-forms.js';
import { continuesList, joinedList } from '../large-docs/list-join.js';
import { lightTablesPlugin } from '../large-docs/light-tables.js';
import { cutLightTables, restoreCutTables } from '../large-docs/table-cuts.js';
import { parseCapped } from './nesting-cap.js';

// Installs the source map on a Crepe editor before its creation. The returned
// record answers the document's Markdown once the editor exists, and builds
// the units of a document read in pieces. `definitionsFor(text)` gives the
// link definitions that the references of `text` need from elsewhere in the
// document, parsed after it. `quick`: whether plain text is parsed with the
// quick parse (quick-markdown.js) rather than with remark itself.
// `lightTables`: whether huge tables of plain text are loaded light
// (light-tables.js; their preview is the light views' concern).
export function keepSource(crepe, { definitionsFor = () => '', quick = true, lightTables = false } = {}) {
  // written: changed blocks written before, by node (a node never changes
  // in place); emptied when the style they were written in changes.
  const record = { map: null, ctx: null, style: {}, definitionsFor, quick, lightTables, written: new WeakMap(), textForms: createTextForms() };
  crepe.editor.use(sourceMapPlugin(record)).use(imageBlockWithAlt);
  if (lightTables) crepe.editor.use(lightTablesPlugin((light, table) => record.map && adoptLoadedNode(record.map, light, table)));
  return {
    // The Markdown of the current document: loaded blocks from their source.
    markdown() {
      const { ctx, map } = record;
      if (!ctx || !map) return crepe.getMarkdown();
      const doc = ctx.get(editorViewCtx).state.doc;
      const serializer = ctx.get(serializerCtx);
      const schema = ctx.get(schemaCtx);
      return writeMarkdown(doc, map, (node) => {
        let markdown = record.written.get(node);
        if (markdown === undefined) {
          const written = serializer(schema.topNodeType.create(null, [node]));
          markdown = fewerDollarEscapes(written, readsLike(ctx, written));
          record.written.set(node, markdown);
        }
        return markdown;
      });
    },
    // Whether `node` is one of the loaded blocks.
    isLoaded(node) {
      return record.map !== null && record.map.slots.has(node);
    },
    // The editor's Markdown parse as plain data, for a parse away from the
    // page: its syntax and the transforms that can run there too (null when
    // the parse cannot be rebuilt there).
    syntax() {
      return workerParseOf(record).syntax;
    },
    // Builds a unit of the text that follows what the editor holds
    // (parse-units.js: { text, input, continues }) into top-level nodes,
    // from `offPage`, the worker's parse of its input ({ tree, tops }), or
    // parsed here when that is null.
    buildUnit(unit, offPage = null) {
      const { ctx } = record;
      const remark = ctx.get(remarkCtx);
      const { input } = unit;
      const parsed = offPage
        ? { ...offPage, rest: workerParseOf(record).rest, lightTables: record.lightTables }
        : { tree: quickTree(record, input.whole), lightTables: record.lightTables };
      const built = parseWithSourceMap(ctx.get(schemaCtx), remark, input.whole, input.from, input.whole.length, parsed);
      noteParsed(offPage !== null);
      noteTextForms(built.tree, input.whole, record.textForms);
      return { nodes: built.nodes, map: built.map, tree: built.tree, whole: input.whole, continues: unit.continues ?? null };
    },
    // Joins built units, in order, into one piece: `nodes`, its top-level
    // nodes, `continues`, whether its first node is items of the list the
    // document ends with (list-join.js), and `commit(loaded, inserted,
    // joined)`, which adds the piece to the source map once its nodes are in
    // the document; `loaded` is all text read so far, `inserted` the nodes
    // as they went into the document (with their heading ids), so that the
    // source map knows them as they are, and `joined` ({ into, node }) the
    // list the first node went on and that list as it now stands. A unit
    // that goes on with a list of the unit before joins it here.
    joinUnits(units) {
      const nodes = [];
      let map = null;
      for (const unit of units) {
        if (map === null) {
          map = unit.map;
          nodes.push(...unit.nodes);
          continue;
        }
        let joined = null;
        const join = (last, first) => {
          if (last !== nodes[nodes.length - 1] || first !== unit.nodes[0] || !continuesList(last, first)) return null;
          joined = joinedList(last, first, unit.continues.loose);
          return joined;
        };
        extendSourceMap(map, unit.map, map.text + unit.map.text, unit.continues ? join : null);
        if (joined) nodes[nodes.length - 1] = joined;
        nodes.push(...(joined ? unit.nodes.slice(1) : unit.nodes));
      }
      const continues = units[0]?.continues ?? null;
      return {
        nodes,
        continues,
        commit(loaded, inserted = nodes, joined = null) {
          if (map === null) return;
          if (inserted !== nodes) replaceNodes(map, nodes, inserted);
          // The first node went on a list of the document: the loaded list
          // it goes on and it become one block, which holds that list as it
          // now stands, or, when the user changed or removed the loaded list
          // meanwhile, the two joined as they were loaded: the list they
          // went on is written item by item, its loaded items from their
          // source.
          const join =
            joined &&
            ((last, first) => {
              if (first !== nodes[0] || !continuesList(last, first)) return null;
              return last === joined.into ? joined.node : joinedList(last, first, continues.loose);
            });
          extendSourceMap(record.map, map, loaded.slice(0, record.map.text.length + map.text.length), join);
          let style = record.style;
          for (const unit of units) style = markdownStyle(unit.tree, unit.whole, style);
          adoptStyle(record.ctx.get(remarkCtx), style, record);
        },
      };
    },
  };
}

// For fewerDollarEscapes: whether a candidate reads as `markdown` does
// with the editor's parse (false when either cannot be read).
function readsLike(ctx, markdown) {
  const parse = ctx.get(parserCtx);
  let reading;
  return (candidate) => {
    try {
      reading ??= parse(markdown);
      return parse(candidate).eq(reading);
    } catch {
      return false;
    }
  };
}

// Puts inserted[i] in the place of nodes[i] in the blocks of `map`.
function replaceNodes(map, nodes, inserted) {
  const replacement = new Map();
  nodes.forEach((node, index) => {
    if (inserted[index] !== node) replacement.set(node, inserted[index]);
  });
  if (replacement.size === 0) return;
  for (const block of map.blocks) block.nodes = block.nodes.map((node) => replacement.get(node) ?? node);
}

// The quick parse's tree of `text`, or null (remark parses it).
function quickTree(record, text) {
  return record.quick ? quickParseWith(text, syntaxFor(record)) : null;
}

// The parse of `text` with the rows of its huge plain tables left out of
// it (table-cuts.js), and built light.
function parsedWithoutLightRows(record, text) {
  const cut = cutLightTables(text);
  if (cut !== null) {
    const remark = record.ctx.get(remarkCtx);
    const tree = quickTree(record, cut.text) ?? parseCapped(cut.text, (capped) => remark.parse(capped));
    const restored = restoreCutTables(tree, cut);
    if (restored !== null) return { tree: restored, lightTables: true };
  }
  return { tree: quickTree(record, text), lightTables: true };
}

// The syntax of the editor's Markdown parse as plain data (null when it
// cannot be rebuilt away from the editor's processor), found once.
function syntaxFor(record) {
  const { ctx } = record;
  if (record.syntax === undefined) {
    try {
      record.syntax = syntaxOf(ctx.get(remarkCtx), ctx.get(remarkPluginsCtx));
    } catch {
      record.syntax = null;
    }
  }
  return record.syntax;
}

// The parse for the worker, found once: `syntax`, the editor's syntax and
// then the transforms the worker runs as well (markdown-transforms.js), and
// `rest`, the processor of the editor's remark plugins after those.
function workerParseOf(record) {
  if (record.workerParse === undefined) {
    const syntax = syntaxFor(record);
    let leading = null;
    try {
      leading = syntax && leadingTransforms(record.ctx);
    } catch {
      leading = null;
    }
    record.workerParse = leading
      ? { syntax: [...syntax, ...leading.transforms], rest: leading.rest }
      : { syntax, rest: null };
  }
  return record.workerParse;
}

function sourceMapPlugin(record) {
  const SourceMapReady = createTimer('SourceMapReady');
  return (ctx) => {
    ctx.record(SourceMapReady);
    // The editor's own text handler goes before the serialiser's extensions.
    ctx.update(remarkStringifyOptionsCtx, (options) => {
      const text = options.handlers?.text ?? defaultHandlers.text;
      return { ...options, handlers: { ...options.handlers, text: textAsWritten(text) } };
    });
    ctx.inject(referenceDefinitions, (label) => definitionsKept(record).get(labelKey(label)) ?? null);
    ctx.update(editorStateTimerCtx, (timers) => timers.concat(SourceMapReady));
    return async () => {
      await ctx.wait(ParserReady);
      const stock = ctx.get(parserCtx);
      let first = true;
      // Only the load's parse is recorded; later parses (pasted Markdown)
      // go the usual way.
      ctx.set(parserCtx, (text) => {
        if (!first) return stock(text);
        first = false;
        const remark = ctx.get(remarkCtx);
        record.ctx = ctx;
        // The first piece takes the definitions it needs after its text (any
        // later one takes them before: the first definition of a label is the
        // one that counts).
        const definitions = record.definitionsFor(text);
        const whole = definitions === '' ? text : `${text}\n\n${definitions}\n`;
        const parsed = record.lightTables ? parsedWithoutLightRows(record, whole) : { tree: quickTree(record, whole) };
        const { doc, map, tree } = parseWithSourceMap(ctx.get(schemaCtx), remark, whole, 0, text.length, parsed);
        record.map = map;
        noteTextForms(tree, whole, record.textForms);
        adoptStyle(remark, markdownStyle(tree, text), record);
        return doc;
      });
      ctx.done(SourceMapReady);
      return () => {
        ctx.clearTimer(SourceMapReady);
      };
    };
  };
}

// The definitions kept between the blocks of the source map (those inside a
// block go with it), read again when more text came in.
function definitionsKept(record) {
  const { map, ctx } = record;
  if (!map || !ctx) return new Map();
  const known = record.definitions;
  if (known && known.map === map && known.count === map.hidden.length) return known.found;
  const text = map.hidden.map((range) => map.text.slice(range.from, range.to)).join('\n\n');
  const found = definitionsOf(ctx.get(remarkCtx).parse(text));
  record.definitions = { map, count: map.hidden.length, found };
  return found;
}

// remark-stringify reads the processor's `settings` data at every write, so
// the document's own markers go there (the processor is this editor's own).
function adoptStyle(remark, style, record) {
  const changed = Object.keys(style).length !== Object.keys(record.style).length;
  record.style = style;
  if (changed) record.written = new WeakMap();
  const data = remark.data();
  data.settings = { ...data.settings, ...style, textForms: record.textForms };
  const extensions = data.toMarkdownExtensions ?? [];
  if (!extensions.includes(hardBreakStyle)) data.toMarkdownExtensions = [...extensions, hardBreakStyle];
}

// The lookup of the document's definitions, or null when none is kept.
const definitionsIn = (ctx) => (ctx.isInjected(referenceDefinitions) ? ctx.get(referenceDefinitions) : null);

// Crepe's image block reads the alt text as a size ratio and writes the ratio
// in its place. This one keeps the alt text and writes a ratio only for an
// image without alt text that the user resized.
const imageBlockWithAlt = imageBlockSchema.extendSchema((previous) => (ctx) => {
  const base = previous(ctx);
  return {
    ...base,
    attrs: { ...base.attrs, alt: { default: '', validate: 'string' }, reference: { default: null } },
    parseDOM: [
      {
        ...base.parseDOM[0],
        getAttrs: (dom) => ({ ...base.parseDOM[0].getAttrs(dom), alt: dom.getAttribute('alt') || '' }),
      },
    ],
    parseMarkdown: {
      match: base.parseMarkdown.match,
      runner: (state, node, type) => {
        const alt = typeof node.alt === 'string' ? node.alt : '';
        const size = /^\d+(\.\d+)?$/.test(alt) ? Number(alt) : NaN;
        const ratio = Number.isFinite(size) && size !== 0 ? size : 1;
        state.addNode(type, {
          src: node.url ?? '',
          caption: node.title ?? '',
          ratio,
          alt: Number.isFinite(size) ? '' : alt,
          reference: node.reference ?? null,
        });
      },
    },
    toMarkdown: {
      match: base.toMarkdown.match,
      runner: (state, node) => {
        const { alt, ratio, caption, src, reference } = node.attrs;
        const resized = Number(ratio) !== 1;
        const written = alt !== '' || !resized ? alt : Number.parseFloat(ratio).toFixed(2);
        // An image written as a reference keeps that form (reference-links.js).
        const asReference = referenceNode(reference, src, caption, definitionsIn(ctx));
        state.openNode('paragraph');
        if (asReference) state.addNode('imageReference', undefined, undefined, { ...asReference, alt: written });
        else state.addNode('image', undefined, undefined, { title: caption || null, url: src, alt: written });
        state.closeNode();
      },
    },
  };
});
