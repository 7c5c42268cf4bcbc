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

import { SchemaReady, editorViewTimerCtx, nodeViewCtx } from '@milkdown/kit/core';
import { createTimer } from '@milkdown/kit/ctx';
import { listItemBlockConfig } from '@milkdown/kit/component/list-item-block';
import { Plugin, PluginKey } from '@milkdown/kit/prose/state';
import { Decoration, DecorationSet } from '@milkdown/kit/prose/view';
import { $prose } from '@milkdown/kit/utils';

// observe(callback, options): an IntersectionObserver (tests give one of
// their own); margin: how far outside the visible part a block gets its real
// view, so that scrolling rarely meets a light one.
export const LightViews = {
  observe: (callback, options) => new IntersectionObserver(callback, options),
  margin: '2000px 0px',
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
// fn with views of blocks built meanwhile made light.
export function lazyNodeViewsOf(crepe, { root = null } = {}) {
  const state = { building: false, view: null, observer: null, light: new Map(), root };
  crepe.editor.use(wrapViews(state)).use(realViews(state));
  return {
    building(fn) {
      const before = state.building;
      state.building = true;
      try {
        return fn();
      } finally {
        state.building = before;
      }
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
      ctx.update(nodeViewCtx, (views) =>
        views.map(([name, real]) => (LAZY.includes(name) ? [name, lightOrReal(state, name, real, ctx)] : [name, real])),
      );
      ctx.done(WrappedViews);
      return () => {
        ctx.clearTimer(WrappedViews);
      };
    };
  };
}

function lightOrReal(state, name, real, ctx) {
  return (node, view, getPos, decorations, inner) => {
    if (isReal(decorations)) return keptWhileSame(real(node, view, getPos, decorations, inner), node);
    if (!state.building || !observing(state, view)) return real(node, view, getPos, decorations, inner);
    return name === 'table' ? lightTable(state, node, getPos) : lightListItem(state, node, getPos, ctx);
  };
}

// A real view that stays when only its decorations change (Crepe's table
// view asks to be built again then, which would cost its whole component
// when the mark that brought it goes).
function keptWhileSame(real, node) {
  let current = node;
  const kept = Object.create(null);
  for (const name of ['selectNode', 'deselectNode', 'setSelection', 'stopEvent', 'ignoreMutation', 'destroy']) {
    if (typeof real[name] === 'function') kept[name] = (...args) => real[name](...args);
  }
  kept.dom = real.dom;
  kept.contentDOM = real.contentDOM;
  kept.update = (node, decorations, inner) => {
    if (node === current) return true;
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
  makeReal(state, near);
}

// Swaps the real views in for `lights`, in one transaction.
function makeReal(state, lights) {
  const view = state.view;
  if (!view || view.isDestroyed || lights.length === 0) return;
  const positions = [];
  for (const light of lights) {
    const pos = light.getPos();
    if (pos !== undefined && !light.gone) positions.push(pos);
  }
  if (positions.length === 0) return;
  view.dispatch(view.state.tr.setMeta(realKey, positions).setMeta('addToHistory', false));
  view.dispatch(view.state.tr.setMeta(realKey, []).setMeta('addToHistory', false));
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
            const positions = tr.getMeta(realKey);
            if (!positions || positions.length === 0) return DecorationSet.empty;
            const marks = [];
            for (const pos of positions) {
              const node = tr.doc.nodeAt(pos);
              if (node && LAZY.includes(node.type.name)) marks.push(Decoration.node(pos, pos + node.nodeSize, {}, REAL));
            }
            return DecorationSet.create(tr.doc, marks);
          },
        },
        props: {
          decorations: (editorState) => realKey.getState(editorState),
        },
        view: (view) => {
          state.view = view;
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
              state.view = null;
            },
          };
        },
      }),
  );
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
