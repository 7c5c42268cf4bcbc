// Recovery copies: while the document has unsaved changes its text is kept
// by the backend a short while after each pause in typing, dropped once the
// document is saved, its changes discarded or the window closed, and the
// copies left by a session that ended unexpectedly are offered at start.

import { errorText, operation } from '../app/shell.js';
import { DocumentState, documentName, restoreDocument, subscribe } from './document-state.js';
import { EditorHost, loadMarkdown } from '../editor/editor-host.js';
import { beforeClose, confirmUnsaved } from './document-actions.js';
import { followPath } from './disk-watch.js';
import { askChoice } from '../app/modals.js';
import { showToast } from '../app/toast.js';

export const WRITE_DELAY_MS = 2000;

export const Recovery = {
  // Benchmarks switch the copies off to measure what they cost.
  enabled: true,
  timer: null,
  // Whether a copy of this document was asked for and not yet removed.
  kept: false,
  closing: false,
  // Backend calls run one after another, so a removal never overtakes a write.
  queue: Promise.resolve(),
  failing: false,
};

export const messages = {
  offer: (name) =>
    `Unsaved changes to ${name} were kept when penrill last ended unexpectedly.`,
};

function enqueue(op, args = {}) {
  const call = Recovery.queue.then(() => operation(op, args));
  Recovery.queue = call.then(
    () => {
      Recovery.failing = false;
    },
    (error) => {
      // One message for a run of failures, not one per pause in typing.
      if (!Recovery.failing) showToast(errorText(error));
      Recovery.failing = true;
    },
  );
  return Recovery.queue;
}

function cancelTimer() {
  clearTimeout(Recovery.timer);
  Recovery.timer = null;
}

function schedule() {
  cancelTimer();
  Recovery.timer = setTimeout(writeCopy, WRITE_DELAY_MS);
}

// The text is the editor's last reported Markdown: it is at hand without
// serialising the document again, and each report restarts the timer.
function writeCopy() {
  Recovery.timer = null;
  if (!Recovery.enabled || Recovery.closing || !DocumentState.dirty) return;
  Recovery.kept = true;
  enqueue('recovery.write', { path: DocumentState.currentPath ?? '', text: EditorHost.lastMarkdown });
}

function removeCopy() {
  cancelTimer();
  if (!Recovery.kept) return Recovery.queue;
  Recovery.kept = false;
  return enqueue('recovery.remove');
}

// Called for every change the editor reports.
export function noteEdit() {
  if (DocumentState.dirty && !Recovery.closing) schedule();
}

function followDocument(state) {
  if (!state.dirty) {
    removeCopy();
  } else if (Recovery.timer === null && !Recovery.closing) {
    // Marked changed without an edit (its file disappeared, a text was
    // restored): keep a copy all the same.
    schedule();
  }
}

// The window is about to close with the user's leave: nothing is to be kept.
export async function dropBeforeClose() {
  Recovery.closing = true;
  await removeCopy();
}

export function connectRecovery() {
  subscribe(followDocument);
  beforeClose(dropBeforeClose);
  if (globalThis.window) globalThis.window.__penrillRecovery = Recovery;
}

async function offer({ id, path, text, baseline }) {
  const choice = await askChoice(messages.offer(documentName(path)), [
    ['Restore', 'restore'],
    ['Discard', 'discard'],
  ]);
  try {
    if (choice === 'discard') {
      await operation('recovery.discard', { id });
      return;
    }
    // Declined: the copy stays and is offered again at the next start.
    if (!(await confirmUnsaved())) return;
    await loadMarkdown(text);
    await followPath(path ?? null, baseline);
    restoreDocument(path ?? null);
    Recovery.kept = true;
    await enqueue('recovery.restore', { id });
  } catch (error) {
    showToast(errorText(error));
  }
}

// Offers, one by one, the copies that sessions which ended unexpectedly left.
export async function offerRecovered() {
  let leftovers;
  try {
    leftovers = await operation('recovery.leftovers');
  } catch (error) {
    showToast(errorText(error));
    return;
  }
  for (const leftover of Array.isArray(leftovers) ? leftovers : []) await offer(leftover);
}
