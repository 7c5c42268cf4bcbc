// The least page a plain Milkdown editor (no Crepe views) needs in node: a
// jsdom window and document, and events on the global object, through which
// Milkdown's timers signal.
import { JSDOM } from 'jsdom';

export function installPlainPage() {
  const dom = new JSDOM('<!doctype html><div id="editor"></div>');
  globalThis.window = dom.window;
  globalThis.document = dom.window.document;
  globalThis.navigator = dom.window.navigator;
  const events = new EventTarget();
  globalThis.addEventListener = events.addEventListener.bind(events);
  globalThis.removeEventListener = events.removeEventListener.bind(events);
  globalThis.dispatchEvent = events.dispatchEvent.bind(events);
}

// A plain Milkdown editor with the presets Crepe builds on (CommonMark and
// GFM) in the page installed above: the editor, its schema, its remark
// processor and its serializer.
export async function plainMilkdown() {
  const { Editor, remarkCtx, rootCtx, schemaCtx, serializerCtx } = await import('@milkdown/kit/core');
  const { commonmark } = await import('@milkdown/kit/preset/commonmark');
  const { gfm } = await import('@milkdown/kit/preset/gfm');
  const editor = Editor.make()
    .config((ctx) => ctx.set(rootCtx, document.getElementById('editor')))
    .use(commonmark)
    .use(gfm);
  await editor.create();
  return editor.action((ctx) => ({
    editor,
    schema: ctx.get(schemaCtx),
    remark: ctx.get(remarkCtx),
    serializer: ctx.get(serializerCtx),
  }));
}
