// The sidebar's two views, Files (the tree) and Outline, switched by the tabs
// at its top, the main menu or Ctrl+Shift+O; the choice is a setting, so it
// is kept for the next start.

import { changeSetting, setting, watchSetting } from '../settings/settings.js';
import { addMenuSection } from '../app/main-menu.js';
import { showToast } from '../app/toast.js';
import { errorText } from '../app/shell.js';
import { makeOutlinePanel } from '../outline/outline-panel.js';
import { Outline, goToEntry } from '../outline/follow-outline.js';

export const SIDEBAR_KEY = 'view.sidebar';
const VIEWS = ['files', 'outline'];

// Adds the menu's section; called before the menu is connected.
export function addSidebarMenu() {
  addMenuSection({
    label: 'Sidebar',
    items: [
      ['files', 'Files'],
      ['outline', 'Outline (Ctrl+Shift+O)'],
    ].map(([value, label]) => ({ kind: 'choice', key: SIDEBAR_KEY, fallback: 'files', value, label })),
  });
}

export function connectSidebarView(root) {
  const outline = root.getElementById('outline');
  Outline.panel = makeOutlinePanel(outline, goToEntry);
  const panes = { files: root.getElementById('sidebar'), outline };
  const tabs = { files: root.getElementById('tab-files'), outline: root.getElementById('tab-outline') };
  const show = (value) => {
    const view = VIEWS.includes(value) ? value : 'files';
    for (const name of VIEWS) {
      panes[name].hidden = name !== view;
      tabs[name].setAttribute('aria-selected', String(name === view));
      tabs[name].tabIndex = name === view ? 0 : -1;
    }
    Outline.shown = view === 'outline';
    if (Outline.shown) Outline.showNow();
  };
  show(setting(SIDEBAR_KEY, 'files'));
  watchSetting(SIDEBAR_KEY, show);
  // The view changes at once; the setting keeps it for the next start.
  const choose = (view) => {
    show(view);
    changeSetting(SIDEBAR_KEY, view).catch((error) => {
      show(setting(SIDEBAR_KEY, 'files'));
      showToast(errorText(error));
    });
  };
  for (const name of VIEWS) tabs[name].addEventListener('click', () => choose(name));
  root.addEventListener(
    'keydown',
    (event) => {
      if (!(event.ctrlKey || event.metaKey) || !event.shiftKey || event.altKey || String(event.key).toLowerCase() !== 'o') return;
      event.preventDefault();
      event.stopPropagation();
      choose(setting(SIDEBAR_KEY, 'files') === 'outline' ? 'files' : 'outline');
    },
    true,
  );
}
