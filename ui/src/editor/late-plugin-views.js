// The editor's floating parts (the selection toolbar, the slash menu, the
// link and inline-formula tooltips) each mount a component of their own when
// the editor's view is made, and none of them shows before the user acts. So
// they are made just after the first screen has been painted rather than
// before it: the document is on screen that much sooner. A key press, a click
// or the focus reaching the editor before then makes them at once, ahead of
// the event, so nothing the user does meets an editor without them.

import { EditorStateReady, editorStateCtx, editorViewTimerCtx } from '@milkdown/kit/core';
import { createTimer } from '@milkdown/kit/ctx';

import { afterPaint } from '../large-docs/load-marks.js';

// The plugins (by their key's name) whose views are made late.
export const LATE_VIEWS = [
  'CREPE_TOOLBAR_TOOLTIP',
  'CREPE_MENU_SLASH',
  'LINK_EDIT_TOOLTIP',
  'LINK_PREVIEW_TOOLTIP',
  'INLINE_LATEX_TOOLTIP',
];

// `later(make)` calls make once the first screen is painted; the task after
// the paint's own, so that the page's first-screen mark comes first. Tests
// replace it.
export const LateViews = {
  later: (make) => afterPaint(() => setTimeout(make, 0)),
};

// What the user does in the editor that needs the views there first.
const USER_EVENTS = ['keydown', 'beforeinput', 'compositionstart', 'pointerdown', 'mousedown', 'focusin', 'paste', 'drop'];

const WRAPPED = Symbol('penrill late view');

// Installs the late views on `crepe` (before its creation).
export function latePluginViewsOf(crepe, names = LATE_VIEWS) {
  const Wrapped = createTimer('PenrillLateViews');
  crepe.editor.use((ctx) => {
    ctx.record(Wrapped);
    ctx.update(editorViewTimerCtx, (timers) => timers.concat(Wrapped));
    return async () => {
      await ctx.wait(EditorStateReady);
      const groups = new WeakMap();
      for (const plugin of ctx.get(editorStateCtx).plugins) {
        const make = plugin.spec.view;
        if (typeof make !== 'function' || make[WRAPPED] || !names.includes(nameOf(plugin))) continue;
        plugin.spec.view = (view) => lateView(groupOf(groups, view), view, make);
        plugin.spec.view[WRAPPED] = true;
      }
      ctx.done(Wrapped);
      return () => {
        ctx.clearTimer(Wrapped);
      };
    };
  });
}

// A plugin key's name without the `$` and number ProseMirror adds.
function nameOf(plugin) {
  return String(plugin.key ?? '').replace(/\$\d*$/, '');
}

// The late views of one editor view are made together: after the first
// paint, or at the user's first action, whichever comes first.
function groupOf(groups, view) {
  let group = groups.get(view);
  if (group) return group;
  group = { made: false, waiting: [], listening: null };
  groups.set(view, group);
  const makeAll = () => {
    if (group.made) return;
    group.made = true;
    for (const type of USER_EVENTS) view.dom.removeEventListener(type, makeAll, true);
    const waiting = group.waiting;
    group.waiting = [];
    for (const made of waiting) made();
  };
  for (const type of USER_EVENTS) view.dom.addEventListener(type, makeAll, true);
  LateViews.later(makeAll);
  return group;
}

// Stands in for the plugin's view until it is made, then hands every update
// and the end on to it. (Each of these views looks at the editor's state when
// it is made, so one made after the state moved on shows what it should.)
function lateView(group, view, make) {
  const record = { real: null, gone: false };
  const build = () => {
    if (record.gone || record.real) return;
    record.real = make(view);
  };
  if (group.made) build();
  else group.waiting.push(build);
  return {
    update(editorView, previous) {
      record.real?.update?.(editorView, previous);
    },
    destroy() {
      record.gone = true;
      record.real?.destroy?.();
    },
  };
}
