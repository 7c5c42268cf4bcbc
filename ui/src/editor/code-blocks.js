// The editor's code blocks, whose editor (CodeMirror, with Crepe's language
// picker and copy button: code-block-editor.js) is loaded when the first code
// block is drawn, after the first screen has been painted. CodeMirror is
// about a third of the page's scripts, and most documents open on text.
//
// Until it is in, a code block is a light view: the same wrapper and the
// same preformatted text CodeMirror's own view shows before it is set up,
// with the text the editor's own (ProseMirror fills it), so it can be read,
// selected and typed into meanwhile. Once the editor is in, every light code
// block is drawn anew as CodeMirror's view, in one transaction that changes
// nothing in the document; a caret inside one moves into its CodeMirror.
//
// Takes the settings of Crepe's CodeMirror feature, under the same feature
// name; `theme`, `languages` and `extensions` are CodeMirror's own and go
// to code-block-editor.js.

import { Plugin, PluginKey, TextSelection } from '@milkdown/kit/prose/state';
import { DecorationSet } from '@milkdown/kit/prose/view';
import { codeBlockSchema } from '@milkdown/kit/preset/commonmark';
import { $prose, $view } from '@milkdown/kit/utils';
import { codeBlockConfig } from '@milkdown/kit/component/code-block';

import { afterPaint } from '../large-docs/load-marks.js';
import { markNodes } from '../large-docs/node-marks.js';

// `load()` brings the code-block editor's module; `later(start)` starts the
// load once the first screen is painted (tests replace both); `loading` is
// the module once asked for, asked again after a failed load.
export const CodeBlockEditor = {
  load: () => import('./code-block-editor.js'),
  later: (start) => afterPaint(start),
  loading: null,
};

function loadEditorModule() {
  if (!CodeBlockEditor.loading) {
    const loading = Promise.resolve().then(() => CodeBlockEditor.load());
    CodeBlockEditor.loading = loading;
    loading.catch(() => {
      if (CodeBlockEditor.loading === loading) CodeBlockEditor.loading = null;
    });
  }
  return CodeBlockEditor.loading;
}

// Crepe's feature name, which its formula feature looks for.
const FEATURE = 'code-mirror';

export function codeBlocks(editor, config = {}) {
  // One record per editor: the constructor of the real views once the module
  // is in, and the light views still waiting for it.
  const blocks = { real: null, asked: false, lights: new Set(), view: null, gone: false };
  editor
    .config((ctx) => {
      ctx.use('FeaturesCtx').update((features) => (features.includes(FEATURE) ? features : [...features, FEATURE]));
    })
    .config((ctx) => {
      ctx.update(codeBlockConfig.key, (defaults) => crepeSettings(config, defaults));
    })
    .use(codeBlockConfig)
    .use($view(codeBlockSchema.node, (ctx) => codeBlockView(ctx, blocks, config)))
    .use(upgrades(blocks));
}

function codeBlockView(ctx, blocks, config) {
  return (node, view, getPos) => {
    if (blocks.real) return blocks.real(node, view, getPos);
    askForEditor(ctx, blocks, config);
    return lightCodeBlock(blocks, node, getPos);
  };
}

function askForEditor(ctx, blocks, config) {
  if (blocks.asked) return;
  blocks.asked = true;
  CodeBlockEditor.later(() => {
    if (blocks.gone) return;
    loadEditorModule().then(
      (module) => {
        if (blocks.gone) return;
        ctx.update(codeBlockConfig.key, (settings) => ({ ...settings, ...module.codeMirrorSettings(config) }));
        blocks.real = module.codeBlockViews(ctx.use(codeBlockConfig.key));
        upgrade(blocks);
      },
      (error) => {
        // The light views stay (they edit as they are); the next code
        // block drawn asks again.
        blocks.asked = false;
        console.error('penrill: the code-block editor could not be loaded', error);
      },
    );
  });
}

const upgradeKey = new PluginKey('PENRILL_CODE_BLOCK_EDITOR');
// A node decoration on each light code block when the editor is in: the
// light view, asked to take it, refuses, and ProseMirror draws the block
// anew. The marks go with the next transaction of the user's or a plugin's.
const UPGRADE = { penrillCodeBlockEditor: true };

