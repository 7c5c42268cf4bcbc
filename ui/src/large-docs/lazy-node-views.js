// Light stand-ins for the editor's list-item and table views while a long
// document is read in. Each of Crepe's views mounts a Vue component (a list
// item's label icon is sanitised on the way in), which costs more than the
// parsing itself on a long list. Blocks appended after the first screen get
// the same elements and classes without the component; a block is given its
// real view once it comes near the visible part of the editor, or as soon as
// the selection enters it, so the user only ever works in real views.
//
// The text inside a light view is the editor's own (its content element is
// the one ProseMirror fills), so it reads, selects and copies as usual; only
// the label, the checkbox and the table's handles wait for the real view.
//
// Top-level blocks appended that way go further: while far from the visible
// part they are placeholders, an empty element of the block's tag with about
// the block's height and nothing inside, so the browser builds, styles and
// lays out one box instead of the block. A placeholder gets its block's view
// the same way a light view gets its real one: when it comes near the
// visible part, or when the selection enters or touches it (then within the
// transaction that moves the selection, so the browser never puts the caret
// into a placeholder). The text stays the editor's document's: saving,
// copying and the change report never look at the views.

import { SchemaReady, editorViewTimerCtx, nodeViewCtx, schemaCtx } from '@milkdown/kit/core';
import { createTimer } from '@milkdown/kit/ctx';
import { listItemBlockConfig } from '@milkdown/kit/component/list-item-block';
import { Plugin, PluginKey, Selection, TextSelection } from '@milkdown/kit/prose/state';
import { DecorationSet } from '@milkdown/kit/prose/view';
import { $prose } from '@milkdown/kit/utils';

import { calibrate, estimateHeight } from './placeholder-heights.js';
import { markNodes } from './node-marks.js';
import { isHugeTable, tablePreviewElement } from './table-preview.js';
import { isHugeParagraph, paragraphPreviewElement } from './paragraph-preview.js';

// observe(callback, options): an IntersectionObserver (tests give one of
// their own); margin: how far outside the visible part a block gets its real
// view, so that scrolling rarely meets a light one; largeBlock: the size
// (in document positions) from which a placeholder coming near gets light
// list items and tables inside at first, as appended blocks do; keyReach:
// how far (in heights of the visible part) around the caret the blocks get
// their views before a key moves the caret, at least keyBlocks on each side.
export const LightViews = {
  observe: (callback, options) => new IntersectionObserver(callback, options),
  margin: '2000px 0px',
  largeBlock: 4000,
  keyReach: 2,
  keyBlocks: 3,
};

const LAZY = ['list_item', 'table'];
const realKey = new PluginKey('PENRILL_REAL_VIEWS');
// A node decoration saying "this block's view is the real one"; it makes
// ProseMirror ask the light view to update, which it refuses, so the view is
// built again, now for real. The marks go again in the next transaction:
// every update looks at the decorations of each top-level block.
const REAL = { penrillRealView: true };
const isReal = (decorations) => decorations.some((d) => d.spec.penrillRealView);

// Installs the light views on `crepe` (before its creation), with `root`
// the element that scrolls the editor. Returns `building(fn)`, which runs
// fn with views of blocks built meanwhile made light, and `shown()`, to call
// once the first screen has been painted. The editor's first document gets
// light views too, and those coming near get their real ones only once the
// first screen is shown: the first paint waits for no component (they look
// the same), and a first document of far more than a screenful (a list the
// load cannot cut) mounts a component only for what comes near.
export function lazyNodeViewsOf(crepe, { root = null } = {}) {
  const state = {
    building: true,
    // light views that came near before the first screen was shown
    held: [],
    placing: false,
    view: null,
    observer: null,
    light: new Map(),
    // node → its placeholder's record, for the blocks drawn as placeholders
    placeholders: new Map(),
    // the top-level blocks of the document being appended to
    topLevel: null,
    calibration: null,
    root,
  };
  crepe.editor.use(wrapViews(state)).use(realViews(state));
  return {
    building(fn) {
      const before = [state.building, state.placing];
      state.building = true;
      state.placing = true;
      try {
        return fn();
      } finally {
        [state.building, state.placing] = before;
        state.topLevel = null;
      }
    },
    shown() {
      const held = state.held;
      state.held = null;
      if (held) makeReal(state, held.filter((light) => !light.gone));
    },
  };
}

