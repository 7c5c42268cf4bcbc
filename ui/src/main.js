import './style.css';
import '@milkdown/crepe/theme/common/style.css';
import '@milkdown/crepe/theme/frame.css';

import { currentWindow, invoke, listen } from './shell.js';
import { connectExportMenu } from './export-menu.js';
import { runExport } from './exports.js';
import { setDirty, subscribe, titleListener } from './document-state.js';
import { initEditor } from './editor-host.js';
import { makeImagesLazy, setSaveDocument } from './editor-images.js';
import { connectLinkOpener } from './link-opener.js';
import { initTree, treeFolderListener } from './file-tree.js';
import { connectDiskWatch } from './disk-watch.js';
import { connectRecovery, noteEdit, offerRecovered } from './recovery.js';
import {
  connectCloseGuard,
  connectShortcuts,
  connectToolbar,
  openDocument,
  saveDocument,
} from './document-actions.js';

// Runs the page's start-up steps in order; each awaited step has finished
// before the next begins. Every connection is in place before the start-up
// file is asked for, so that it opens with the title and the tree following it.
async function startPage() {
  const appWindow = currentWindow();
  makeImagesLazy();
  setSaveDocument(saveDocument);
  await initEditor(document.getElementById('editor'), (dirty) => {
    setDirty(dirty);
    if (dirty) noteEdit();
  });
  initTree(openDocument);
  // The title listener comes first so that the title is set before the tree follows.
  subscribe(titleListener(appWindow));
  subscribe(treeFolderListener());
  // The file watch and the recovery copies follow the document from here on.
  await connectDiskWatch();
  connectRecovery();
  connectToolbar(document);
  connectExportMenu(document, runExport);
  connectShortcuts(document);
  connectLinkOpener(document.getElementById('editor'), openDocument);
  await connectCloseGuard(appWindow);
  // Paths from later launches; each open runs on its own, not awaited.
  await listen('open-path', (path) => {
    openDocument(path);
  });
  let startupFile = null;
  try {
    startupFile = await invoke('get_startup_file');
  } catch {
    // Without a start-up file the page stays on the empty document.
  }
  if (typeof startupFile === 'string' && startupFile !== '') await openDocument(startupFile);
  // Texts kept by a session that ended unexpectedly, after the start-up file.
  await offerRecovered();
  return appWindow;
}

startPage();