function upgrade(blocks) {
  const view = blocks.view;
  if (!view || view.isDestroyed || blocks.lights.size === 0) return;
  // An input method's composition is not broken off: the blocks are drawn
  // anew once it ends.
  if (view.composing) {
    view.dom.addEventListener('compositionend', () => setTimeout(() => upgrade(blocks), 0), { once: true });
    return;
  }
  const positions = [];
  for (const light of blocks.lights) {
    const pos = light.getPos();
    if (pos !== undefined) positions.push(pos);
  }
  if (positions.length === 0) return;
  const tr = view.state.tr.setMeta(upgradeKey, positions).setMeta('addToHistory', false);
  const unread = unreadSelection(view, blocks);
  if (unread && !unread.eq(view.state.selection)) tr.setSelection(unread);
  view.dispatch(tr);
}

// A caret or selection the browser holds inside a light code block that the
// editor has not read yet (it reads it when the browser says the selection
// changed, which may come after this): the new views take their caret from
// the editor's selection, and the browser's goes with the light views.
function unreadSelection(view, blocks) {
  const selection = view.root.getSelection?.();
  if (!selection || !selection.anchorNode || !selection.focusNode) return null;
  const inLight = (node) => [...blocks.lights].some((light) => light.code.contains(node));
  if (!inLight(selection.anchorNode) || !inLight(selection.focusNode)) return null;
  try {
    const anchor = view.posAtDOM(selection.anchorNode, selection.anchorOffset);
    const head = view.posAtDOM(selection.focusNode, selection.focusOffset);
    return TextSelection.create(view.state.doc, anchor, head);
  } catch {
    return null;
  }
}

function upgrades(blocks) {
  return $prose(
    () =>
      new Plugin({
        key: upgradeKey,
        state: {
          init: () => DecorationSet.empty,
          apply(tr, marked) {
            const positions = tr.getMeta(upgradeKey);
            if (!positions) {
              // Kept through the transactions plugins append to this one,
              // so that the view meets them.
              return tr.getMeta('appendedTransaction') ? marked.map(tr.mapping, tr.doc) : DecorationSet.empty;
            }
            return markNodes(tr.doc, positions, UPGRADE);
          },
        },
        props: {
          decorations: (state) => upgradeKey.getState(state),
        },
        view: (view) => {
          blocks.view = view;
          return {
            destroy() {
              blocks.gone = true;
              blocks.view = null;
              blocks.lights.clear();
            },
          };
        },
      }),
  );
}

// CodeMirror's view shows this until it is set up; here the code element
// holds the editor's own text.
function lightCodeBlock(blocks, node, getPos) {
  const dom = document.createElement('div');
  dom.className = 'milkdown-code-block';
  const pre = document.createElement('pre');
  pre.className = 'milkdown-code-block-placeholder';
  pre.spellcheck = false;
  const code = document.createElement('code');
  pre.append(code);
  dom.append(pre);
  const light = { getPos, code };
  blocks.lights.add(light);
  return {
    dom,
    contentDOM: code,
    // Asked on every update, also where a wrapper keeps views whose node
    // stays the same (lazy-node-views.js).
    standsIn: true,
    update: (next) => next.type === node.type && blocks.real === null,
    destroy() {
      blocks.lights.delete(light);
    },
  };
}

// The settings Crepe's CodeMirror feature gives the code-block component,
// but for CodeMirror's own (code-block-editor.js adds them).
function crepeSettings(config, defaults) {
  return {
    extensions: [],
    languages: [],
    expandIcon: config.expandIcon || chevronDownIcon,
    searchIcon: config.searchIcon || searchIcon,
    clearSearchIcon: config.clearSearchIcon || clearIcon,
    searchPlaceholder: config.searchPlaceholder || 'Search language',
    copyText: config.copyText || 'Copy',
    copyIcon: config.copyIcon || copyIcon,
    onCopy: config.onCopy || (() => {}),
    noResultText: config.noResultText || 'No result',
    renderLanguage: config.renderLanguage || defaults.renderLanguage,
    renderPreview: config.renderPreview || defaults.renderPreview,
    previewToggleButton: (previewOnlyMode) => {
      const icon = config.previewToggleIcon?.(previewOnlyMode) || (previewOnlyMode ? editIcon : visibilityOffIcon);
      const text = config.previewToggleText?.(previewOnlyMode) || (previewOnlyMode ? 'Edit' : 'Hide');
      return [icon, text].map((part) => part.trim()).join(' ');
    },
    previewLabel: config.previewLabel || defaults.previewLabel,
    previewLoading: config.previewLoading || defaults.previewLoading,
    previewOnlyByDefault: config.previewOnlyByDefault ?? defaults.previewOnlyByDefault,
  };
}