// Puts the light views in front of the registered real ones, once those are
// registered and before the editor's view is made.
function wrapViews(state) {
  const WrappedViews = createTimer('PenrillLightViews');
  return (ctx) => {
    ctx.record(WrappedViews);
    ctx.update(editorViewTimerCtx, (timers) => timers.concat(WrappedViews));
    return async () => {
      await ctx.wait(SchemaReady);
      // Every block type may be drawn as a placeholder; the ones without a
      // view of their own are drawn by ProseMirror otherwise.
      const schema = ctx.get(schemaCtx);
      const blocks = Object.values(schema.nodes).filter((type) => type.isBlock && type !== schema.topNodeType && type.name !== 'list_item');
      ctx.update(nodeViewCtx, (views) => {
        const named = new Set(views.map(([name]) => name));
        const wrapped = views.map(([name, real]) =>
          LAZY.includes(name) || blocks.some((type) => type.name === name) ? [name, lightOrReal(state, name, real, ctx)] : [name, real],
        );
        for (const type of blocks) {
          if (!named.has(type.name)) wrapped.push([type.name, lightOrReal(state, type.name, null, ctx)]);
        }
        return wrapped;
      });
      ctx.done(WrappedViews);
      return () => {
        ctx.clearTimer(WrappedViews);
      };
    };
  };
}

// `real` is null for a block ProseMirror draws itself (by returning no view).
function lightOrReal(state, name, real, ctx) {
  const drawn = (node, view, getPos, decorations, inner) => (real ? real(node, view, getPos, decorations, inner) : undefined);
  return (node, view, getPos, decorations, inner) => {
    if (isReal(decorations)) return real ? keptWhileSame(drawn(node, view, getPos, decorations, inner), node) : undefined;
    // A table the selection is in (a light table just given its rows) is
    // drawn for real.
    if (name === 'table' && isHugeTable(node) && observing(state, view) && !holdsSelection(view, node, getPos)) {
      return preview(state, node, getPos, tablePreviewElement(view, node, getPos));
    }
    if (name === 'paragraph' && isHugeParagraph(node) && topLevel(view, getPos) && observing(state, view)) {
      return preview(state, node, getPos, paragraphPreviewElement(view, node, getPos));
    }
    if (state.placing && appended(state, view, node) && observing(state, view) && !holdsSelection(view, node, getPos)) {
      return placeholder(state, view, node, getPos, real);
    }
    if (!LAZY.includes(name) || !state.building || !observing(state, view)) return drawn(node, view, getPos, decorations, inner);
    return name === 'table' ? lightTable(state, node, getPos) : lightListItem(state, node, getPos, ctx);
  };
}

// Whether `node` is one of the document's top-level blocks (while blocks are
// appended, only those are drawn anew).
function appended(state, view, node) {
  if (!state.topLevel || state.topLevel.doc !== view.state.doc) {
    const blocks = new Set();
    view.state.doc.forEach((block) => blocks.add(block));
    state.topLevel = { doc: view.state.doc, blocks };
  }
  return state.topLevel.blocks.has(node);
}

// Whether the selection is in or next to `node`, as it may be in a block
// drawn anew while appending (a list that more items went on and that
// became loose): that block is never a placeholder.
function holdsSelection(view, node, getPos) {
  const at = getPos();
  const { from, to } = view.state.selection;
  return at !== undefined && from <= at + node.nodeSize && to >= at;
}

// The wrapper each of Crepe's own block views has; the others take the tag
// and attributes (a heading's id) ProseMirror would give them.
const WRAPPERS = { code_block: 'milkdown-code-block', 'image-block': 'milkdown-image-block', table: 'milkdown-table-block' };

