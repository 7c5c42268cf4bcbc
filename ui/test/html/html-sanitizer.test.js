import { describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { installCrepePage } from '../helpers/crepe-page.js';

installCrepePage();

const { imageSource, renderHtml, safeLink } = await import('../../src/html/html-sanitizer.js');

const rendered = (markup) => {
  const holder = document.createElement('div');
  holder.append(renderHtml(markup));
  return holder.innerHTML;
};

const local = (src) => `penrill-image://local/?dir=&amp;src=${encodeURIComponent(src)}`;

// Each attack as written in a document, and what is left of it to show.
const ATTACKS = [
  ['a script', '<script>fetch("/x")</script>', ''],
  ['an error handler on an image', '<img src=x onerror="alert(1)">', `<img src="${local('x')}">`],
  ['an SVG with onload', '<svg onload="alert(1)"><circle r="4"/></svg>', ''],
  ['a frame', '<iframe src="https://evil.example/"></iframe>', ''],
  ['an object and an embed', '<object data="https://evil.example/x.swf"><embed src="https://evil.example/y"></object>', ''],
  ['a form', '<form action="https://evil.example/"><input name="a"><button>Go</button></form>', 'Go'],
  ['a javascript: link', '<a href="javascript:alert(1)">x</a>', '<a>x</a>'],
  ['a javascript: link with a tab inside', '<a href="java&#x09;script:alert(1)">x</a>', '<a>x</a>'],
  ['a data: link', '<a href="data:text/html,<script>alert(1)</script>">d</a>', '<a>d</a>'],
  ['a meta refresh', '<meta http-equiv="refresh" content="0;url=https://evil.example/">', ''],
  ['a style sheet hiding the toolbar', '<style>#toolbar{display:none}</style>', ''],
  ['a base address', '<base href="https://evil.example/">', ''],
  ['a remote style sheet', '<link rel="stylesheet" href="https://evil.example/x.css">', ''],
  ['a video with a remote poster', '<video src="x.mp4" poster="https://evil.example/p.png"></video>', ''],
  ['MathML with a script address', '<math><mi xlink:href="javascript:alert(1)">m</mi></math>', ''],
  ['a cell with a remote background', '<td background="https://evil.example/b.png">t</td>', 't'],
  ['styles, classes, ids and names', '<div style="position:fixed" class="x" id="toolbar" name="n">x</div>', '<div>x</div>'],
  ['a remote srcset', '<img srcset="https://evil.example/x 2x" src="a.png">', `<img src="${local('a.png')}">`],
  ['a link opening a window with a handler', '<a href="https://example.org/" target="_blank" onclick="x()">x</a>', '<a href="https://example.org/">x</a>'],
  [
    'a remote image',
    '<img src="https://example.org/logo.png" alt="Logo">',
    '<span class="penrill-html-remote-image" title="https://example.org/logo.png">Logo (https://example.org/logo.png)</span>',
  ],
  ['an image without a scheme', '<img src="//evil.example/x.png">', '<span class="penrill-html-remote-image" title="//evil.example/x.png">//evil.example/x.png</span>'],
];

// What the allow-list keeps as written (local images through the scheme).
const KEPT = [
  ['a centred image', '<p align="center"><img src="docs/logo.png" width="120"></p>', `<p align="center"><img src="${local('docs/logo.png')}" width="120"></p>`],
  ['a details block', '<details><summary>More</summary>Hidden text</details>', '<details><summary>More</summary>Hidden text</details>'],
  ['a table', '<table><tr><th>A</th></tr><tr><td colspan="2">1</td></tr></table>', '<table><tbody><tr><th>A</th></tr><tr><td colspan="2">1</td></tr></tbody></table>'],
  ['inline data', '<img src="data:image/png;base64,AAAA">', '<img src="data:image/png;base64,AAAA">'],
  ['keys and indices', '<kbd>Ctrl</kbd> H<sub>2</sub>O x<sup>2</sup> <mark>m</mark>', '<kbd>Ctrl</kbd> H<sub>2</sub>O x<sup>2</sup> <mark>m</mark>'],
];

describe('HTML from a document made safe to show', () => {
  for (const [name, markup, left] of [...ATTACKS, ...KEPT]) {
    test(name, () => {
      assert.equal(rendered(markup), left);
    });
  }

  test('links the editor may open, and image addresses that are never fetched', () => {
    const links = [
      ['https://example.org/', true],
      ['mailto:a@example.org', true],
      ['#section', true],
      ['notes/other.md', true],
      ['file:///tmp/a.md', true],
      ['javascript:alert(1)', false],
      [' JavaScript:alert(1)', false],
      ['java\nscript:alert(1)', false],
      ['vbscript:x', false],
      ['data:text/html,x', false],
    ];
    for (const [href, kept] of links) assert.equal(safeLink(href) !== null, kept, href);
    const images = [
      ['https://example.org/a.png', 'remote'],
      ['HTTP://example.org/a.png', 'remote'],
      ['//example.org/a.png', 'remote'],
      ['ftp://example.org/a.png', 'remote'],
      ['h\ttps://example.org/a.png', 'remote'],
      ['assets/a.png', 'local'],
      ['/home/a.png', 'local'],
      ['file:///home/a.png', 'local'],
    ];
    for (const [src, kind] of images) {
      const shown = imageSource(src);
      if (kind === 'remote') assert.equal(shown.remote, src, src);
      else assert.match(shown.src, /^penrill-image:\/\/local\//, src);
    }
  });
});
