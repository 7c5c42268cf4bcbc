// An empty start (no file) shows the recent files as links where the empty
// document is, until the user types or a document is opened.

import { DocumentState, subscribe } from './document-state.js';
import { openRecent, recentList, watchRecent } from './recent-files.js';

const StartList = { nav: null };

function startIsEmpty() {
  return DocumentState.currentPath === null && !DocumentState.dirty;
}

function fill(doc, nav, entries) {
  const heading = doc.createElement('h2');
  heading.textContent = 'Recent files';
  const list = doc.createElement('ul');
  for (const { path, label } of entries) {
    // A button shown as a link: the editor's link handling, which governs
    // every address in its area, stays away from it.
    const link = doc.createElement('button');
    link.type = 'button';
    link.className = 'recent-link';
    link.title = path;
    link.textContent = label;
    link.addEventListener('click', () => openRecent(path));
    const item = doc.createElement('li');
    item.append(link);
    list.append(item);
  }
  nav.replaceChildren(heading, list);
  nav.hidden = entries.length === 0;
}

function dismiss() {
  StartList.nav?.remove();
  StartList.nav = null;
}

// Called once the first document is shown; does nothing when it is a file or
// holds text. The list follows the recent files until it goes, and once gone
// it stays gone.
export function showRecentStart(root) {
  if (!startIsEmpty()) return;
  const nav = root.createElement('nav');
  nav.id = 'recent-start';
  nav.setAttribute('aria-label', 'Recent files');
  StartList.nav = nav;
  fill(root, nav, recentList());
  root.getElementById('editor').prepend(nav);
  watchRecent((entries) => {
    if (StartList.nav === nav) fill(root, nav, entries);
  });
  subscribe(() => {
    if (!startIsEmpty()) dismiss();
  });
}
