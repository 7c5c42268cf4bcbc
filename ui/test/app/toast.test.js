import { test, beforeEach, afterEach, mock } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { JSDOM } from 'jsdom';

const dom = new JSDOM(readFileSync(new URL('../../index.html', import.meta.url), 'utf8'));
globalThis.window = dom.window;
globalThis.document = dom.window.document;

const { showToast } = await import('../../src/app/toast.js');
const toast = document.getElementById('toast');

beforeEach(() => mock.timers.enable({ apis: ['setTimeout'] }));
afterEach(() => mock.timers.reset());

test('a message shows as plain text and hides 4 seconds later', () => {
  assert.equal(toast.hidden, true);
  showToast('Could not read <b>a & b</b>.md');
  assert.equal(toast.hidden, false);
  assert.equal(toast.textContent, 'Could not read <b>a & b</b>.md');
  assert.equal(toast.children.length, 0);
  mock.timers.tick(3999);
  assert.equal(toast.hidden, false);
  mock.timers.tick(1);
  assert.equal(toast.hidden, true);
});

test('a second message replaces the first and restarts the 4 seconds', () => {
  showToast('first');
  mock.timers.tick(3000);
  showToast('second');
  assert.equal(toast.textContent, 'second');
  mock.timers.tick(1000);
  assert.equal(toast.hidden, false, 'the first timer must not hide the second message');
  mock.timers.tick(2999);
  assert.equal(toast.hidden, false);
  mock.timers.tick(1);
  assert.equal(toast.hidden, true);
});

test('a message after the line has hidden shows again for 4 seconds', () => {
  showToast('one');
  mock.timers.tick(4000);
  assert.equal(toast.hidden, true);
  showToast('two');
  assert.equal(toast.hidden, false);
  assert.equal(toast.textContent, 'two');
  mock.timers.tick(4000);
  assert.equal(toast.hidden, true);
});