function placeholderElement(node, real) {
  if (real) return element('div', WRAPPERS[node.type.name] ?? '');
  // What the schema draws for the node: [tag, attributes?, ...children].
  const domOutline = node.type.spec.toDOM ? node.type.spec.toDOM(node) : null;
  if (!Array.isArray(domOutline) || typeof domOutline[0] !== 'string' || domOutline[0].includes(' ')) {
    return element('div');
  }
  const made = document.createElement(domOutline[0]);
  const attrs = domOutline[1];
  if (attrs && typeof attrs === 'object' && !Array.isArray(attrs) && attrs.nodeType === undefined) {
    for (const [key, value] of Object.entries(attrs)) {
      if (typeof value === 'string' && value !== '') made.setAttribute(key, value);
    }
  }
  return made;
}

// A far block's stand-in: its tag, its guessed height, nothing inside and
// not editable.
function placeholder(state, view, node, getPos, real) {
  state.calibration ??= calibrate(view);
  const dom = placeholderElement(node, real);
  dom.dataset.penrillPlaceholder = node.type.name;
  dom.setAttribute('contenteditable', 'false');
  dom.style.height = `${estimateHeight(node, state.calibration)}px`;
  const light = { dom, getPos, gone: false, observed: true, node, placeholder: true };
  state.light.set(dom, light);
  state.placeholders.set(node, light);
  state.observer.observe(dom);
  return {
    dom,
    update: (next, decorations) => next === node && !isReal(decorations),
    ignoreMutation: () => true,
    destroy() {
      untrack(state, light);
      if (state.placeholders.get(node) === light) state.placeholders.delete(node);
    },
  };
}

// Whether the block at getPos() stands in the document itself (only those
// are made real by the selection entering them).
function topLevel(view, getPos) {
  const at = getPos();
  return at !== undefined && view.state.doc.resolve(at).depth === 0;
}

// A huge table's or paragraph's preview (table-preview.js,
// paragraph-preview.js), `dom`: a placeholder that only the selection makes
// real, never coming near.
function preview(state, node, getPos, dom) {
  const light = { dom, getPos, gone: false, observed: false, node, placeholder: true };
  state.placeholders.set(node, light);
  return {
    dom,
    update: (next, decorations) => next === node && !isReal(decorations),
    ignoreMutation: () => true,
    stopEvent: (event) => event.type === 'mousedown',
    destroy() {
      untrack(state, light);
      if (state.placeholders.get(node) === light) state.placeholders.delete(node);
    },
  };
}

// A real view that stays when only its decorations change (Crepe's table
// view asks to be built again then, which would cost its whole component
// when the mark that brought it goes). A view that stands in for one still
// loading (a code block's, code-blocks.js) is asked all the same: it asks to
// be built again once the real one can be made.
function keptWhileSame(real, node) {
  let current = node;
  const kept = Object.create(null);
  for (const name of ['selectNode', 'deselectNode', 'setSelection', 'stopEvent', 'ignoreMutation', 'destroy']) {
    if (typeof real[name] === 'function') kept[name] = (...args) => real[name](...args);
  }
  kept.dom = real.dom;
  kept.contentDOM = real.contentDOM;
  kept.update = (node, decorations, inner) => {
    if (node === current && !real.standsIn) return true;
    if (typeof real.update !== 'function' || !real.update(node, decorations, inner)) return false;
    current = node;
    return true;
  };
  return kept;
}

// The observer that tells when light views come near; without one (no
// IntersectionObserver) every view is real.
function observing(state, view) {
  if (state.observer) return true;
  try {
    state.view = view;
    state.observer = LightViews.observe((entries) => nearViewport(state, entries), {
      root: state.root,
      rootMargin: LightViews.margin,
    });
  } catch {
    state.observer = null;
  }
  return state.observer !== null;
}

function nearViewport(state, entries) {
  const near = [];
  for (const entry of entries) {
    if (!entry.isIntersecting) continue;
    const light = state.light.get(entry.target);
    if (light) near.push(light);
  }
  if (state.held) state.held.push(...near);
  else makeReal(state, near);
}

