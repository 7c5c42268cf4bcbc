// Keeps the outline panel in step with an editor: its entries after each
// change of the document (as pieces of a long one arrive too), the heading
// holding the caret after each move, at most once a frame and only while the
// panel is shown. A chosen entry puts the caret at its heading and scrolls
// the heading to the top.

import { Plugin, PluginKey, TextSelection } from '@milkdown/kit/prose/state';
import { $prose } from '@milkdown/kit/utils';

import { afterPaint, measurePhase, now } from '../large-docs/load-marks.js';
import { blockPosition, currentEntry, headingEntries } from './heading-entries.js';

// The panel and whether it is shown, and the editor view it follows.
// `refresh` draws at the next frame; `showNow` draws at once, for a panel
// the user has just opened.
export const Outline = { panel: null, shown: false, view: null, refresh: () => {}, showNow: () => {} };

// Installs on `crepe` (before its creation) the plugin that follows it.
export function followOutlineOf(crepe) {
  crepe.editor.use(
    $prose(
      () =>
        new Plugin({
          key: new PluginKey('PENRILL_OUTLINE'),
          view: (view) => follow(view),
        }),
    ),
  );
}

function follow(view) {
  let waiting = false;
  let entries = null;
  let entriesOf = null;
  const refresh = () => {
    waiting = false;
    if (Outline.view !== view || !Outline.shown || !Outline.panel) return;
    const { doc, selection } = view.state;
    const started = now();
    const first = entriesOf === null;
    if (entriesOf !== doc) {
      entries = headingEntries(doc);
      entriesOf = doc;
    }
    Outline.panel.show(entries, currentEntry(entries, selection.$head.index(0)));
    // How long the editor's first outline took, for profiles of long loads.
    if (first) measurePhase('outline', started);
  };
  const later = () => {
    if (waiting) return;
    waiting = true;
    afterPaint(refresh);
  };
  Outline.view = view;
  Outline.refresh = later;
  Outline.showNow = refresh;
  later();
  return {
    update: (_, previous) => {
      if (previous.doc !== view.state.doc || !previous.selection.eq(view.state.selection)) later();
    },
    destroy: () => {
      if (Outline.view === view) {
        Outline.view = null;
        Outline.refresh = () => {};
        Outline.showNow = () => {};
      }
    },
  };
}

// Moves the caret into the heading of `entry` and scrolls it to the top.
export function goToEntry(entry) {
  const view = Outline.view;
  if (!view) return;
  const { doc } = view.state;
  if (entry.index >= doc.childCount) return;
  const pos = blockPosition(doc, entry.index);
  view.dispatch(view.state.tr.setSelection(TextSelection.create(doc, pos + 1)));
  view.focus();
  view.nodeDOM(pos)?.scrollIntoView?.({ block: 'start' });
}
