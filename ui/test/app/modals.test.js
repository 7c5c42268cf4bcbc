import { describe, test, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { JSDOM } from 'jsdom';

const dom = new JSDOM(readFileSync(new URL('../../index.html', import.meta.url), 'utf8'));
globalThis.window = dom.window;
globalThis.document = dom.window.document;

const { askUnsavedChanges, confirmDelete, promptText } = await import('../../src/app/modals.js');

const PENDING = Symbol('pending');

// What the promise has settled with once pending work has run, or PENDING.
async function settled(promise) {
  const result = await Promise.race([
    promise,
    new Promise((resolve) => setImmediate(() => resolve(PENDING))),
  ]);
  return result;
}

function overlays() {
  return [...document.querySelectorAll('.modal-overlay')];
}

function click(element) {
  element.dispatchEvent(new window.MouseEvent('click', { bubbles: true }));
}

function choose(choice) {
  click(document.querySelector(`.modal-overlay button[data-choice="${choice}"]`));
}

function press(element, key) {
  const event = new window.KeyboardEvent('keydown', { key, bubbles: true, cancelable: true });
  element.dispatchEvent(event);
  return event;
}

afterEach(() => {
  for (const overlay of overlays()) overlay.remove();
});

describe('askUnsavedChanges', () => {
  test('shows the question with Save, Discard and Cancel at the end of body', () => {
    askUnsavedChanges();
    const overlay = document.body.lastElementChild;
    assert.ok(overlay.classList.contains('modal-overlay'));
    const modal = overlay.querySelector(':scope > .modal');
    assert.equal(modal.querySelector(':scope > p').textContent, 'You have unsaved changes.');
    const buttons = [...modal.querySelectorAll(':scope > .modal-buttons > button')];
    assert.deepEqual(
      buttons.map((b) => [b.textContent, b.dataset.choice]),
      [
        ['Save', 'save'],
        ['Discard', 'discard'],
        ['Cancel', 'cancel'],
      ],
    );
  });

  test('does not move the focus', () => {
    const button = document.getElementById('btn-save');
    button.focus();
    askUnsavedChanges();
    assert.equal(document.activeElement, button);
  });

  for (const choice of ['save', 'discard', 'cancel']) {
    test(`reports "${choice}" and removes itself`, async () => {
      const answer = askUnsavedChanges();
      choose(choice);
      assert.equal(await answer, choice);
      assert.equal(overlays().length, 0);
    });
  }

  test('clicks beside the buttons report nothing and leave it open', async () => {
    const answer = askUnsavedChanges();
    const overlay = overlays()[0];
    for (const target of [
      overlay,
      overlay.querySelector('.modal'),
      overlay.querySelector('p'),
      overlay.querySelector('.modal-buttons'),
    ]) {
      click(target);
    }
    assert.equal(await settled(answer), PENDING);
    assert.equal(overlays().length, 1);
    choose('cancel');
    assert.equal(await answer, 'cancel');
  });

  test('modals stack and each reports its own answer', async () => {
    const first = askUnsavedChanges();
    const second = askUnsavedChanges();
    const [firstOverlay, secondOverlay] = overlays();
    click(secondOverlay.querySelector('[data-choice="discard"]'));
    assert.equal(await second, 'discard');
    assert.equal(await settled(first), PENDING);
    click(firstOverlay.querySelector('[data-choice="save"]'));
    assert.equal(await first, 'save');
  });
});

describe('promptText', () => {
  test('shows the message, the input and OK/Cancel; the whole value is selected', () => {
    promptText('New name:', 'notes.md');
    const modal = document.querySelector('.modal-overlay > .modal');
    assert.deepEqual(
      [...modal.children].map((child) => child.tagName + '.' + child.className),
      ['P.', 'INPUT.modal-input', 'DIV.modal-buttons'],
    );
    assert.equal(modal.querySelector('p').textContent, 'New name:');
    const input = modal.querySelector('input');
    assert.equal(input.value, 'notes.md');
    assert.equal(document.activeElement, input);
    assert.equal(input.selectionStart, 0);
    assert.equal(input.selectionEnd, 'notes.md'.length);
    assert.deepEqual(
      [...modal.querySelectorAll('.modal-buttons button')].map((b) => [
        b.textContent,
        b.dataset.choice,
      ]),
      [
        ['OK', 'ok'],
        ['Cancel', 'cancel'],
      ],
    );
  });

  test('message and initial value with markup characters show literally', () => {
    const message = 'Rename <b>"it\'s"</b> & more:';
    const value = `a<b>&c"d'e.md`;
    promptText(message, value);
    const modal = document.querySelector('.modal');
    assert.equal(modal.querySelector('p').textContent, message);
    assert.equal(modal.querySelector('p').children.length, 0);
    assert.equal(modal.querySelectorAll('input').length, 1);
    assert.equal(modal.querySelector('input').value, value);
  });

  const answers = [
    { how: 'OK', typed: 'renamed.md', expected: 'renamed.md' },
    { how: 'OK', typed: '  padded name.md \t', expected: 'padded name.md' },
    { how: 'OK', typed: '   ', expected: null },
    { how: 'OK', typed: '', expected: null },
    { how: 'Enter', typed: ' other.md ', expected: 'other.md' },
    { how: 'Enter', typed: '  ', expected: null },
    { how: 'Cancel', typed: 'ignored.md', expected: null },
    { how: 'Escape', typed: 'ignored.md', expected: null },
  ];
  for (const { how, typed, expected } of answers) {
    test(`${how} with ${JSON.stringify(typed)} reports ${JSON.stringify(expected)}`, async () => {
      const answer = promptText('Name:', 'start.md');
      const input = document.querySelector('.modal-input');
      input.value = typed;
      if (how === 'OK') choose('ok');
      else if (how === 'Cancel') choose('cancel');
      else assert.equal(press(input, how).defaultPrevented, true);
      assert.equal(await answer, expected);
      assert.equal(overlays().length, 0);
    });
  }

  test('other keys and clicks on the input leave it open', async () => {
    const answer = promptText('Name:', 'x');
    const input = document.querySelector('.modal-input');
    assert.equal(press(input, 'a').defaultPrevented, false);
    press(input, 'Tab');
    click(input);
    click(document.querySelector('.modal p'));
    assert.equal(await settled(answer), PENDING);
    press(input, 'Enter');
    assert.equal(await answer, 'x');
  });
});

describe('confirmDelete', () => {
  test('names the entry literally between straight double quotes', () => {
    confirmDelete('a<b>&c "d".md');
    const modal = document.querySelector('.modal');
    const paragraph = modal.querySelector('p');
    assert.equal(paragraph.textContent, 'Delete "a<b>&c "d".md"? It will be moved to Trash.');
    assert.equal(paragraph.children.length, 0);
    assert.deepEqual(
      [...modal.querySelectorAll('.modal-buttons button')].map((b) => [
        b.textContent,
        b.dataset.choice,
      ]),
      [
        ['Delete', 'delete'],
        ['Cancel', 'cancel'],
      ],
    );
  });

  for (const [choice, expected] of [
    ['delete', true],
    ['cancel', false],
  ]) {
    test(`"${choice}" reports ${expected}`, async () => {
      const answer = confirmDelete('old.md');
      choose(choice);
      assert.equal(await answer, expected);
      assert.equal(overlays().length, 0);
    });
  }
});
