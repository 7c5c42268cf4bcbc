import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';

const { markdownRenderer, renderHtmlDocument, renderMarkdown } = await import('../../src/export/html-render.js');

const fixture = (name) => readFileSync(new URL(`../fixtures/${name}`, import.meta.url), 'utf8');

test('a small document renders to the golden file, byte for byte', () => {
  const html = renderHtmlDocument(fixture('export-golden.md'), `it's "a" <b> & c.md`);
  assert.equal(html, fixture('export-golden.html'));
  assert.ok(!html.endsWith('\n'));
});

test('the title is escaped by the markup rule, the apostrophe too', () => {
  const cases = [
    ['notes.md', 'notes.md'],
    ['a & b.md', 'a &amp; b.md'],
    ['&lt;.md', '&amp;lt;.md'],
    ['<script>.md', '&lt;script&gt;.md'],
    ['say "hi".md', 'say &quot;hi&quot;.md'],
    ["it's.md", 'it&#39;s.md'],
  ];
  for (const [title, escaped] of cases) {
    const html = renderHtmlDocument('', title);
    assert.equal(html.match(/<title>(.*)<\/title>/)[1], escaped, title);
  }
});

test('raw HTML in the Markdown comes out as text', () => {
  assert.equal(
    markdownRenderer.render('A <b>bold</b> word.\n\n<div>block</div>\n'),
    '<p>A &lt;b&gt;bold&lt;/b&gt; word.</p>\n<p>&lt;div&gt;block&lt;/div&gt;</p>\n',
  );
});

test('a bare address becomes a link; typographic replacements stay off', () => {
  assert.equal(
    markdownRenderer.render('See www.example.org/a?b=1 -- (c) "quoted"\n'),
    '<p>See <a href="http://www.example.org/a?b=1">www.example.org/a?b=1</a> -- (c) &quot;quoted&quot;</p>\n',
  );
});

test('an empty document leaves one empty line between <body> and </body>', () => {
  assert.ok(renderHtmlDocument('', 'Untitled').endsWith('</head>\n<body>\n\n</body>\n</html>'));
});

test('a document that starts with a byte-order mark renders as it would without it', () => {
  const text = '# Title\n\nFirst paragraph.\n';
  for (const mark of ['\uFEFF', '\uFEFF\uFEFF']) {
    assert.equal(renderMarkdown(mark + text), '<h1>Title</h1>\n<p>First paragraph.</p>\n');
    assert.equal(renderHtmlDocument(mark + text, 'notes.md'), renderHtmlDocument(text, 'notes.md'));
  }
});
