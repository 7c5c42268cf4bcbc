// The page's start-up. The start-up file is asked for and read first, so that
// the one editor made is made with its text (an empty one when there is none
// or it cannot be read): making an editor is the largest part of the start,
// and an empty editor made only to be replaced would double it.

import { currentWindow, errorText, listen } from './shell.js';
import { connectExportMenu } from '../export/export-menu.js';
import { notify, setDirty, setPath, subscribe, titleListener } from '../document/document-state.js';
import { holdsUnsavedText, initEditor, readingRest } from '../editor/editor-host.js';
import { connectFindBar } from '../find/find-bar.js';
import { makeImagesLazy, setSaveDocument, withImagesOf } from '../editor/editor-images.js';
import { connectLinkOpener } from '../editor/link-opener.js';
import { connectTreeWatch, initTree, treeFolderListener } from '../sidebar/file-tree.js';
import { connectDiskWatch } from '../document/disk-watch.js';
import { connectRecovery, noteEdit, offerRecovered } from '../document/recovery.js';
import { readStartupDocument } from '../document/startup-document.js';
import { addRecentMenu, noteRecent } from '../document/recent-files.js';
import { showRecentStart } from '../document/recent-start.js';
import { showToast } from './toast.js';
import { connectMainMenu } from './main-menu.js';
import { addSidebarMenu, connectSidebarView } from '../sidebar/sidebar-view.js';
import { addStatusBarMenu, connectStatusBar } from '../status/status-bar.js';
import { loadSettings } from '../settings/settings.js';
import { connectZoom } from '../settings/zoom.js';
import { addSpellingMenu } from '../spelling/spelling-menu.js';
import { leaveAddressesUnchecked } from '../spelling/unchecked-text.js';
import {
  connectCloseGuard,
  connectShortcuts,
  connectToolbar,
  openDocument,
  saveDocument,
} from '../document/document-actions.js';

// The exports, and the HTML renderer they bring, are loaded when first used
// rather than evaluated before the first screen.
function runExport(format) {
  return import('../export/exports.js').then((exports) => exports.runExport(format));
}

// Runs the page's start-up steps; resolves once every one has finished.
// `startup`: the start-up document's read, when already asked for;
// `removeFirstScreen`: takes away its static first screen, when one is drawn.
export async function startPage(startup = readStartupDocument(), removeFirstScreen = null) {
  const appWindow = currentWindow();
  const settingsLoaded = loadSettings().catch(() => {});
  const spellingMenu = addSpellingMenu();
  // The close guard is in place before any editor exists; until the first
  // document is shown there is nothing unsaved and a close goes ahead.
  const guarding = connectCloseGuard(appWindow);
  makeImagesLazy();
  setSaveDocument(saveDocument);
  initTree(openDocument);
  // Everything that follows the document does so before the first document
  // is set; the title listener comes first so that the title is set before
  // the tree follows.
  subscribe(titleListener(appWindow));
  subscribe(treeFolderListener());
  const watching = connectDiskWatch();
  const treeWatching = connectTreeWatch();
  connectRecovery();
  await showFirstDocument(await startup, removeFirstScreen);
  connectToolbar(document);
  connectExportMenu(document, runExport);
  await settingsLoaded;
  await spellingMenu;
  addSidebarMenu();
  addStatusBarMenu();
  await addRecentMenu(openDocument);
  showRecentStart(document);
  connectMainMenu(document);
  connectSidebarView(document);
  connectStatusBar(document);
  connectZoom(document);
  connectShortcuts(document);
  connectFindBar(document, document.getElementById('main'), {
    loading: readingRest,
    button: document.getElementById('btn-find'),
  });
  connectLinkOpener(document.getElementById('editor'), openDocument);
  leaveAddressesUnchecked(document);
  await watching;
  await treeWatching;
  await guarding;
  // Paths from later launches; each open runs on its own, not awaited.
  await listen('open-path', (path) => {
    openDocument(path);
  });
  // Texts kept by a session that ended unexpectedly, after the start-up file.
  await offerRecovered();
  return appWindow;
}

// Makes the first editor: with the start-up file's text when it was read,
// otherwise (or when the editor could not take that text) empty, with the
// reason shown.
async function showFirstDocument(startup, removeFirstScreen) {
  const host = document.getElementById('editor');
  const onDirty = (dirty) => {
    setDirty(dirty);
    if (dirty) noteEdit();
  };
  if (startup && startup.error === undefined) {
    try {
      await withImagesOf(startup.path, () => initEditor(host, onDirty, startup.text));
      setPath(startup.path);
      noteRecent(startup.path);
      // What was typed while a long text was still being read is unsaved.
      if (holdsUnsavedText()) setDirty(true);
      return;
    } catch (error) {
      showToast(errorText(error));
    } finally {
      removeFirstScreen?.();
    }
  }
  await initEditor(host, onDirty);
  // The title named the file the editor could not take.
  if (removeFirstScreen) notify();
  if (startup?.error !== undefined) showToast(startup.error);
}
