import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { JSDOM } from 'jsdom';

import { standInWebkit } from '../helpers/native-shell.js';

const dom = new JSDOM(readFileSync(new URL('../../index.html', import.meta.url), 'utf8'));
globalThis.window = dom.window;
globalThis.document = dom.window.document;

// A backend with two dictionaries, the desktop choosing German, and settings
// kept as the store keeps them.
const stored = { 'spelling.check': true, 'spelling.languages': [] };
const sets = [];
window.webkit = standInWebkit({
  penrill_shell({ op, args }) {
    if (op === 'settings.get') return { ...stored };
    if (op === 'spelling.dictionaries') {
      return {
        dictionaries: [
          { tag: 'de_DE', name: 'German (Germany)' },
          { tag: 'en_US', name: 'English (United States)' },
        ],
        fromDesktop: ['de_DE'],
        package: 'hunspell-en-us',
      };
    }
    if (op === 'settings.set') {
      sets.push(args);
      stored[args.key] = args.value;
      setImmediate(() => window.__penrillShell.dispatch('settings-changed', args));
      return null;
    }
    return null;
  },
});

const { loadSettings } = await import('../../src/settings/settings.js');
const { connectMainMenu, menuSections } = await import('../../src/app/main-menu.js');
const { addSpellingMenu, languagesInUse, spellingSection, toggledLanguages } = await import(
  '../../src/spelling/spelling-menu.js'
);

const flush = () => new Promise((resolve) => setTimeout(resolve, 5));

await loadSettings();
await addSpellingMenu();
connectMainMenu(document);
const menu = document.getElementById('main-menu');
const spelling = () => menu.querySelector('[aria-label=Spelling]');
const entries = () =>
  [...spelling().querySelectorAll('[role=menuitemcheckbox]')].map((entry) => [
    entry.textContent,
    entry.getAttribute('aria-checked'),
  ]);
const entry = (label) =>
  [...spelling().querySelectorAll('button')].find((button) => button.textContent === label);

describe('the spelling menu', () => {
  test('the dictionaries in use are the chosen installed ones, else the desktop\'s', () => {
    const installed = ['de_DE', 'en_US'];
    const cases = [
      [[], ['de_DE']],
      [['en_US'], ['en_US']],
      [['pt_BR', 'en_US'], ['en_US']],
      [['pt_BR'], ['de_DE']],
      ['not a list', ['de_DE']],
    ];
    for (const [wanted, inUse] of cases) {
      assert.deepEqual(languagesInUse(wanted, installed, ['de_DE']), inUse, JSON.stringify(wanted));
    }
    assert.deepEqual(toggledLanguages(['de_DE'], 'en_US'), ['de_DE', 'en_US']);
    assert.deepEqual(toggledLanguages(['de_DE', 'en_US'], 'de_DE'), ['en_US']);
    assert.equal(toggledLanguages(['de_DE'], 'de_DE'), null, 'the last one stays on');
  });

  test('shows checking and the dictionaries by name, the desktop\'s one on', () => {
    assert.deepEqual(entries(), [
      ['Check spelling', 'true'],
      ['German (Germany)', 'true'],
      ['English (United States)', 'false'],
    ]);
  });

  test('several dictionaries can be on; the last one cannot be turned off', async () => {
    entry('English (United States)').click();
    await flush();
    assert.deepEqual(sets.at(-1), { key: 'spelling.languages', value: ['de_DE', 'en_US'] });
    entry('German (Germany)').click();
    await flush();
    assert.deepEqual(sets.at(-1), { key: 'spelling.languages', value: ['en_US'] });
    assert.deepEqual(entries().slice(1), [
      ['German (Germany)', 'false'],
      ['English (United States)', 'true'],
    ]);
    const before = sets.length;
    entry('English (United States)').click();
    await flush();
    assert.equal(sets.length, before, 'nothing stored');
    assert.match(document.getElementById('toast').textContent ?? '', /Check spelling/);
  });

  test('checking is turned off and on', async () => {
    entry('Check spelling').click();
    await flush();
    assert.deepEqual(sets.at(-1), { key: 'spelling.check', value: false });
    assert.equal(entries()[0][1], 'false');
    entry('Check spelling').click();
    await flush();
    assert.deepEqual(sets.at(-1), { key: 'spelling.check', value: true });
    assert.equal(entries()[0][1], 'true');
  });

  test('with no dictionary the section says so and names a package', () => {
    const section = spellingSection({ dictionaries: [], fromDesktop: [], package: 'hunspell-en-us' });
    assert.deepEqual(
      section.items.map((item) => [item.kind, item.label]),
      [
        ['note', 'No dictionaries installed'],
        ['note', 'Install a dictionary package, such as hunspell-en-us, and restart penrill.'],
      ],
    );
    assert.equal(menuSections.filter((s) => s.label === 'Spelling').length, 1);
  });
});
