// Makes a Crepe editor write back what it loaded: the first parse records the
// block-level source map, blocks that change are written in the document's
// own Markdown style, and image blocks keep their alt text.

import {
  ParserReady,
  editorStateTimerCtx,
  editorViewCtx,
  parserCtx,
  remarkCtx,
  schemaCtx,
  serializerCtx,
} from '@milkdown/kit/core';
import { createTimer } from '@milkdown/kit/ctx';
import { imageBlockSchema } from '@milkdown/kit/component/image-block';

import { parseWithSourceMap, writeMarkdown } from './source-map.js';
import { markdownStyle } from './markdown-style.js';

// Installs the source map on a Crepe editor before its creation. The returned
// record answers the document's Markdown once the editor exists.
export function keepSource(crepe) {
  const record = { map: null, ctx: null };
  crepe.editor.use(sourceMapPlugin(record)).use(imageBlockWithAlt);
  return {
    // The Markdown of the current document: loaded blocks from their source.
    markdown() {
      const { ctx, map } = record;
      if (!ctx || !map) return crepe.getMarkdown();
      const doc = ctx.get(editorViewCtx).state.doc;
      const serializer = ctx.get(serializerCtx);
      const schema = ctx.get(schemaCtx);
      return writeMarkdown(doc, map, (node) => serializer(schema.topNodeType.create(null, [node])));
    },
  };
}

function sourceMapPlugin(record) {
  const SourceMapReady = createTimer('SourceMapReady');
  return (ctx) => {
    ctx.record(SourceMapReady);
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
        const { doc, map, tree } = parseWithSourceMap(ctx.get(schemaCtx), remark, text);
        record.map = map;
        record.ctx = ctx;
        adoptStyle(remark, markdownStyle(tree, text));
        return doc;
      });
      ctx.done(SourceMapReady);
      return () => {
        ctx.clearTimer(SourceMapReady);
      };
    };
  };
}

// remark-stringify reads the processor's `settings` data at every write, so
// the document's own markers go there (the processor is this editor's own).
function adoptStyle(remark, style) {
  const data = remark.data();
  data.settings = { ...data.settings, ...style };
}

// Crepe's image block reads the alt text as a size ratio and writes the ratio
// in its place. This one keeps the alt text and writes a ratio only for an
// image without alt text that the user resized.
const imageBlockWithAlt = imageBlockSchema.extendSchema((previous) => (ctx) => {
  const base = previous(ctx);
  return {
    ...base,
    attrs: { ...base.attrs, alt: { default: '', validate: 'string' } },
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
        });
      },
    },
    toMarkdown: {
      match: base.toMarkdown.match,
      runner: (state, node) => {
        const { alt, ratio, caption, src } = node.attrs;
        const resized = Number(ratio) !== 1;
        state.openNode('paragraph');
        state.addNode('image', undefined, undefined, {
          title: caption || null,
          url: src,
          alt: alt !== '' || !resized ? alt : Number.parseFloat(ratio).toFixed(2),
        });
        state.closeNode();
      },
    },
  };
});
