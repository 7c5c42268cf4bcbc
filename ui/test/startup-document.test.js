// The start-up document as the backend serves it: one line of JSON naming
// the file, then the text exactly as read.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { readStartupBody } from '../src/startup-document.js';

test('the text after the first line comes back exactly, whatever it holds', () => {
  const texts = [
    '',
    '# Notes\n',
    '\uFEFF# BOM first\r\n\r\nCRLF lines\r\n',
    'a\u0000b\nNUL inside',
    '{"path":"/other.md"}\nlooks like a head',
    'no final end   ',
    'é 𝄞 \u2028 \u2029 line separators',
    '\n\nstarts with blank lines',
  ];
  for (const text of texts) {
    assert.deepEqual(readStartupBody(`{"path":"/d/notes.md"}\n${text}`), { path: '/d/notes.md', text }, JSON.stringify(text));
  }
});

test('the first line says whether there is a file and why it could not be read', () => {
  const table = [
    ['null\n', null],
    ['{"path":""}\n', null],
    ['{"path":"/d/a b.md","error":"Cannot open /d/a b.md: Permission denied"}\n',
      { path: '/d/a b.md', error: 'Cannot open /d/a b.md: Permission denied' }],
    ['{"path":"/d/\\u00e9.md"}\n', { path: '/d/é.md', text: '' }],
  ];
  for (const [body, expected] of table) assert.deepEqual(readStartupBody(body), expected, body);
});

test('a body that is not such an answer is not taken for one', () => {
  for (const body of ['', 'null', '{"path":"/d/a.md"}', 'not json\ntext', '{"text":"x"}\n', '[1]\n', '"a"\n']) {
    assert.equal(readStartupBody(body), undefined, JSON.stringify(body));
  }
});
