// The Crepe editor with the features this program uses, put together from
// Crepe's builder and its feature modules. Crepe's own class pulls every
// feature into the page, the unused ones (the AI assistant, the top bar)
// included; here only the used ones are loaded.

import { CrepeBuilder } from '@milkdown/crepe/builder';
import { editorViewTimerCtx } from '@milkdown/kit/core';
import { createTimer } from '@milkdown/kit/ctx';
import { blockEdit } from '@milkdown/crepe/feature/block-edit';
import { cursor } from '@milkdown/crepe/feature/cursor';
import { imageBlock } from '@milkdown/crepe/feature/image-block';
import { latex } from '@milkdown/crepe/feature/latex';
import { linkTooltip } from '@milkdown/crepe/feature/link-tooltip';
import { listItem } from '@milkdown/crepe/feature/list-item';
import { placeholder } from '@milkdown/crepe/feature/placeholder';
import { table } from '@milkdown/crepe/feature/table';
import { toolbar } from '@milkdown/crepe/feature/toolbar';
import { codeBlocks } from './code-blocks.js';
import { htmlInMarkdown } from '../html/html-blocks.js';
import { loadKatex } from './katex-on-demand.js';
import { latePluginViewsOf } from './late-plugin-views.js';
import { imageKeepsReference, linkEndsWhereItStood, virtualCursor } from './link-mark.js';
import { suggestionReplacement } from '../spelling/suggestion-replacement.js';
import { leaveCodeUnchecked } from '../spelling/unchecked-text.js';

// Crepe's default features in Crepe's order, each with its name for
// `featureConfigs` and the settings Crepe gives it by default.
const features = [
  ['cursor', cursor, { virtual: false }],
  ['list-item', listItem],
  ['link-tooltip', linkTooltip],
  ['image-block', imageBlock],
  ['block-edit', blockEdit],
  ['placeholder', placeholder],
  ['toolbar', toolbar],
  ['code-mirror', codeBlocks],
  ['table', table],
  ['latex', latex],
];

// Whether a text may hold math: then KaTeX is loaded before the editor's
// view is made, so that its formulas are drawn at once rather than redrawn.
export function mayHoldMath(text) {
  return typeof text === 'string' && text.includes('$');
}

// How KaTeX is loaded (tests replace it).
export const MathLoading = { load: loadKatex };

// The editor's view, which draws the formulas, waits for KaTeX; the rest of
// the editor (schema, parser, the first state) is made while KaTeX loads.
// Without KaTeX the formulas show their source. A long limit: on a busy
// machine KaTeX may take seconds, and the view must not give up on it.
function viewWaitsForKatex(crepe) {
  const KatexReady = createTimer('PenrillKatexReady', 60000);
  crepe.editor.use((ctx) => {
    ctx.record(KatexReady);
    ctx.update(editorViewTimerCtx, (timers) => timers.concat(KatexReady));
    return async () => {
      // Waited for from now on, so that KaTeX arriving before the view asks
      // still counts.
      ctx.wait(KatexReady).catch(() => {});
      await Promise.resolve()
        .then(() => MathLoading.load())
        .catch(() => {});
      ctx.done(KatexReady);
      return () => {
        ctx.clearTimer(KatexReady);
      };
    };
  });
}

// Takes Crepe's options: root, defaultValue and featureConfigs (by feature
// name), and formulasAfterPaint: the view is made without waiting for KaTeX
// (a long document's first screen, whose formulas are drawn once KaTeX has
// come). The editor is not created until its create() is called.
export function makeCrepe({ featureConfigs = {}, formulasAfterPaint = false, ...options } = {}) {
  const crepe = new CrepeBuilder(options);
  for (const [name, feature, defaults = {}] of features) {
    crepe.addFeature(feature, { ...defaults, ...featureConfigs[name] });
  }
  crepe.editor.use(htmlInMarkdown);
  crepe.editor.use(suggestionReplacement);
  leaveCodeUnchecked(crepe.editor);
  crepe.editor.use(linkEndsWhereItStood).use(imageKeepsReference);
  if (featureConfigs.cursor?.virtual !== false) crepe.editor.use(virtualCursor);
  // The toolbar, menus and tooltips are made after the first paint.
  latePluginViewsOf(crepe);
  if (!formulasAfterPaint && mayHoldMath(options.defaultValue)) viewWaitsForKatex(crepe);
  return crepe;
}
