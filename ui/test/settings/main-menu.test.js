import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { JSDOM } from 'jsdom';

import { standInWebkit } from '../helpers/native-shell.js';

const dom = new JSDOM(readFileSync(new URL('../../index.html', import.meta.url), 'utf8'));
globalThis.window = dom.window;
globalThis.document = dom.window.document;

// A backend holding settings as the store does: set answers null and sends
// "settings-changed", a bad value is refused with one line.
const stored = { 'appearance.color-scheme': 'system', 'view.zoom': 1 };
const sets = [];
window.webkit = standInWebkit({
  penrill_shell({ op, args }) {
    if (op === 'settings.get') return { ...stored };
    if (op === 'settings.set') {
      sets.push(args);
      if (args.key === 'view.zoom' && (args.value < 0.5 || args.value > 3)) throw 'out of range';
      stored[args.key] = args.value;
      setImmediate(() => window.__penrillShell.dispatch('settings-changed', args));
      return null;
    }
    return null;
  },
});

const { loadSettings } = await import('../../src/settings/settings.js');
const { connectMainMenu } = await import('../../src/app/main-menu.js');
const { nextZoom, zoomKeyAction, connectZoom } = await import('../../src/settings/zoom.js');

const flush = () => new Promise((resolve) => setTimeout(resolve, 5));
function key(target, name, extra = {}) {
  target.dispatchEvent(new window.KeyboardEvent('keydown', { key: name, bubbles: true, ...extra }));
}

await loadSettings();
connectMainMenu(document);
connectZoom(document);
const button = document.getElementById('btn-menu');
const menu = document.getElementById('main-menu');

describe('main menu', () => {
  test('the button is named and opens a menu with the appearance choices and the zoom', () => {
    assert.equal(button.getAttribute('aria-label'), 'Main menu');
    assert.equal(button.tagName, 'BUTTON');
    const radios = [...menu.querySelectorAll('[role=menuitemradio]')].map((b) => b.textContent);
    assert.deepEqual(radios, ['Follow the system', 'Light', 'Dark']);
    assert.equal(menu.querySelector('[aria-label="Reset zoom"]').textContent, '100 %');
  });

  test('F10 opens on the checked choice, arrows move, Enter takes, Escape closes', async () => {
    key(document.body, 'F10');
    assert.equal(menu.hidden, false);
    assert.equal(button.getAttribute('aria-expanded'), 'true');
    assert.equal(document.activeElement.textContent, 'Follow the system');
    key(document.activeElement, 'ArrowDown');
    key(document.activeElement, 'ArrowDown');
    assert.equal(document.activeElement.textContent, 'Dark');
    key(document.activeElement, 'ArrowUp');
    key(document.activeElement, 'ArrowUp');
    key(document.activeElement, 'ArrowUp');
    assert.equal(document.activeElement.getAttribute('aria-label'), 'Zoom in', 'wraps round');
    key(document.activeElement, 'ArrowDown');
    key(document.activeElement, 'ArrowDown');
    key(document.activeElement, 'ArrowDown');
    // Enter on a focused button is its click.
    document.activeElement.click();
    await flush();
    assert.deepEqual(sets.at(-1), { key: 'appearance.color-scheme', value: 'dark' });
    assert.equal(menu.querySelector('[aria-checked=true]').textContent, 'Dark');
    key(document.activeElement, 'Escape');
    assert.equal(menu.hidden, true);
    assert.equal(document.activeElement, button);
  });

  test('zoom keys step through the levels and the menu shows the level', async () => {
    key(document.body, '=', { ctrlKey: true });
    await flush();
    assert.equal(stored['view.zoom'], 1.1);
    key(document.body, '-', { ctrlKey: true });
    key(document.body, '-', { ctrlKey: true });
    await flush();
    assert.equal(stored['view.zoom'], 0.9);
    assert.equal(menu.querySelector('[aria-label="Reset zoom"]').textContent, '90 %');
    key(document.body, '0', { ctrlKey: true });
    await flush();
    assert.equal(stored['view.zoom'], 1);
  });
});

describe('zoom levels', () => {
  const cases = [
    [1, 1, 1.1],
    [1, -1, 0.9],
    [3, 1, 3],
    [0.5, -1, 0.5],
    [1.2, 1, 1.25],
    [1.2, -1, 1.1],
    [0.67, 1, 0.75],
  ];
  for (const [zoom, direction, expected] of cases) {
    test(`${zoom} ${direction > 0 ? 'in' : 'out'} → ${expected}`, () => {
      assert.equal(nextZoom(zoom, direction), expected);
    });
  }
  test('keys', () => {
    assert.equal(zoomKeyAction({ ctrlKey: true, key: '+' }), 1);
    assert.equal(zoomKeyAction({ ctrlKey: true, key: '_' }), -1);
    assert.equal(zoomKeyAction({ ctrlKey: true, key: '0' }), 0);
    assert.equal(zoomKeyAction({ ctrlKey: false, key: '+' }), null);
    assert.equal(zoomKeyAction({ ctrlKey: true, altKey: true, key: '0' }), null);
  });
});
