// What the end-to-end tests read from and do to penrill's window: its title,
// the editor, the modal questions and the toast.
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';

import { xdotool } from './desktop.js';

export const EDITOR = '#editor .ProseMirror';
// A `ready` script for launchPenrill: the editor is there.
export const editorReady = `return !!document.querySelector('${EDITOR}')`;

// Polls `check` until it gives a truthy value, which it returns.
export async function waitUntil(check, what, timeout = 10000) {
  const deadline = Date.now() + timeout;
  while (Date.now() < deadline) {
    const value = await check();
    if (value) return value;
    await sleep(100);
  }
  assert.fail(`timed out waiting until ${what}`);
}

// `app` is what launchPenrill returns, or any { windowId }.
export const windowTitle = (app) => xdotool('getwindowname', app.windowId);

export async function waitForTitle(app, title, timeout = 10000) {
  const deadline = Date.now() + timeout;
  let last;
  while (Date.now() < deadline) {
    last = await windowTitle(app);
    if (last === title) return;
    await sleep(100);
  }
  assert.equal(last, title);
}

// Clicks into the editor and types `text` there.
export async function typeInEditor(session, text) {
  const editor = await session.find(EDITOR);
  await editor.click();
  await editor.type(text);
}

// Types into whatever has the focus, without moving the caret.
export async function typeKeys(session, text) {
  const actions = [];
  for (const key of text) actions.push({ type: 'keyDown', value: key }, { type: 'keyUp', value: key });
  await session.request('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
  await session.request('DELETE', '/actions');
}

export function editorText(session) {
  return session.execute(`return document.querySelector('${EDITOR}').innerText`);
}

// Waits until the editor's text matches `pattern` (a regular expression's source).
export function waitForEditorText(session, pattern, timeout = 10000) {
  return session.waitFor(
    `return new RegExp(arguments[0]).test(document.querySelector('${EDITOR}')?.innerText ?? '')`,
    { timeout, args: [pattern] },
  );
}

// The choices the open modal offers, in order ([] when none is open).
export function modalChoices(session) {
  return session.execute(
    "return [...document.querySelectorAll('.modal-overlay button[data-choice]')].map((b) => b.dataset.choice)",
  );
}

export async function waitForChoices(session, choices) {
  await session.waitFor(
    `return [...document.querySelectorAll('.modal-overlay button[data-choice]')].map((b) => b.dataset.choice).join() === arguments[0]`,
    { args: [choices.join()] },
  );
}

// Waits for the modal's button for `choice` and clicks it. `closes`: the
// choice ends the program, so the click may get no answer.
export async function choose(session, choice, { closes = false, timeout = 10000 } = {}) {
  const selector = `.modal-overlay button[data-choice="${choice}"]`;
  await session.waitFor(`return !!document.querySelector('${selector}')`, { timeout });
  const clicked = (await session.find(selector)).click();
  if (closes) await clicked.catch(() => {});
  else await clicked;
}

// A script giving the toast's text while it shows, and false while it is hidden.
export const visibleToast = "const t = document.getElementById('toast'); return !t.hidden && t.textContent";

// The toast's text, or null while it is hidden.
export function toastText(session) {
  return session.execute("const t = document.getElementById('toast'); return t.hidden ? null : t.textContent");
}

// Waits for the toast to show and gives its text.
export function waitForToast(session, timeout = 10000) {
  return session.waitFor(visibleToast, { timeout });
}

export async function hideToast(session) {
  await session.execute("document.getElementById('toast').hidden = true");
}

// Puts the caret at the end of the paragraph whose text starts with `start`.
export function caretAtEndOf(session, start) {
  return session.execute(
    `const paragraph = [...document.querySelectorAll('${EDITOR} p')].find((p) => p.textContent.startsWith(arguments[0]));
     if (!paragraph) return false;
     paragraph.closest('.ProseMirror').focus();
     const range = document.createRange();
     range.selectNodeContents(paragraph);
     range.collapse(false);
     const selection = window.getSelection();
     selection.removeAllRanges();
     selection.addRange(range);
     return true;`,
    start,
  );
}
