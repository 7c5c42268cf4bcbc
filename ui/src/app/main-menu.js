// The main menu behind the toolbar's menu button. Its sections are data:
// another part of the page adds its own with addMenuSection before the menu
// is connected.

import { changeSetting, setting, watchSetting } from '../settings/settings.js';
import { currentZoom, setZoom, stepZoom, ZOOM_KEY, zoomPercent } from '../settings/zoom.js';
import { showToast } from './toast.js';
import { errorText } from './shell.js';

// A section is { label, items: [item] }; an item is
// - { kind: 'choice', key, fallback, value, label }: one of a setting's
//   values, shown checked while the setting has it;
// - { kind: 'action', label, ariaLabel?, title?, run, text?(): string,
//   watch?: key, closesMenu? }: a button; `text` and `watch` let it show a
//   value that changes; `closesMenu` closes the menu before it runs;
// - { kind: 'check', label, checked(): boolean, run, watch: [key] }: an
//   entry that is on or off, shown again when a watched setting changes;
// - { kind: 'note', label }: a line of text that does nothing.
// Items with the same `row` are laid out side by side.
export const menuSections = [
  {
    label: 'Appearance',
    items: [
      ['system', 'Follow the system'],
      ['light', 'Light'],
      ['dark', 'Dark'],
    ].map(([value, label]) => ({
      kind: 'choice',
      key: 'appearance.color-scheme',
      fallback: 'system',
      value,
      label,
    })),
  },
  {
    label: 'Zoom',
    items: [
      { kind: 'action', row: 'zoom', label: '−', ariaLabel: 'Zoom out', run: () => stepZoom(-1) },
      {
        kind: 'action',
        row: 'zoom',
        ariaLabel: 'Reset zoom',
        text: () => zoomPercent(currentZoom()),
        watch: ZOOM_KEY,
        run: () => setZoom(1),
      },
      { kind: 'action', row: 'zoom', label: '+', ariaLabel: 'Zoom in', run: () => stepZoom(1) },
    ],
  },
];

// The connected menu: each section's group, so that a section whose entries
// change is laid out again on its own.
const MenuView = { doc: null, groups: new Map(), close: null };

export function addMenuSection(section) {
  menuSections.push(section);
}

// Gives `section` new entries, shown at once when the menu is connected.
export function setMenuSectionItems(section, items) {
  section.items = items;
  const group = MenuView.groups.get(section);
  if (group) fillGroup(MenuView.doc, group, section);
}

function makeItem(doc, item) {
  const button = doc.createElement('button');
  button.type = 'button';
  if (item.ariaLabel) button.setAttribute('aria-label', item.ariaLabel);
  if (item.kind === 'choice') {
    button.setAttribute('role', 'menuitemradio');
    button.textContent = item.label;
    const show = (value) => button.setAttribute('aria-checked', String(value === item.value));
    show(setting(item.key, item.fallback));
    watchSetting(item.key, show);
    button.addEventListener('click', () => {
      changeSetting(item.key, item.value).catch((error) => showToast(errorText(error)));
    });
  } else if (item.kind === 'check') {
    button.setAttribute('role', 'menuitemcheckbox');
    button.textContent = item.label;
    const show = () => button.setAttribute('aria-checked', String(Boolean(item.checked())));
    show();
    for (const key of item.watch ?? []) watchSetting(key, show);
    button.addEventListener('click', () => Promise.resolve(item.run()).then(show));
  } else if (item.kind === 'note') {
    button.setAttribute('role', 'menuitem');
    button.setAttribute('aria-disabled', 'true');
    button.className = 'menu-note';
    button.textContent = item.label;
  } else {
    button.setAttribute('role', 'menuitem');
    const show = () => {
      button.textContent = item.text ? item.text() : item.label;
    };
    show();
    if (item.watch) watchSetting(item.watch, show);
    if (item.title) button.title = item.title;
    button.addEventListener('click', () => {
      if (item.closesMenu) MenuView.close?.(false);
      item.run();
    });
  }
  return button;
}

function fillGroup(doc, group, section) {
  const heading = doc.createElement('div');
  heading.className = 'menu-heading';
  heading.setAttribute('aria-hidden', 'true');
  heading.textContent = section.label;
  group.replaceChildren(heading);
  let row = null;
  for (const item of section.items) {
    const button = makeItem(doc, item);
    if (!item.row) {
      group.append(button);
      row = null;
      continue;
    }
    if (!row || row.dataset.row !== item.row) {
      row = doc.createElement('div');
      row.className = 'menu-row';
      row.dataset.row = item.row;
      group.append(row);
    }
    row.append(button);
  }
}

function buildMenu(doc, menu) {
  menu.replaceChildren();
  MenuView.doc = doc;
  MenuView.groups.clear();
  for (const section of menuSections) {
    const group = doc.createElement('div');
    group.className = 'menu-section';
    group.setAttribute('role', 'group');
    group.setAttribute('aria-label', section.label);
    fillGroup(doc, group, section);
    MenuView.groups.set(section, group);
    menu.append(group);
  }
}

// Connects the menu button, F10, and the keys inside the open menu: the
// arrows move between entries, Enter takes one, Escape closes the menu and
// gives the focus back to the button.
export function connectMainMenu(root) {
  const button = root.getElementById('btn-menu');
  const menu = root.getElementById('main-menu');
  buildMenu(root, menu);
  const entries = () => [...menu.querySelectorAll('button')];

  const open = () => {
    menu.hidden = false;
    button.setAttribute('aria-expanded', 'true');
    const checked = menu.querySelector('[aria-checked="true"]');
    (checked ?? entries()[0])?.focus();
  };
  const close = (refocus) => {
    if (menu.hidden) return;
    menu.hidden = true;
    button.setAttribute('aria-expanded', 'false');
    if (refocus) button.focus();
  };
  const toggle = () => (menu.hidden ? open() : close(true));
  MenuView.close = close;

  button.addEventListener('click', toggle);
  root.addEventListener('keydown', (event) => {
    if (event.key === 'F10' && !event.ctrlKey && !event.altKey && !event.metaKey && !event.shiftKey) {
      event.preventDefault();
      toggle();
    }
  });
  root.addEventListener('click', (event) => {
    if (!menu.contains(event.target) && !button.contains(event.target)) close(false);
  });
  menu.addEventListener('keydown', (event) => {
    const list = entries();
    const at = list.indexOf(root.activeElement);
    const moves = { ArrowDown: 1, ArrowRight: 1, ArrowUp: -1, ArrowLeft: -1 };
    if (event.key in moves) {
      event.preventDefault();
      list[(at + moves[event.key] + list.length) % list.length].focus();
    } else if (event.key === 'Home' || event.key === 'End') {
      event.preventDefault();
      list[event.key === 'Home' ? 0 : list.length - 1].focus();
    } else if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      close(true);
    } else if (event.key === 'Tab') {
      close(false);
    }
  });
}
