// The static first screen drawn before the editor: which text it shows, and
// that nothing in that text runs or is fetched before the editor exists.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { JSDOM } from 'jsdom';

import { firstScreenHtml, firstScreenText } from '../../src/app/first-screen.js';
import { splitFrontMatter } from '../../src/editor/front-matter.js';
import { packageMarkdown } from '../helpers/package-markdown.js';

// What a first screen may never hold: active content, or anything that
// makes the page fetch. Returns what it found, or null.
const page = new JSDOM('');
function activeContent(html) {
  const holder = page.window.document.createElement('div');
  holder.innerHTML = html;
  const element = holder.querySelector('script, img, iframe, object, embed, video, audio, style, link, [src]');
  if (element) return element.outerHTML;
  for (const node of holder.querySelectorAll('*')) {
    for (const { name, value } of node.attributes) {
      if (name.startsWith('on') || (name === 'href' && /^\s*(javascript|vbscript|data):/i.test(value))) {
        return node.outerHTML;
      }
    }
  }
  return null;
}

const paragraphs = (count) =>
  Array.from({ length: count }, (_, n) => `Paragraph ${n} holds a line of plain words to fill it up.`).join('\n\n');

describe('the first screen', () => {
  test('is the start of the text the editor shows, ending at a blank line', () => {
    const long = paragraphs(40);
    const table = [
      { name: 'short text', text: '# Title\n\nOne line.\n', characters: 1000, expected: '# Title\n\nOne line.\n' },
      { name: 'byte-order mark', text: '\uFEFF# Title\n', characters: 1000, expected: '# Title\n' },
      {
        name: 'front matter',
        text: '---\ntitle: Notes\n---\n# Title\n\nText.\n',
        characters: 1000,
        expected: '# Title\n\nText.\n',
      },
      { name: 'one long paragraph', text: 'word '.repeat(500), characters: 100, expected: 'word '.repeat(500) },
    ];
    for (const c of table) assert.equal(firstScreenText(c.text, c.characters), c.expected, c.name);

    const cut = firstScreenText(long, 300);
    assert.ok(long.startsWith(cut), 'a start of the text');
    assert.ok(cut.length >= 300 && cut.length < long.length, 'more than asked for, less than all');
    assert.match(cut, /to fill it up\.\n$/, 'the last paragraph whole');
  });

  test('shows raw HTML as text, images by their description and no script links', () => {
    const html = firstScreenHtml(
      [
        '# Heading',
        '',
        '<script>window.ran = true</script>',
        '',
        '<img src="/etc/passwd" onerror="window.ran = true">',
        '',
        'An ![a diagram](diagram.png) and a [link](javascript:alert(1)) and <a id="anchor"></a> inline.',
        '',
        '- item',
      ].join('\n'),
    );
    assert.match(html, /<h1>Heading<\/h1>/);
    assert.match(html, /<li>item<\/li>/);
    assert.match(html, /&lt;script&gt;/, 'raw HTML shows as text');
    assert.match(html, /<span class="first-screen-image">a diagram<\/span>/);
    assert.equal(activeContent(html), null);
    assert.doesNotMatch(html, /<a id=/);
  });

  test("on the packages' own Markdown, is a start of the shown text and never holds active content", () => {
    const files = packageMarkdown({ minBytes: 1024 });
    assert.ok(files.length > 50, 'enough files to say something');
    for (const { name, text } of files) {
      const shown = splitFrontMatter(text.replace(/^\uFEFF/, '')).body;
      assert.ok(shown.startsWith(firstScreenText(text)), name);
      assert.equal(activeContent(firstScreenHtml(text)), null, name);
    }
  });
});
