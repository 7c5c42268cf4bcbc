// A spelling suggestion picked from the context menu reaches the page as an
// input over the misspelled word: "insertReplacementText" in most engines,
// "insertText" right after the context menu in WebKitGTK. Left to the
// browser, the editor would read it back from the changed DOM and join it to
// the typing before it in one undo step; taken here, it is an edit of its
// own: one Ctrl+Z gives the misspelled word back, and the document becomes
// dirty as with typing.

import { $prose } from '@milkdown/kit/utils';
import { Plugin, PluginKey } from '@milkdown/kit/prose/state';
import { closeHistory } from '@milkdown/kit/prose/history';

// The text a replacement input brings, or null.
function replacementText(event) {
  if (typeof event.data === 'string') return event.data;
  const text = event.dataTransfer?.getData('text/plain');
  return typeof text === 'string' ? text : null;
}

// The document range `event` replaces: its target range, else the selection
// (the browser selects the word before it replaces it).
function replacedRange(view, event) {
  const [target] = event.getTargetRanges?.() ?? [];
  if (target) {
    try {
      return {
        from: view.posAtDOM(target.startContainer, target.startOffset),
        to: view.posAtDOM(target.endContainer, target.endOffset),
      };
    } catch {
      // Outside the editor's content: the selection tells instead.
    }
  }
  const { from, to } = view.state.selection;
  return { from, to };
}

// The views whose context menu is open: from the right click to the next
// key or button press.
const menuOpen = new WeakSet();

function isSuggestion(view, event) {
  if (event.inputType === 'insertReplacementText') return true;
  return event.inputType === 'insertText' && menuOpen.has(view);
}

// Applies a suggestion's input as one undo step; false when `event` is not one.
export function replaceSuggestion(view, event) {
  if (!isSuggestion(view, event)) return false;
  const text = replacementText(event);
  if (text === null) return false;
  const { from, to } = replacedRange(view, event);
  // A suggestion replaces a word; an insertion at the caret is typing.
  if (from >= to) return false;
  menuOpen.delete(view);
  event.preventDefault();
  view.dispatch(closeHistory(view.state.tr.insertText(text, from, to)).scrollIntoView());
  // Typing right after starts a step of its own too.
  view.dispatch(closeHistory(view.state.tr));
  return true;
}

export const suggestionReplacement = $prose(
  () =>
    new Plugin({
      key: new PluginKey('penrill-suggestion-replacement'),
      props: {
        handleDOMEvents: {
          beforeinput: replaceSuggestion,
          contextmenu: (view) => {
            menuOpen.add(view);
            return false;
          },
          keydown: (view) => {
            menuOpen.delete(view);
            return false;
          },
          mousedown: (view) => {
            menuOpen.delete(view);
            return false;
          },
        },
      },
    }),
);
