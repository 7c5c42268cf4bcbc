// The save dialog every export starts with.
import { dialogs } from '../app/shell.js';

// Resolves with the chosen path, or null when the dialog was cancelled. A
// dialog that fails counts as cancelled: there is nothing to export to.
export async function chooseExportPath(filter) {
  try {
    const path = await dialogs.save({ filters: [filter] });
    return typeof path === 'string' && path !== '' ? path : null;
  } catch {
    return null;
  }
}
