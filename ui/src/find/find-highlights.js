// The find bar's part in the editor: the matches near the viewport
// highlighted (the current one apart), the current match kept in step with
// edits, and the count made in slices while the page is idle. Edits map the
// highlights and the current match; the window of highlights is made again
// a moment after the typing stops, and when the view scrolls. Only the
// blocks an edit changed are searched again (match-index.js).

import { Plugin, PluginKey, TextSelection } from '@milkdown/kit/prose/state';
import { Decoration, DecorationSet } from '@milkdown/kit/prose/view';
import { $prose } from '@milkdown/kit/utils';

import { measurePhase, now } from '../large-docs/load-marks.js';
import { matchAfter, matchBefore, matchCounter, matchesBetween } from './match-index.js';
import { replaceAll, replaceOne } from './replace.js';

const key = new PluginKey('PENRILL_FIND');

// Top-level blocks highlighted beyond those in sight, on either side.
const MARGIN_BLOCKS = 40;
// How long after the last edit the highlights and the count are made again.
const SETTLE_MS = 120;
// Time given to each slice of the count.
const SLICE_MS = 8;

// The editor view searched, the query ({ pattern… } from compileQuery, or
// null) and `onCount({ count, index, done })`, told as the count goes on.
// `origin`: where the search starts while there is no current match (the
// caret when the bar opened), or null.
export const Find = { view: null, query: null, origin: null, onCount: () => {}, building: (fn) => fn() };

// Where the caret is: the browser's selection when it is in the editor
// (the editor may not have read a click or a key that just moved it), else
// the editor's own.
export function caretOf(view = Find.view) {
  if (!view) return null;
  const selection = view.root.getSelection?.();
  if (selection?.focusNode && view.dom.contains(selection.focusNode)) {
    try {
      return view.posAtDOM(selection.focusNode, selection.focusOffset);
    } catch {
      // Not a place in the document: the editor's selection.
    }
  }
  return view.state.selection.from;
}

// Installs on `crepe` (before its creation) the plugin that shows matches.
// `building(fn)` runs fn with the blocks it draws drawn light (far ones as
// placeholders: lazy-node-views.js), as a replace all may change most of a
// long document.
export function findIn(crepe, { building = (fn) => fn() } = {}) {
  crepe.editor.use(
    $prose(
      () =>
        new Plugin({
          key,
          state: {
            init: () => ({ decorations: DecorationSet.empty, current: null }),
            apply(tr, value) {
              const meta = tr.getMeta(key);
              if (meta) return { ...value, ...meta };
              if (!tr.docChanged) return value;
              let current = null;
              if (value.current) {
                const from = tr.mapping.mapResult(value.current.from, 1);
                const to = tr.mapping.mapResult(value.current.to, -1);
                if (!from.deleted && !to.deleted && to.pos > from.pos) current = { from: from.pos, to: to.pos };
              }
              return { decorations: value.decorations.map(tr.mapping, tr.doc), current };
            },
          },
          props: { decorations: (state) => key.getState(state).decorations },
          view: (view) => watch(view, building),
        }),
    ),
  );
}

function watch(view, building) {
  Find.view = view;
  Find.building = building;
  let settling = null;
  let framing = false;
  const scroller = view.dom.closest('#editor') ?? view.dom.parentElement;
  const onScroll = () => {
    if (framing || !Find.query) return;
    framing = true;
    requestAnimationFrame(() => {
      framing = false;
      if (Find.view === view) showMatches(view);
    });
  };
  scroller?.addEventListener('scroll', onScroll, { passive: true });
  return {
    update(_, previous) {
      if (!Find.query || previous.doc === view.state.doc) return;
      clearTimeout(settling);
      settling = setTimeout(() => {
        if (Find.view !== view) return;
        showMatches(view);
        count(view);
      }, SETTLE_MS);
    },
    destroy() {
      clearTimeout(settling);
      scroller?.removeEventListener('scroll', onScroll);
      if (Find.view === view) Find.view = null;
    },
  };
}

// The positions of the top-level blocks in sight, widened by MARGIN_BLOCKS
// on each side (the whole document where the page has no layout).
function windowOf(view) {
  const { doc } = view.state;
  let from = 0;
  let to = doc.content.size;
  try {
    const box = (view.dom.closest('#editor') ?? view.dom).getBoundingClientRect();
    const left = box.left + Math.min(40, box.width / 2);
    const top = view.posAtCoords({ left, top: box.top + 1 });
    const bottom = view.posAtCoords({ left, top: box.bottom - 1 });
    if (box.height > 0 && top && bottom) {
      const first = Math.max(0, doc.resolve(top.pos).index(0) - MARGIN_BLOCKS);
      const last = Math.min(doc.childCount - 1, doc.resolve(bottom.pos).index(0) + MARGIN_BLOCKS);
      from = 0;
      for (let i = 0; i < first; i += 1) from += doc.child(i).nodeSize;
      to = from;
      for (let i = first; i <= last; i += 1) to += doc.child(i).nodeSize;
    }
  } catch {
    // No layout: the whole document.
  }
  return { from, to };
}

