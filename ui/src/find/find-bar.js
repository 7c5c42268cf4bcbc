// The find bar: a field that searches as the user types, the count ("3 of
// 17", "No results"), previous and next, the options (match case, whole
// word, regular expression) and, opened for replacing, the replace row.
// Ctrl+F opens it (or focuses its field), Ctrl+H opens it with the replace
// row, Enter and F3 go to the next match, with Shift to the previous one,
// and Escape closes it with the current match selected in the editor.

import { TextSelection } from '@milkdown/kit/prose/state';

import { compileQuery } from './find-query.js';
import { Find, caretOf, currentMatch, endSearch, goToMatch, replaceCurrent, replaceEvery, search } from './find-highlights.js';

const MARKUP = `
  <div class="find-row">
    <input type="text" class="find-field" aria-label="Find" placeholder="Find"
      title="Matches never cross a block boundary (a paragraph, heading, list item or code block)">
    <span class="find-count" aria-live="polite"></span>
    <button type="button" class="find-previous" title="Previous match (Shift+Enter)" aria-label="Previous match">↑</button>
    <button type="button" class="find-next" title="Next match (Enter)" aria-label="Next match">↓</button>
    <label title="Match case"><input type="checkbox" class="find-case"> Aa</label>
    <label title="Whole word"><input type="checkbox" class="find-word"> Word</label>
    <label title="Regular expression"><input type="checkbox" class="find-regex"> .*</label>
    <button type="button" class="find-close" title="Close (Escape)" aria-label="Close">×</button>
  </div>
  <div class="find-row find-replace-row" hidden>
    <input type="text" class="replace-field" aria-label="Replace with" placeholder="Replace with">
    <button type="button" class="replace-one">Replace</button>
    <button type="button" class="replace-all">Replace all</button>
  </div>`;

// The count as the bar shows it.
export function countText({ count, index, done }, error = null) {
  if (error) return error;
  if (count === 0) return done ? 'No results' : '';
  const sofar = done ? '' : ' so far';
  return index > 0 ? `${index} of ${count}${sofar}` : `${count} found${sofar}`;
}

// Builds the bar before `before` (in its parent) and wires it to the editor
// (find-highlights.js), to the toolbar's Find button and to the keys in
// `root`. `loading()` tells whether the document is still being read.
export function connectFindBar(root, before, { loading = () => false, button = null } = {}) {
  const bar = before.ownerDocument.createElement('div');
  bar.id = 'find-bar';
  bar.setAttribute('role', 'search');
  bar.hidden = true;
  bar.innerHTML = MARKUP;
  before.parentElement.insertBefore(bar, before);
  const field = bar.querySelector('.find-field');
  const replacement = bar.querySelector('.replace-field');
  const shown = bar.querySelector('.find-count');
  const options = {
    caseSensitive: bar.querySelector('.find-case'),
    wholeWord: bar.querySelector('.find-word'),
    regex: bar.querySelector('.find-regex'),
  };
  let error = null;
  let last = { count: 0, index: 0, done: true };
  // "Replaced 412" stays until the user searches or moves on.
  let replaced = null;
  const showCount = (counted = last) => {
    last = counted;
    const done = counted.done && !loading();
    if (replaced !== null) shown.textContent = `Replaced ${replaced}`;
    else shown.textContent = Find.query || error ? countText({ ...counted, done }, error) : '';
  };
  const go = (back) => {
    replaced = null;
    goToMatch(back);
  };
  Find.onCount = showCount;

  const run = () => {
    replaced = null;
    const query = compileQuery({
      text: field.value,
      caseSensitive: options.caseSensitive.checked,
      wholeWord: options.wholeWord.checked,
      regex: options.regex.checked,
    });
    error = query?.error ?? null;
    bar.classList.toggle('find-invalid', error !== null);
    search(query);
    if (!query || error) showCount({ count: 0, index: 0, done: true });
  };

  const open = (withReplace) => {
    const view = Find.view;
    const wasHidden = bar.hidden;
    bar.hidden = false;
    bar.querySelector('.find-replace-row').hidden = !withReplace && (wasHidden || bar.querySelector('.find-replace-row').hidden);
    // A selection of one line is what to look for.
    if (view) {
      if (wasHidden) Find.origin = caretOf(view);
      const { from, to, empty } = view.state.selection;
      const selected = empty ? '' : view.state.doc.textBetween(from, to, '\n');
      if (selected && !selected.includes('\n')) field.value = selected;
    }
    (withReplace && field.value !== '' ? replacement : field).focus();
    field.select?.();
    if (wasHidden || Find.query === null) run();
  };

  const close = () => {
    bar.hidden = true;
    replaced = null;
    const view = Find.view;
    const match = currentMatch(view);
    endSearch(view);
    shown.textContent = '';
    if (view) {
      if (match) view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, match.from, match.to)));
      view.focus();
    }
  };

  field.addEventListener('input', run);
  for (const box of Object.values(options)) box.addEventListener('change', run);
  const replaceOne = () => {
    replaced = null;
    replaceCurrent(replacement.value);
  };
  bar.querySelector('.find-next').addEventListener('click', () => go(false));
  bar.querySelector('.find-previous').addEventListener('click', () => go(true));
  bar.querySelector('.find-close').addEventListener('click', close);
  bar.querySelector('.replace-one').addEventListener('click', replaceOne);
  bar.querySelector('.replace-all').addEventListener('click', () => {
    replaced = replaceEvery(replacement.value);
    showCount();
  });
  // While a modal question is open (the focus stays where it was), the keys
  // are the question's.
  const questionOpen = () => before.ownerDocument.querySelector('.modal-overlay') !== null;
  bar.addEventListener('keydown', (event) => {
    if (questionOpen()) return;
    if (event.key === 'Escape') {
      event.preventDefault();
      close();
    } else if (event.key === 'Enter' && event.target === field) {
      event.preventDefault();
      go(event.shiftKey);
    } else if (event.key === 'Enter' && event.target === replacement) {
      event.preventDefault();
      replaceOne();
    }
  });
  button?.addEventListener('click', () => open(false));
  root.addEventListener(
    'keydown',
    (event) => {
      if (questionOpen() || event.defaultPrevented) return;
      const command = (event.ctrlKey || event.metaKey) && !event.altKey;
      const letter = String(event.key).toLowerCase();
      if (command && !event.shiftKey && (letter === 'f' || letter === 'h')) {
        event.preventDefault();
        open(letter === 'h');
      } else if (event.key === 'F3' && !command && !event.altKey) {
        event.preventDefault();
        if (bar.hidden) open(false);
        else go(event.shiftKey);
      }
    },
    true,
  );
  return { bar, open, close, field, replacement };
}
