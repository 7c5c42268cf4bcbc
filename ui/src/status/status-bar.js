// The status bar below the editor: the document's words, characters and
// reading time, or the selection's share of them. It can be hidden from the
// main menu; the choice is a setting, and while the bar is hidden nothing is
// counted.

import { addMenuSection } from '../app/main-menu.js';
import { errorText } from '../app/shell.js';
import { showToast } from '../app/toast.js';
import { changeSetting, setting, watchSetting } from '../settings/settings.js';
import { WordCount } from './word-count.js';
import { statusText } from './text-count.js';

export const STATUS_BAR_KEY = 'view.status-bar';

export const StatusBar = { shown: true };

export function showCounts({ document: counts, selection }) {
  const bar = globalThis.document?.getElementById('status-bar');
  if (!bar) return;
  const text = statusText(counts, selection);
  if (bar.textContent !== text) bar.textContent = text;
}

const shownSetting = () => setting(STATUS_BAR_KEY, true) !== false;

// Adds the menu's entry; called before the menu is connected.
export function addStatusBarMenu() {
  addMenuSection({
    label: 'Status bar',
    items: [
      {
        kind: 'check',
        label: 'Word count and reading time',
        checked: shownSetting,
        watch: [STATUS_BAR_KEY],
        run: () => changeSetting(STATUS_BAR_KEY, !shownSetting()).catch((error) => showToast(errorText(error))),
      },
    ],
  });
}

export function connectStatusBar(root) {
  const bar = root.getElementById('status-bar');
  const show = () => {
    const shown = shownSetting();
    if (shown === StatusBar.shown && bar.hidden === !shown) return;
    StatusBar.shown = shown;
    bar.hidden = !shown;
    // Counts kept while hidden would be stale: count once it shows again.
    if (shown) WordCount.recount?.();
  };
  show();
  watchSetting(STATUS_BAR_KEY, show);
}