// A match's highlight; its spec tells code blocks' CodeMirror views
// (code-matches.js) what it is.
function highlight({ from, to }, isCurrent) {
  const kind = isCurrent ? 'current' : 'match';
  const attrs = { class: isCurrent ? 'penrill-find-match penrill-find-current' : 'penrill-find-match' };
  return Decoration.inline(from, to, attrs, { penrillFind: kind });
}

// Highlights the matches in the window around the view, the current one
// apart.
export function showMatches(view = Find.view) {
  if (!view) return;
  const { state } = view;
  const { current } = key.getState(state);
  let decorations = DecorationSet.empty;
  if (Find.query) {
    const { from, to } = windowOf(view);
    const shown = matchesBetween(Find.query, state.doc, from, to).map((match) => {
      const isCurrent = current && current.from === match.from && current.to === match.to;
      return highlight(match, isCurrent);
    });
    if (current && !shown.some((one) => one.from === current.from && one.to === current.to)) {
      shown.push(highlight(current, true));
    }
    decorations = DecorationSet.create(state.doc, shown);
  }
  view.dispatch(state.tr.setMeta(key, { decorations }).setMeta('addToHistory', false));
}

// The current match, or null.
export function currentMatch(view = Find.view) {
  return view ? key.getState(view.state).current : null;
}

let counting = 0;

// Runs `fn` as soon as the page has handled what waits (input, a frame),
// without the clamp that nested timeouts get.
const channel = typeof MessageChannel === 'function' ? new MessageChannel() : null;
const waiting = [];
if (channel) {
  channel.port1.onmessage = () => waiting.shift()?.();
  channel.port1.unref?.();
}
function soon(fn) {
  if (!channel) {
    setTimeout(fn, 0);
    return;
  }
  waiting.push(fn);
  channel.port2.postMessage(null);
}

// Counts the matches in slices while the page is idle, telling Find.onCount
// as it goes.
export function count(view = Find.view) {
  counting += 1;
  const run = counting;
  if (!view || !Find.query) {
    Find.onCount({ count: 0, index: 0, done: true });
    return;
  }
  const current = currentMatch(view);
  const slice = matchCounter(Find.query, view.state.doc, current?.from ?? null);
  const step = () => {
    if (run !== counting || Find.view !== view) return;
    const result = slice(SLICE_MS);
    Find.onCount(result);
    if (!result.done) soon(step);
  };
  step();
}

// Makes `match` the current one: selected, scrolled to and highlighted apart.
function makeCurrent(view, match, tr = view.state.tr) {
  if (match) tr.setSelection(TextSelection.create(tr.doc, match.from, match.to)).scrollIntoView();
  tr.setMeta(key, { current: match });
  view.dispatch(tr);
  showMatches(view);
  count(view);
}

// Looks for `query`: the current match is the first one from the current
// match of the query before on (typing on in the field keeps to the same
// place), or from the selection.
export function search(query, view = Find.view) {
  Find.query = query && !query.error ? query : null;
  if (!view) return;
  const from = currentMatch(view)?.from ?? Find.origin ?? view.state.selection.from;
  const match = Find.query ? matchAfter(Find.query, view.state.doc, from, true) : null;
  if (!match) {
    view.dispatch(view.state.tr.setMeta(key, { current: null }));
    showMatches(view);
    count(view);
    return;
  }
  makeCurrent(view, match, view.state.tr.setMeta('addToHistory', false));
}

// Goes to the next match (the previous one with `back`).
export function goToMatch(back = false, view = Find.view) {
  if (!view || !Find.query) return;
  const { doc, selection } = view.state;
  const current = currentMatch(view);
  const match = back
    ? matchBefore(Find.query, doc, current?.from ?? selection.from)
    : matchAfter(Find.query, doc, current?.from ?? selection.from, current === null);
  if (match) makeCurrent(view, match);
}

// Replaces the current match (or, when there is none, goes to the first one)
// and goes to the next.
export function replaceCurrent(template, view = Find.view) {
  if (!view || !Find.query) return;
  const current = currentMatch(view);
  if (!current) {
    goToMatch(false, view);
    return;
  }
  const tr = view.state.tr;
  const end = replaceOne(tr, Find.query, current.from, current.to, template);
  // The next match from the end of the replacement on (the replacement itself
  // may match).
  const next = matchAfter(Find.query, tr.doc, end, true);
  makeCurrent(view, next, tr);
}

// Replaces every match in one step; returns how many.
export function replaceEvery(template, view = Find.view) {
  if (!view || !Find.query) return 0;
  const started = now();
  const tr = view.state.tr;
  const replaced = replaceAll(tr, Find.query, template);
  if (replaced === 0) return 0;
  tr.setMeta(key, { current: null });
  measurePhase('replace-all-steps', started);
  const drawing = now();
  Find.building(() => view.dispatch(tr));
  measurePhase('replace-all-drawn', drawing);
  showMatches(view);
  count(view);
  return replaced;
}

// Stops looking: no highlights; the selection stays where it is.
export function endSearch(view = Find.view) {
  Find.query = null;
  Find.origin = null;
  counting += 1;
  if (view) view.dispatch(view.state.tr.setMeta(key, { decorations: DecorationSet.empty, current: null }));
}
