// Milkdown's transforms of the Markdown tree that can run in the parsing
// worker as well as on the page. After remark's parse, the editor runs its
// remark plugins over each tree (line breaks, list order, emphasis markers,
// inline links, HTML and empty lines); on a long document that is a large
// share of the page's work per unit. The commonmark preset's transforms
// come first in the editor's processor and depend only on the tree, the
// text and the editor's block containers, so the worker runs them with the
// preset's own plugins; the page runs the ones after them (the image block's
// and the formulas', which the worker does not know).
//
// A description of the transforms (plain data, sent with each parse):
// [{ transform, options, containers }], in the editor's order.

import { Clock, Container, Ctx } from '@milkdown/kit/ctx';
import { InitReady, remarkPluginsCtx } from '@milkdown/kit/core';
import {
  blockContainerTypes,
  remarkAddOrderInListPlugin,
  remarkHtmlTransformer,
  remarkInlineLinkPlugin,
  remarkLineBreak,
  remarkMarker,
  remarkPreserveEmptyLinePlugin,
} from '@milkdown/kit/preset/commonmark';
import { unified } from 'unified';

import { plainCopy } from './markdown-syntax.js';

const transformPlugins = new Map([
  ['add-order-in-list', remarkAddOrderInListPlugin],
  ['inline-link', remarkInlineLinkPlugin],
  ['line-break', remarkLineBreak],
  ['html', remarkHtmlTransformer],
  ['marker', remarkMarker],
  ['preserve-empty-line', remarkPreserveEmptyLinePlugin],
]);

// Their names, in the order the editor runs them.
export const transformNames = [...transformPlugins.keys()];

// The transforms the editor of `ctx` runs first that the worker can run too,
// and a processor `rest` that runs the editor's remark plugins after them.
// Null when there are none, or when what they read cannot be copied.
export function leadingTransforms(ctx) {
  const plugins = ctx.get(remarkPluginsCtx);
  const byOptions = new Map();
  for (const [name, plugin] of transformPlugins) {
    if (ctx.isInjected(plugin.options.key)) byOptions.set(ctx.get(plugin.options.key), name);
  }
  const containers = plainCopy(ctx.isInjected(blockContainerTypes.key) ? [...ctx.get(blockContainerTypes.key)] : null);
  if (!containers) return null;
  const transforms = [];
  for (const { options } of plugins) {
    // Each plugin's options are its own object: they tell which plugin an
    // entry of the processor came from.
    const name = byOptions.get(options);
    const copied = name && plainCopy(options);
    if (!copied) break;
    transforms.push({ transform: name, options: copied.copy, containers: containers.copy });
  }
  if (transforms.length === 0) return null;
  const rest = unified();
  for (const { plugin, options } of plugins.slice(transforms.length)) rest.use(plugin, options);
  rest.freeze();
  return { transforms, rest };
}

// Processors by description: { ready, processor, error }.
const built = new Map();

function madeFor(transforms) {
  const key = JSON.stringify(transforms);
  let made = built.get(key);
  if (!made) {
    made = { ready: null, processor: null, error: null };
    made.ready = makeTransformer(transforms).then(
      (processor) => {
        made.processor = processor;
      },
      (error) => {
        made.error = error;
      },
    );
    built.set(key, made);
  }
  return made;
}

// Resolves once the processor for `transforms` is made (or failed), or null
// when that is done already. Making one takes a few turns of promises.
export function transformerPending(transforms) {
  const made = madeFor(transforms);
  return made.processor || made.error ? null : made.ready;
}

// The processor that runs `transforms` (described as above) with the
// preset's own plugins; throws when it could not be made or is not made yet.
export function transformerFor(transforms) {
  const made = madeFor(transforms);
  if (made.error) throw made.error;
  if (!made.processor) throw new Error('the Markdown transforms are not ready');
  return made.processor;
}

async function makeTransformer(transforms) {
  const unknown = transforms.find(({ transform }) => !transformPlugins.has(transform));
  if (unknown) throw new Error(`unknown Markdown transform: ${unknown.transform}`);
  const ctx = new Ctx(new Container(), new Clock());
  ctx.inject(remarkPluginsCtx, []).record(InitReady);
  blockContainerTypes(ctx);
  const starts = [];
  const optionsOf = [];
  for (const { transform, options, containers } of transforms) {
    const plugin = transformPlugins.get(transform);
    if (containers) ctx.set(blockContainerTypes.key, containers);
    plugin.options(ctx);
    const own = options ?? {};
    ctx.set(plugin.options.key, own);
    optionsOf.push(own);
    // Each plugin waits for InitReady before it adds itself: it has to be
    // waiting before the timer is done.
    starts.push(plugin.plugin(ctx)());
  }
  ctx.done(InitReady);
  await Promise.all(starts);
  const added = ctx.get(remarkPluginsCtx);
  const processor = unified();
  for (const options of optionsOf) {
    const entry = added.find((one) => one.options === options);
    processor.use(entry.plugin, entry.options);
  }
  return processor.freeze();
}
