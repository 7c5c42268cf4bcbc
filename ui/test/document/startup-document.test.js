// The start-up document as the backend serves it: one line of JSON naming
// the file, then the text exactly as read.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { standInWebkit } from '../helpers/native-shell.js';

// The page's globals that asking for the rest of a text uses: the backend's
// answers at the rest's address and its open_file command.
const backend = { rest: null, file: null, asked: [] };
globalThis.document = { baseURI: 'penrill://app/' };
globalThis.fetch = async (url) => {
  backend.asked.push(String(url));
  if (backend.rest instanceof Error) throw backend.rest;
  return { ok: true, text: async () => backend.rest };
};
globalThis.window = {
  webkit: standInWebkit({
    penrill({ cmd, args }) {
      backend.asked.push(`${cmd} ${args.path}`);
      if (backend.file instanceof Error) throw backend.file.message;
      return backend.file;
    },
  }),
};

const { readStartupBody } = await import('../../src/document/startup-document.js');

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

// A long text comes in two parts: the first line says so, and the rest is
// asked for later, from the same read; where that answer cannot be had, the
// file is read again and its rest taken only if it still starts the same.
test('a text in two parts gives its start, and its rest when asked for', async () => {
  const path = '/d/long.md';
  const head = '# Long\n\nfirst part\n';
  const tail = 'second part é\r\n';
  const cases = [
    { name: 'the rest as served', rest: `{"path":"/d/long.md"}\n${tail}`, file: null, expected: tail, asked: 1 },
    { name: 'no rest held: read again', rest: 'null\n', file: head + tail, expected: tail, asked: 2 },
    { name: 'the rest of another file: read again', rest: `{"path":"/d/other.md"}\nx`, file: head + tail, expected: tail, asked: 2 },
    { name: 'the question fails: read again', rest: new Error('no scheme'), file: head + tail, expected: tail, asked: 2 },
    { name: 'the file changed meanwhile', rest: 'null\n', file: `# Other\n${tail}`, error: '/d/long.md changed while it was read; open it again.' },
    { name: 'the file cannot be read', rest: 'null\n', file: new Error('Cannot open /d/long.md: Permission denied'), error: 'Cannot open /d/long.md: Permission denied' },
  ];
  for (const c of cases) {
    Object.assign(backend, { rest: c.rest, file: c.file, asked: [] });
    const read = readStartupBody(`{"path":"/d/long.md","rest":true}\n${head}`);
    assert.equal(read.path, path, c.name);
    assert.equal(read.text.head, head, c.name);
    assert.deepEqual(backend.asked, [], `${c.name}: the rest is asked for only when wanted`);
    if (c.error) await assert.rejects(read.text.rest(), { message: c.error }, c.name);
    else assert.equal(await read.text.rest(), c.expected, c.name);
    assert.equal(backend.asked[0], 'penrill://app/startup-document-rest', c.name);
    if (!c.error) assert.equal(backend.asked.length, c.asked, c.name);
  }
});
