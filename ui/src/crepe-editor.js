// The Crepe editor with the features this program uses, put together from
// Crepe's builder and its feature modules. Crepe's own class pulls every
// feature into the page, the unused ones (the AI assistant, the top bar)
// included; here only the used ones are loaded.

import { CrepeBuilder } from '@milkdown/crepe/builder';
import { blockEdit } from '@milkdown/crepe/feature/block-edit';
import { codeMirror } from '@milkdown/crepe/feature/code-mirror';
import { cursor } from '@milkdown/crepe/feature/cursor';
import { imageBlock } from '@milkdown/crepe/feature/image-block';
import { latex } from '@milkdown/crepe/feature/latex';
import { linkTooltip } from '@milkdown/crepe/feature/link-tooltip';
import { listItem } from '@milkdown/crepe/feature/list-item';
import { placeholder } from '@milkdown/crepe/feature/placeholder';
import { table } from '@milkdown/crepe/feature/table';
import { toolbar } from '@milkdown/crepe/feature/toolbar';
import { languages } from '@codemirror/language-data';
import { oneDark } from '@codemirror/theme-one-dark';
import { loadKatex } from './katex-on-demand.js';
import { latePluginViewsOf } from './late-plugin-views.js';

// Crepe's default features in Crepe's order, each with its name for
// `featureConfigs` and the settings Crepe gives it by default.
const features = [
  ['cursor', cursor],
  ['list-item', listItem],
  ['link-tooltip', linkTooltip],
  ['image-block', imageBlock],
  ['block-edit', blockEdit],
  ['placeholder', placeholder],
  ['toolbar', toolbar],
  ['code-mirror', codeMirror, { theme: oneDark, languages }],
  ['table', table],
  ['latex', latex],
];

// Whether a text may hold math: then KaTeX is loaded before the editor is
// created, so that its formulas are drawn at once rather than redrawn.
export function mayHoldMath(text) {
  return typeof text === 'string' && text.includes('$');
}

// Takes Crepe's options: root, defaultValue and featureConfigs (by feature
// name); the editor is not created until its create() is called.
export function makeCrepe({ featureConfigs = {}, ...options } = {}) {
  const crepe = new CrepeBuilder(options);
  for (const [name, feature, defaults = {}] of features) {
    crepe.addFeature(feature, { ...defaults, ...featureConfigs[name] });
  }
  // The toolbar, menus and tooltips are made after the first paint.
  latePluginViewsOf(crepe);
  if (mayHoldMath(options.defaultValue)) {
    const create = crepe.create;
    crepe.create = async () => {
      // Without KaTeX the formulas show their source.
      await loadKatex().catch(() => {});
      return create();
    };
  }
  return crepe;
}