// Swaps the real views in for `lights`. Placeholders of large blocks get
// light list items and tables inside at first (they come near in turn);
// the others are drawn whole. The first block in view stays where it is
// on the screen, however the blocks above it change height (WebKit keeps
// no scroll position itself).
function makeReal(state, lights) {
  const view = state.view;
  if (!view || view.isDestroyed || lights.length === 0) return;
  const whole = [];
  const large = [];
  for (const light of lights) {
    const pos = light.gone ? undefined : light.getPos();
    if (pos === undefined) continue;
    (light.placeholder && light.node.nodeSize > LightViews.largeBlock ? large : whole).push(pos);
  }
  if (whole.length + large.length === 0) return;
  const anchor = firstInView(state, view);
  const dispatchReal = (positions) => view.dispatch(view.state.tr.setMeta(realKey, positions).setMeta('addToHistory', false));
  if (whole.length > 0) dispatchReal(whole);
  if (large.length > 0) {
    const before = state.building;
    state.building = true;
    try {
      dispatchReal(large);
    } finally {
      state.building = before;
    }
  }
  dispatchReal([]);
  keepInView(state, view, anchor);
}

// The first top-level block whose bottom is below the top of the scrolling
// element, with its top on the screen (and its position, to find it again
// if it is drawn anew).
function firstInView(state, view) {
  const root = state.root;
  if (!root || !root.isConnected) return null;
  const top = root.getBoundingClientRect().top;
  const blocks = view.dom.children;
  let low = 0;
  let high = blocks.length - 1;
  let found = -1;
  while (low <= high) {
    const middle = (low + high) >> 1;
    if (blocks[middle].getBoundingClientRect().bottom > top) {
      found = middle;
      high = middle - 1;
    } else {
      low = middle + 1;
    }
  }
  if (found < 0) return null;
  const element = blocks[found];
  const desc = element.pmViewDesc;
  let pos = null;
  if (desc && desc.parent) {
    try {
      pos = desc.parent.posBeforeChild(desc);
    } catch {
      pos = null;
    }
  }
  return { element, pos, top: element.getBoundingClientRect().top };
}

function keepInView(state, view, anchor) {
  if (!anchor) return;
  let element = anchor.element.isConnected ? anchor.element : null;
  if (!element && anchor.pos !== null) element = view.nodeDOM(anchor.pos);
  if (!element || !element.isConnected) return;
  const moved = element.getBoundingClientRect().top - anchor.top;
  if (moved !== 0) state.root.scrollTop += moved;
}

// The positions of the placeholders holding or touching either end of
// `selection` in `doc`.
function placeholdersAt(state, doc, selection) {
  const found = [];
  const add = (node, pos) => {
    if (node && state.placeholders.has(node) && !found.includes(pos)) found.push(pos);
  };
  for (const $pos of [selection.$from, selection.$to]) {
    if ($pos.depth > 0) {
      add($pos.node(1), $pos.before(1));
    } else {
      // Between two blocks: both sides.
      add($pos.nodeAfter, $pos.pos);
      if ($pos.nodeBefore) add($pos.nodeBefore, $pos.pos - $pos.nodeBefore.nodeSize);
    }
  }
  return found;
}

// Light views the observer watches: only the outermost of a block (a nested
// list item is rebuilt with the item around it).
function track(state, light, getPos) {
  state.light.set(light.dom, light);
  const $pos = state.view.state.doc.resolve(getPos());
  for (let depth = $pos.depth; depth > 0; depth -= 1) {
    if (LAZY.includes($pos.node(depth).type.name)) return;
  }
  light.observed = true;
  state.observer.observe(light.dom);
}

function untrack(state, light) {
  light.gone = true;
  state.light.delete(light.dom);
  if (light.observed && state.observer) state.observer.unobserve(light.dom);
}

function element(tag, className) {
  const made = document.createElement(tag);
  if (className) made.className = className;
  return made;
}

// The parts of a light view ProseMirror talks to; `refresh(node)` brings a
// light view in line with a changed node of the same type.
function lightView(state, dom, contentDOM, getPos, refresh) {
  const light = { dom, getPos, gone: false, observed: false };
  track(state, light, getPos);
  return {
    dom,
    contentDOM,
    update(node, decorations) {
      if (node.type.name !== dom.dataset.penrillLight || isReal(decorations)) return false;
      refresh(node);
      return true;
    },
    ignoreMutation(mutation) {
      if (mutation.type === 'selection') return false;
      if (mutation.target === contentDOM && mutation.type === 'attributes') return true;
      return !contentDOM.contains(mutation.target);
    },
    destroy() {
      untrack(state, light);
    },
    light,
  };
}

