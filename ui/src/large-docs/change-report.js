// Change reports without Crepe's listener: that listener serialises the whole
// document when the editor starts and again on every report, although the
// page takes its text from the source map. Here a transaction that changes
// the document only notes the time; the report follows once the task that
// applied it is done (a microtask), once for all of that task's transactions,
// before the page renders the change.

import { listener } from '@milkdown/kit/plugin/listener';
import { Plugin, PluginKey } from '@milkdown/kit/prose/state';
import { $prose } from '@milkdown/kit/utils';

import { now } from './load-marks.js';

// Transactions carrying this meta (set to true) are the page's own loading
// and are never reported as changes.
export const loadingKey = new PluginKey('PENRILL_LOADING');

// Loading and the editor's own bookkeeping (heading ids, list labels) stay
// out of the history and are no change of the user's; neither is what
// plugins append to them (the empty paragraph kept at the end).
function reported(tr) {
  const root = tr.getMeta('appendedTransaction') || tr;
  for (const t of root === tr ? [tr] : [tr, root]) {
    if (t.getMeta(loadingKey) || t.getMeta('addToHistory') === false) return false;
  }
  return true;
}

// Replaces Crepe's listener on `crepe` (before its creation) by a plugin
// that calls `report(start)` after document changes, with `start` the time
// the first of them was applied.
export function reportChangesOf(crepe, report) {
  crepe.editor.remove(listener);
  let start = null;
  let live = true;
  const flush = () => {
    const since = start;
    start = null;
    if (live) report(since);
  };
  const plugin = $prose(
    () =>
      new Plugin({
        key: new PluginKey('PENRILL_CHANGE_REPORT'),
        state: {
          init: () => null,
          apply: (tr) => {
            if (!tr.docChanged || !reported(tr)) return null;
            if (start === null) {
              start = now();
              queueMicrotask(flush);
            }
            return null;
          },
        },
        view: () => ({
          destroy: () => {
            live = false;
          },
        }),
      }),
  );
  crepe.editor.use(plugin);
}
