// Follows an editor's document and selection with counts for the status bar:
// after a change, once it is painted (so typing never waits for counting),
// with the blocks that did not change taken from what was counted before.

import { Plugin, PluginKey } from '@milkdown/kit/prose/state';
import { $prose } from '@milkdown/kit/utils';

import { afterPaint } from '../large-docs/load-marks.js';
import { documentCounts, rangeCounts } from './block-counts.js';

// The counts of the editor's state: the document's, and the selection's
// when something is selected.
export function countsOf(state) {
  const document = documentCounts(state.doc);
  const { from, to, empty } = state.selection;
  return { document, selection: empty ? null : rangeCounts(state.doc, from, to) };
}

// The editor being followed: `recount` asks for counts at the next frame.
export const WordCount = { recount: null };

// Installs on `crepe` (before its creation) a plugin that calls
// `show(counts)` with countsOf the editor's state when it is first drawn and
// after changes of its document or selection, at most once a frame, while
// `wanted()` says the counts are shown.
export function countWordsOf(crepe, show, wanted = () => true) {
  crepe.editor.use(
    $prose(
      () =>
        new Plugin({
          key: new PluginKey('PENRILL_WORD_COUNT'),
          view: (view) => followCounts(view, show, wanted),
        }),
    ),
  );
}

function followCounts(view, show, wanted) {
  let waiting = false;
  let live = true;
  const refresh = () => {
    waiting = false;
    if (live && wanted()) show(countsOf(view.state));
  };
  const later = () => {
    if (waiting || !wanted()) return;
    waiting = true;
    afterPaint(refresh);
  };
  WordCount.recount = later;
  later();
  return {
    update: (_, previous) => {
      if (previous.doc !== view.state.doc || !previous.selection.eq(view.state.selection)) later();
    },
    destroy: () => {
      live = false;
      if (WordCount.recount === later) WordCount.recount = null;
    },
  };
}