// Crepe's list item: a label (bullet, number or checkbox) beside the item's
// content. The icons are the editor's configured ones; a number is text.
function lightListItem(state, node, getPos, ctx) {
  const dom = element('div', 'milkdown-list-item-block');
  dom.dataset.penrillLight = 'list_item';
  const item = element('li', 'list-item');
  const labelWrapper = element('div', 'label-wrapper');
  labelWrapper.contentEditable = 'false';
  const label = element('span');
  labelWrapper.append(label);
  const children = element('div', 'children');
  const contentDOM = element('div', 'content-dom');
  contentDOM.dataset.contentDom = 'true';
  children.append(contentDOM);
  item.append(labelWrapper, children);
  dom.append(item);
  const renderLabel = labelRenderer(ctx);
  let shown = null;
  const refresh = (next) => {
    const { label: text, listType, checked } = next.attrs;
    const key = `${listType}\u0000${checked}\u0000${text}`;
    if (key === shown) return;
    shown = key;
    label.className = `milkdown-icon label ${labelClass(listType, checked)}`;
    if (checked == null && listType !== 'bullet') label.textContent = text;
    else label.replaceChildren(iconOf(renderLabel({ label: text, listType, checked, readonly: false })));
  };
  refresh(node);
  const view = lightView(state, dom, contentDOM, getPos, refresh);
  // A click on the label (a checkbox, say) gets the real view at once.
  labelWrapper.addEventListener('pointerdown', () => makeReal(state, [view.light]));
  return view;
}

function labelClass(listType, checked) {
  if (checked == null) return listType === 'bullet' ? 'bullet' : 'ordered';
  return checked ? 'checked' : 'unchecked';
}

function labelRenderer(ctx) {
  try {
    return ctx.get(listItemBlockConfig.key).renderLabel;
  } catch {
    return () => '';
  }
}

// The configured icons are the editor's own markup, parsed once each.
const icons = new Map();
function iconOf(markup) {
  const text = typeof markup === 'string' ? markup.trim() : '';
  let template = icons.get(text);
  if (!template) {
    template = document.createElement('template');
    template.innerHTML = text;
    icons.set(text, template);
  }
  return template.content.cloneNode(true);
}

// Crepe's table: the table inside its wrapper; the handles come with the
// real view.
function lightTable(state, node, getPos) {
  const dom = element('div', 'milkdown-table-block');
  dom.dataset.penrillLight = 'table';
  const wrapper = element('div', 'table-wrapper');
  const table = element('table', 'children');
  const contentDOM = element('tbody', 'content-dom');
  contentDOM.dataset.contentDom = 'true';
  table.append(contentDOM);
  wrapper.append(table);
  dom.append(wrapper);
  return lightView(state, dom, contentDOM, getPos, () => {});
}

// Marks the blocks whose real view is asked for, and asks for the real view
// of every light block the selection enters.
function realViews(state) {
  return $prose(
    () =>
      new Plugin({
        key: realKey,
        state: {
          init: () => DecorationSet.empty,
          apply(tr) {
            const positions = [...(tr.getMeta(realKey) ?? [])];
            // A placeholder the selection enters or touches is drawn in
            // this very transaction, before the browser is given the
            // selection.
            if (state.placeholders.size > 0 && (tr.selectionSet || tr.docChanged)) {
              positions.push(...placeholdersAt(state, tr.doc, tr.selection));
            }
            if (positions.length === 0) return DecorationSet.empty;
            return markNodes(tr.doc, positions, REAL);
          },
        },
        props: {
          decorations: (editorState) => realKey.getState(editorState),
          handleDOMEvents: {
            keydown: (view, event) => state.placeholders.size > 0 && keyOverPlaceholders(state, view, event),
          },
        },
        view: (view) => {
          state.view = view;
          // The first document's views are made: what follows is drawn as
          // usual, but for the blocks appended in building().
          state.building = false;
          return {
            update(view, previous) {
              if (state.light.size === 0 || view.state.selection.eq(previous.selection)) return;
              const around = lightAround(state, view);
              if (around.length > 0) queueMicrotask(() => makeReal(state, around.filter((light) => !light.gone)));
            },
            destroy() {
              if (state.observer) state.observer.disconnect();
              state.observer = null;
              state.light.clear();
              state.placeholders.clear();
              state.view = null;
            },
          };
        },
      }),
  );
}

