import { describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { escapeMarkup } from '../../src/app/escape-markup.js';

describe('escapeMarkup', () => {
  const cases = [
    ['', ''],
    ['plain name.md', 'plain name.md'],
    ['a & b', 'a &amp; b'],
    ['<script>', '&lt;script&gt;'],
    ['say "hi"', 'say &quot;hi&quot;'],
    ["it's", 'it&#39;s'],
    ['&amp;', '&amp;amp;'],
    ['&lt;<', '&amp;lt;&lt;'],
    ['ünïcödé — ● ✓', 'ünïcödé — ● ✓'],
    [`<a href="x" title='y'>&</a>`, '&lt;a href=&quot;x&quot; title=&#39;y&#39;&gt;&amp;&lt;/a&gt;'],
  ];
  for (const [text, expected] of cases) {
    test(`${JSON.stringify(text)}`, () => {
      assert.equal(escapeMarkup(text), expected);
    });
  }
});
