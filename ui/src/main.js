import './style.css';
import '@milkdown/crepe/theme/common/style.css';
import '@milkdown/crepe/theme/frame.css';

import { currentWindow } from './shell.js';
import { connectExportMenu } from './export-menu.js';

// Runs the page's start-up steps in order; each awaited step has finished
// before the next begins.
async function startPage() {
  const appWindow = currentWindow();
  connectExportMenu(document, () => {});
  return appWindow;
}

startPage();
