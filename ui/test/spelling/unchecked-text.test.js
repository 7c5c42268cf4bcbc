import { test } from 'node:test';
import assert from 'node:assert/strict';
import { JSDOM } from 'jsdom';

const { leaveAddressesUnchecked } = await import('../../src/spelling/unchecked-text.js');

test('address fields of the link and image editors are not spell checked, a caption is', () => {
  const { document } = new JSDOM(`<div id="editor">
    <div class="milkdown-link-edit"><div class="link-edit"><input id="link"></div></div>
    <div class="image-edit"><div class="link-importer"><input id="image"></div></div>
    <input id="caption" class="caption-input">
  </div>`).window;
  leaveAddressesUnchecked(document);
  for (const id of ['link', 'image', 'caption']) document.getElementById(id).focus();
  assert.equal(document.getElementById('link').getAttribute('spellcheck'), 'false');
  assert.equal(document.getElementById('image').getAttribute('spellcheck'), 'false');
  assert.equal(document.getElementById('caption').getAttribute('spellcheck'), null);
});