// Crepe's icons for the code block's controls.
const chevronDownIcon = `
  <svg xmlns="http://www.w3.org/2000/svg" fill="none" viewBox="0 0 24 24" stroke-width="1.5" stroke="currentColor" class="w-6 h-6">
    <path stroke-linecap="round" stroke-linejoin="round" d="M19.5 8.25l-7.5 7.5-7.5-7.5" />
  </svg>
`;

const clearIcon = `
  <svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">
    <g clip-path="url(#clip0_1098_15553)">
      <path d="M18.3007 5.70973C17.9107 5.31973 17.2807 5.31973 16.8907 5.70973L12.0007 10.5897L7.1107 5.69973C6.7207 5.30973 6.0907 5.30973 5.7007 5.69973C5.3107 6.08973 5.3107 6.71973 5.7007 7.10973L10.5907 11.9997L5.7007 16.8897C5.3107 17.2797 5.3107 17.9097 5.7007 18.2997C6.0907 18.6897 6.7207 18.6897 7.1107 18.2997L12.0007 13.4097L16.8907 18.2997C17.2807 18.6897 17.9107 18.6897 18.3007 18.2997C18.6907 17.9097 18.6907 17.2797 18.3007 16.8897L13.4107 11.9997L18.3007 7.10973C18.6807 6.72973 18.6807 6.08973 18.3007 5.70973Z" />
    </g>
    <defs>
      <clipPath id="clip0_1098_15553">
        <rect width="24" height="24" />
      </clipPath>
    </defs>
  </svg>
`;

const copyIcon = `
  <svg xmlns="http://www.w3.org/2000/svg" height="24px" viewBox="0 -960 960 960" width="24px" fill="none">
    <path d="M360-240q-33 0-56.5-23.5T280-320v-480q0-33 23.5-56.5T360-880h360q33 0 56.5 23.5T800-800v480q0 33-23.5 56.5T720-240H360Zm0-80h360v-480H360v480ZM200-80q-33 0-56.5-23.5T120-160v-560h80v560h440v80H200Zm160-240v-480 480Z" />
  </svg>
`;

const editIcon = `
  <svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">
    <g clip-path="url(#clip0_1013_1585)">
      <path d="M14.06 9.02L14.98 9.94L5.92 19H5V18.08L14.06 9.02ZM17.66 3C17.41 3 17.15 3.1 16.96 3.29L15.13 5.12L18.88 8.87L20.71 7.04C21.1 6.65 21.1 6.02 20.71 5.63L18.37 3.29C18.17 3.09 17.92 3 17.66 3ZM14.06 6.19L3 17.25V21H6.75L17.81 9.94L14.06 6.19Z" />
    </g>
    <defs>
      <clipPath id="clip0_1013_1585">
        <rect width="24" height="24" />
      </clipPath>
    </defs>
  </svg>
`;

const searchIcon = `
  <svg xmlns="http://www.w3.org/2000/svg" fill="none" viewBox="0 0 24 24" stroke-width="1.5" stroke="currentColor" class="w-6 h-6">
    <path stroke-linecap="round" stroke-linejoin="round" d="M21 21l-5.197-5.197m0 0A7.5 7.5 0 105.196 5.196a7.5 7.5 0 0010.607 10.607z" />
  </svg>
`;

const visibilityOffIcon = `
  <svg xmlns="http://www.w3.org/2000/svg" height="24px" viewBox="0 -960 960 960" width="24px">
    <path d="m644-428-58-58q9-47-27-88t-93-32l-58-58q17-8 34.5-12t37.5-4q75 0 127.5 52.5T660-500q0 20-4 37.5T644-428Zm128 126-58-56q38-29 67.5-63.5T832-500q-50-101-143.5-160.5T480-720q-29 0-57 4t-55 12l-62-62q41-17 84-25.5t90-8.5q151 0 269 83.5T920-500q-23 59-60.5 109.5T772-302Zm20 246L624-222q-35 11-70.5 16.5T480-200q-151 0-269-83.5T40-500q21-53 53-98.5t73-81.5L56-792l56-56 736 736-56 56ZM222-624q-29 26-53 57t-41 67q50 101 143.5 160.5T480-280q20 0 39-2.5t39-5.5l-36-38q-11 3-21 4.5t-21 1.5q-75 0-127.5-52.5T300-500q0-11 1.5-21t4.5-21l-84-82Zm319 93Zm-151 75Z" />
  </svg>
`;