// Keys meeting placeholders, before the browser acts on them. The browser
// moves and extends the selection through what is drawn, and stops at an
// element that is not editable: so
//  - Ctrl+Home and Ctrl+End (with Shift, extending) are done by the editor,
//    which draws only the block the selection goes to;
//  - keys that move the caret (arrows, PageUp, PageDown, Home, End) first
//    get the blocks around the caret drawn, a few screens' worth;
//  - a typed character over a selection spanning placeholders first has
//    the editor delete the selection, and then types into the caret.
// Ctrl+A is the editor's own (it selects the whole document without the
// browser), and so are copying, cutting, deleting and pasting.
const MOVING = new Set(['ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight', 'PageUp', 'PageDown', 'Home', 'End']);
const TYPED = new Set(['Process', 'Dead', 'Unidentified']);

function keyOverPlaceholders(state, view, event) {
  const command = event.ctrlKey || event.metaKey;
  if (command && !event.altKey && (event.key === 'Home' || event.key === 'End')) {
    const { doc, selection } = view.state;
    const to = event.key === 'End' ? Selection.atEnd(doc) : Selection.atStart(doc);
    const moved = event.shiftKey ? TextSelection.between(selection.$anchor, to.$head) : to;
    event.preventDefault();
    view.dispatch(view.state.tr.setSelection(moved).scrollIntoView());
    return true;
  }
  if (MOVING.has(event.key)) {
    makeReal(state, aroundCaret(state, view));
    return false;
  }
  const typed = !command && !event.altKey && (event.key?.length === 1 || TYPED.has(event.key));
  if (typed && !view.state.selection.empty && spansPlaceholder(state, view.state)) {
    view.dispatch(view.state.tr.deleteSelection().scrollIntoView());
  }
  return false;
}

function spansPlaceholder(state, editorState) {
  const { doc, selection } = editorState;
  const from = selection.$from.index(0);
  const to = Math.min(doc.childCount - 1, selection.$to.index(0));
  for (let index = from; index <= to; index += 1) {
    if (state.placeholders.has(doc.child(index))) return true;
  }
  return false;
}

// The placeholders among the top-level blocks around the caret's: as far as
// keyReach heights of the scrolling element on each side, and at least
// keyBlocks blocks.
function aroundCaret(state, view) {
  const $head = view.state.selection.$head;
  let block = null;
  try {
    block = $head.depth > 0 ? view.nodeDOM($head.before(1)) : view.domAtPos($head.pos).node;
  } catch {
    block = null;
  }
  while (block && block.parentNode !== view.dom) block = block.parentNode;
  if (!block) return [];
  const reach = (state.root?.clientHeight ?? 0) * LightViews.keyReach;
  const found = [];
  for (const step of ['previousElementSibling', 'nextElementSibling']) {
    let height = 0;
    for (let next = block[step], count = 0; next && (count < LightViews.keyBlocks || height < reach); next = next[step], count += 1) {
      const light = state.light.get(next);
      if (light && light.placeholder) found.push(light);
      height += next.offsetHeight || 0;
    }
  }
  return found;
}

// The light views holding either end of the selection.
function lightAround(state, view) {
  const found = [];
  const { $from, $to } = view.state.selection;
  for (const $pos of [$from, $to]) {
    for (let depth = $pos.depth; depth > 0; depth -= 1) {
      if (!LAZY.includes($pos.node(depth).type.name)) continue;
      const light = state.light.get(view.nodeDOM($pos.before(depth)));
      if (light && !found.includes(light)) found.push(light);
    }
  }
  return found;
}
