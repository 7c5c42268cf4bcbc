// The modal dialogs: the unsaved-changes question, the text prompt and the
// delete confirmation. Each is built when shown and removed when answered.

import { escapeMarkup } from './escape-markup.js';

function buttonsMarkup(buttons) {
  const items = buttons.map(
    ([label, choice]) => `<button data-choice="${choice}">${label}</button>`,
  );
  return `<div class="modal-buttons">${items.join('')}</div>`;
}

// Appends a modal with `content` (markup of already escaped texts) and
// resolves with the data-choice of the button that answers it. `setup` gets
// the overlay and an `answer(choice)` function for answers given by keys.
function showModal(content, buttons, setup) {
  return new Promise((resolve) => {
    const overlay = document.createElement('div');
    overlay.className = 'modal-overlay';
    overlay.innerHTML = `<div class="modal">${content}${buttonsMarkup(buttons)}</div>`;

    const answer = (choice) => {
      overlay.remove();
      resolve(choice);
    };

    // Clicks on the dark area, the text or the input report nothing.
    overlay.addEventListener('click', (event) => {
      const button = event.target.closest('button[data-choice]');
      if (button && overlay.contains(button)) answer(button.dataset.choice);
    });

    document.body.append(overlay);
    setup?.(overlay, answer);
  });
}

// Resolves with "save", "discard" or "cancel". The focus is left where it was.
export function askUnsavedChanges() {
  return showModal('<p>You have unsaved changes.</p>', [
    ['Save', 'save'],
    ['Discard', 'discard'],
    ['Cancel', 'cancel'],
  ]);
}

// Asks `message` (plain text) with buttons given as [label, choice] pairs in
// order; resolves with the choice of the button clicked.
export function askChoice(message, buttons) {
  return showModal(
    `<p>${escapeMarkup(message)}</p>`,
    buttons.map(([label, choice]) => [escapeMarkup(label), escapeMarkup(choice)]),
  );
}

// Resolves with the entered text trimmed, or null for Cancel or a blank
// answer. Enter answers OK and Escape answers Cancel.
export async function promptText(message, initialValue = '') {
  let input;
  const choice = await showModal(
    `<p>${escapeMarkup(message)}</p>` +
      `<input class="modal-input" type="text" value="${escapeMarkup(initialValue)}">`,
    [
      ['OK', 'ok'],
      ['Cancel', 'cancel'],
    ],
    (overlay, answer) => {
      input = overlay.querySelector('.modal-input');
      input.addEventListener('keydown', (event) => {
        if (event.key !== 'Enter' && event.key !== 'Escape') return;
        event.preventDefault();
        answer(event.key === 'Enter' ? 'ok' : 'cancel');
      });
      // Typing replaces the initial value.
      input.focus();
      input.select();
    },
  );
  if (choice !== 'ok') return null;
  const text = input.value.trim();
  return text === '' ? null : text;
}

// Resolves true exactly when the user chose Delete.
export async function confirmDelete(name) {
  const choice = await showModal(
    `<p>Delete "${escapeMarkup(name)}"? It will be moved to Trash.</p>`,
    [
      ['Delete', 'delete'],
      ['Cancel', 'cancel'],
    ],
  );
  return choice === 'delete';
}
