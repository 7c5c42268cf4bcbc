import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { JSDOM } from 'jsdom';

const { connectExportMenu } = await import('../../src/export/export-menu.js');

let document;
let dropdown;
let exports;

function click(element) {
  element.dispatchEvent(new document.defaultView.MouseEvent('click', { bubbles: true }));
}

beforeEach(() => {
  const dom = new JSDOM(readFileSync(new URL('../../index.html', import.meta.url), 'utf8'));
  document = dom.window.document;
  dropdown = document.getElementById('export-dropdown');
  exports = [];
  connectExportMenu(document, (format) => {
    exports.push({ format, hiddenWhenStarted: dropdown.hidden });
  });
});

test('the list is hidden at load and the button toggles it', () => {
  const button = document.getElementById('btn-export');
  const seen = [dropdown.hidden];
  for (let i = 0; i < 3; i += 1) {
    click(button);
    seen.push(dropdown.hidden);
  }
  assert.deepEqual(seen, [true, false, true, false]);
  assert.deepEqual(exports, []);
});

test('a click outside the export menu closes the list', () => {
  for (const id of ['editor', 'btn-open', 'toolbar', 'toast']) {
    click(document.getElementById('btn-export'));
    assert.equal(dropdown.hidden, false);
    click(document.getElementById(id));
    assert.equal(dropdown.hidden, true, `a click on #${id}`);
  }
  assert.deepEqual(exports, []);
});

test('a click inside the list but not on an entry changes nothing', () => {
  click(document.getElementById('btn-export'));
  click(dropdown);
  click(document.querySelector('.export-menu'));
  assert.equal(dropdown.hidden, false);
  assert.deepEqual(exports, []);
});

const entries = [
  ['html', 'HTML'],
  ['pdf', 'PDF'],
  ['docx', 'Word (docx)'],
  ['odt', 'OpenDocument (odt)'],
  ['rtf', 'RTF'],
];

for (const [format, text] of entries) {
  test(`the entry "${text}" closes the list before its export starts with "${format}"`, () => {
    click(document.getElementById('btn-export'));
    const entry = dropdown.querySelector(`[data-format="${format}"]`);
    assert.equal(entry.textContent, text);
    click(entry);
    assert.equal(dropdown.hidden, true);
    assert.deepEqual(exports, [{ format, hiddenWhenStarted: true }]);
  });
}

test('"Embed images in HTML" starts checked, keeps the list open and is kept for the session', async () => {
  const { ExportChoices } = await import('../../src/export/export-menu.js');
  const box = document.getElementById('export-embed-images');
  assert.equal(ExportChoices.embedImages, true);
  assert.equal(box.checked, true);
  click(document.getElementById('btn-export'));
  box.click();
  assert.equal(dropdown.hidden, false);
  assert.equal(ExportChoices.embedImages, false);
  assert.deepEqual(exports, []);

  // A page connected anew (as after the list was rebuilt) shows the choice kept.
  const dom = new JSDOM(readFileSync(new URL('../../index.html', import.meta.url), 'utf8'));
  connectExportMenu(dom.window.document, () => {});
  assert.equal(dom.window.document.getElementById('export-embed-images').checked, false);
  box.click();
  assert.equal(ExportChoices.embedImages, true);
});
