// What typing costs beyond the typed character, kept small on long documents.
//
// The browser already scrolls to what it typed itself, so the editor does
// not measure the caret again for that: on a long document that forces a
// layout of the whole editable content after every key.
//
// While the user types in a long document, the top-level blocks far from the
// caret are made non-editable for the moment. After every typed character
// WebKit's editing goes over the whole editable content once more (about
// 30 ms on 4,500 blocks, more than all of the editor's own work), and blocks
// that are not editable are left out of it. They look the same, and the
// editor's document is untouched: only an attribute of their elements
// changes.
//
// Anything but typing (a click, a shortcut, moving or extending the
// selection with the keyboard) makes every block editable again before the
// browser acts on it, so selecting, moving and clicking reach the whole
// document as usual. Typing again lets the far blocks rest anew.

import { Plugin, PluginKey } from '@milkdown/kit/prose/state';
import { $prose } from '@milkdown/kit/utils';

import { afterPaint } from './load-marks.js';

// fewest: how many top-level blocks a document needs before any rests;
// reach: how many blocks on either side of the caret's stay editable.
export const RestingBlocks = { fewest: 1000, reach: 100 };

// Keys that only type: a character, or the editor's own Backspace, Delete
// and Enter. Input methods report their keys as "Process" or "Dead".
const TYPING_KEYS = new Set(['Backspace', 'Delete', 'Enter', 'Process', 'Dead', 'Unidentified']);
const typingKey = (event) =>
  !event.ctrlKey && !event.metaKey && !event.altKey && (event.key?.length === 1 || TYPING_KEYS.has(event.key));
// A modifier pressed on its own changes nothing yet: the key that comes
// with it decides (Shift and a letter type; Control and A selects).
const MODIFIERS = new Set(['Shift', 'Control', 'Alt', 'AltGraph', 'Meta', 'CapsLock', 'NumLock']);

// Installs both on `crepe` (before its creation).
export function lightenTypingOf(crepe) {
  crepe.editor.use(typingPlugin);
}

const typingPlugin = $prose(() => {
  let typing = null;
  return new Plugin({
    key: new PluginKey('PENRILL_TYPING'),
    props: {
      // A change the browser made itself (typed, deleted or composed
      // text): the browser has scrolled to it already.
      handleScrollToSelection: () => typing !== null && typing.browserTyped,
    },
    view: (view) => {
      typing = watchTyping(view);
      return typing;
    },
  });
});

// The editor's typing: blocks rest after a typed character is in, and wake
// before anything else happens.
export function watchTyping(view) {
  const root = view.dom;
  const state = { resting: new Set(), waiting: false, live: true, view };
  const record = { browserTyped: false };
  const wake = () => wakeAll(state);
  const onKey = (event) => {
    if (!typingKey(event) && !MODIFIERS.has(event.key)) wake();
  };
  // The browser's own edit: the editor reads it between "beforeinput" and
  // "input" (or, if something cancels it, not at all).
  const onBeforeInput = () => {
    record.browserTyped = true;
    setTimeout(() => {
      record.browserTyped = false;
    }, 0);
  };
  const onInput = () => {
    record.browserTyped = false;
    if (state.waiting) return;
    // After the character is painted: the first key of a burst pays for
    // nothing more than it did.
    state.waiting = true;
    afterPaint(() => {
      state.waiting = false;
      if (state.live) restFarFrom(state);
    });
  };
  root.addEventListener('keydown', onKey, true);
  root.addEventListener('pointerdown', wake, true);
  root.addEventListener('mousedown', wake, true);
  root.addEventListener('beforeinput', onBeforeInput, true);
  root.addEventListener('input', onInput, true);
  return Object.assign(record, {
    destroy() {
      state.live = false;
      root.removeEventListener('keydown', onKey, true);
      root.removeEventListener('pointerdown', wake, true);
      root.removeEventListener('mousedown', wake, true);
      root.removeEventListener('beforeinput', onBeforeInput, true);
      root.removeEventListener('input', onInput, true);
      wake();
    },
  });
}

// The child of `container` that holds the caret, or null.
function caretChild(view, container) {
  let node;
  try {
    node = view.domAtPos(view.state.selection.head).node;
  } catch {
    return null;
  }
  while (node && node.parentNode !== container) node = node.parentNode;
  return node && node.nodeType === 1 ? node : null;
}

// Lets the blocks further than `reach` from the caret's rest, unless they do
// already and the caret is still well inside the editable ones. In a long
// list (a log or a checklist of thousands of items is one block) the items
// far from the caret's rest as well.
function restFarFrom(state) {
  const { view } = state;
  const root = view.dom;
  if (!root.isConnected) return;
  const caret = caretChild(view, root);
  if (!caret) return;
  const levels = [];
  if (root.childElementCount >= RestingBlocks.fewest) levels.push([root, caret]);
  if (/^(?:UL|OL)$/.test(caret.tagName) && caret.childElementCount >= RestingBlocks.fewest) {
    const item = caretChild(view, caret);
    if (item) levels.push([caret, item]);
  }
  if (levels.length === 0) return;
  if (state.resting.size > 0 && levels.every(([, at]) => wellInside(state, at, RestingBlocks.reach >> 2))) return;
  wakeAll(state);
  for (const [container, at] of levels) restAround(state, container, at);
}

// Lets the children of `container` further than `reach` from `at` rest.
function restAround(state, container, at) {
  const blocks = container.children;
  const index = Array.prototype.indexOf.call(blocks, at);
  const { reach } = RestingBlocks;
  for (let i = 0; i < blocks.length; i += 1) {
    const block = blocks[i];
    if (Math.abs(i - index) <= reach || block.hasAttribute('contenteditable')) continue;
    // The editor leaves changes of this attribute alone; any other would
    // make it read the block again.
    block.setAttribute('contenteditable', 'false');
    state.resting.add(block);
  }
}

// Whether no resting block lies within `margin` blocks of `block`.
function wellInside(state, block, margin) {
  let before = block;
  let after = block;
  for (let i = 0; i < margin; i += 1) {
    before = before?.previousElementSibling;
    after = after?.nextElementSibling;
    if (state.resting.has(before) || state.resting.has(after)) return false;
  }
  return true;
}

// Makes every resting block editable again.
function wakeAll(state) {
  // A block the editor drew anew meanwhile is another element: the one it
  // replaced goes with it.
  for (const block of state.resting) {
    if (block.getAttribute('contenteditable') === 'false') block.removeAttribute('contenteditable');
  }
  state.resting.clear();
}
