import { test } from 'node:test';
import assert from 'node:assert/strict';

import { packageMarkdown } from '../helpers/package-markdown.js';
import {
  exportedMessage,
  imagesInMarkdown,
  isRemoteAddress,
  prepareForPandoc,
  rewriteImages,
} from '../../src/export/pandoc-images.js';
import { parserFor } from '../../src/markdown/markdown-syntax.js';

// What the backend would answer for the addresses of these tests.
const found = new Map([
  ['img/map.png', { kind: 'image', path: '/home/me/my notes/img/map.png' }],
  ['../up.jpg', { kind: 'image', path: '/home/me/up.jpg' }],
  ['file:///home/me/bär (1).png', { kind: 'image', path: '/home/me/bär (1).png' }],
  ['odd.png', { kind: 'image', path: '/home/me/a&amp;b|<c>\\d.png' }],
  ['secret.txt', { kind: 'not-image', path: '/home/me/my notes/secret.txt' }],
  ['/home/me/.ssh/id_ed25519', { kind: 'not-image', path: '/home/me/.ssh/id_ed25519' }],
  ['gone.png', { kind: 'missing', path: '/home/me/my notes/gone.png' }],
  ['https://example.org/a.png', { kind: 'remote', path: '' }],
  ['data:image/png;base64,AAAA', { kind: 'remote', path: '' }],
]);

function rewrite(text) {
  return rewriteImages(text, imagesInMarkdown(text), found);
}

test('local images get absolute paths; anything else local becomes plain text; code stays', () => {
  const cases = [
    ['![map](img/map.png)', '![map](</home/me/my notes/img/map.png>)'],
    ['![up](../up.jpg "The *up* title")', '![up](</home/me/up.jpg> "The \\*up\\* title")'],
    ["![up](<../up.jpg> 'single')", '![up](</home/me/up.jpg> "single")'],
    ['![b](<file:///home/me/bär (1).png>)', '![b](</home/me/bär (1).png>)'],
    ['![o](odd.png)', '![o](</home/me/a&#38;amp;b\\|\\<c\\>\\\\d.png>)'],
    ['![*a* `b`](img/map.png)', '![a b](</home/me/my notes/img/map.png>)'],
    ['![key](secret.txt)', 'key'],
    ['![](secret.txt)', 'secret\\.txt'],
    ['![](/home/me/.ssh/id_ed25519)', '\\/home\\/me\\/\\.ssh\\/id\\_ed25519'],
    ['![# a [b]](secret.txt)', '\\# a \\[b\\]'],
    ['![gone](gone.png)', 'gone'],
    ['![](unanswered.png)', 'unanswered\\.png'],
    ['![alt]()', 'alt'],
    ['![r](https://example.org/a.png "t")', '![r](https://example.org/a.png "t")'],
    ['![d](data:image/png;base64,AAAA)', '![d](data:image/png;base64,AAAA)'],
    ['![![in](secret.txt)](https://example.org/a.png)', '![in](<https://example.org/a.png>)'],
    ['[![m](img/map.png)](https://example.org)', '[![m](</home/me/my notes/img/map.png>)](https://example.org)'],
    ['`![](secret.txt)` and ``![](img/map.png)``', '`![](secret.txt)` and ``![](img/map.png)``'],
    ['```\n![](secret.txt)\n```', '```\n![](secret.txt)\n```'],
    ['    ![](secret.txt)', '    ![](secret.txt)'],
    ['<img src="secret.txt"> \\![](secret.txt)', '<img src="secret.txt"> \\![](secret.txt)'],
    // Pandoc reads no dollar math: what looks like math to the editor is an
    // image to Pandoc.
    ['$![](secret.txt)$', '$secret\\.txt$'],
    ['| a | b |\n|---|---|\n| ![m](img/map.png) | ![](secret.txt) |', '| a | b |\n|---|---|\n| ![m](</home/me/my notes/img/map.png>) | secret\\.txt |'],
    [
      '![full][m] ![collapsed][] ![m] ![k][key]\n\n[m]: img/map.png "Map"\n[collapsed]: <../up.jpg>\n[key]: secret.txt\n[M]: secret.txt',
      '![full](</home/me/my notes/img/map.png> "Map") ![collapsed](</home/me/up.jpg>) ![m](</home/me/my notes/img/map.png> "Map") k\n\n[m]: img/map.png "Map"\n[collapsed]: <../up.jpg>\n[key]: secret.txt\n[M]: secret.txt',
    ],
    ['> - ![q](img/map.png)\r\n>   ![](gone.png)', '> - ![q](</home/me/my notes/img/map.png>)\r\n>   gone\\.png'],
  ];
  for (const [text, expected] of cases) {
    assert.equal(rewrite(text).markdown, expected, text);
  }
});

test('the images left out and not found are each named once, as written', () => {
  const text = '![](secret.txt) ![a](gone.png) ![b](secret.txt) ![](/home/me/.ssh/id_ed25519) ![m](img/map.png) [![x](gone.png)](y)';
  const { leftOut, missing } = rewrite(text);
  assert.deepEqual(leftOut, ['secret.txt', '/home/me/.ssh/id_ed25519']);
  assert.deepEqual(missing, ['gone.png']);
});

test('the success message names what did not go along', () => {
  const cases = [
    [{}, 'Exported: /out/a b.docx'],
    [{ leftOut: [], missing: [] }, 'Exported: /out/a b.docx'],
    [{ missing: ['x.png'] }, 'Exported: /out/a b.docx (1 image not found: x.png)'],
    [{ missing: ['x.png', 'y z.png'] }, 'Exported: /out/a b.docx (2 images not found: x.png, y z.png)'],
    [{ leftOut: ['secret.txt'] }, 'Exported: /out/a b.docx (1 image left out: secret.txt)'],
    [
      { leftOut: ['a.txt', 'b'], missing: ['c.png'] },
      'Exported: /out/a b.docx (2 images left out: a.txt, b; 1 image not found: c.png)',
    ],
  ];
  for (const [outcome, message] of cases) assert.equal(exportedMessage('/out/a b.docx', outcome), message);
});

test('the backend is asked once per address, with the document path, and only when there are images', async () => {
  const asked = [];
  const invoke = async (cmd, args) => {
    asked.push({ cmd, args });
    return args.addresses.map((address) => ({ address: 'echo differs', ...found.get(address) }));
  };
  const plain = await prepareForPandoc('# No images\n\n`![](x.png)`\n', '/home/me/n.md', invoke);
  assert.deepEqual(plain, { markdown: '# No images\n\n`![](x.png)`\n', leftOut: [], missing: [] });
  assert.deepEqual(asked, []);

  const copy = await prepareForPandoc('![](secret.txt) ![](img/map.png) ![](secret.txt)', null, invoke);
  assert.deepEqual(asked, [
    { cmd: 'image_files', args: { documentPath: '', addresses: ['secret.txt', 'img/map.png'] } },
  ]);
  assert.equal(copy.markdown, 'secret\\.txt ![](</home/me/my notes/img/map.png>) secret\\.txt');
  assert.deepEqual(copy.leftOut, ['secret.txt']);

  await assert.rejects(
    prepareForPandoc('![](a.png)', '/n.md', async () => {
      throw 'the backend broke';
    }),
    (error) => error === 'the backend broke',
  );
});

function codeOf(text) {
  const code = [];
  const stack = [parserFor([{ name: 'gfm' }]).parse(text)];
  while (stack.length > 0) {
    const node = stack.pop();
    if (node.type === 'code' || node.type === 'inlineCode' || node.type === 'html') code.push(node.value);
    if (node.children) stack.push(...node.children);
  }
  return code;
}

test('on the packages\' Markdown: no local image survives, code is untouched, images keep their place', () => {
  const texts = packageMarkdown({ maxBytes: 60_000 })
    .map((file) => file.text)
    .filter((text) => text.includes('!['));
  assert.ok(texts.length > 20, `only ${texts.length} files with images`);
  let local = 0;
  for (const text of texts) {
    const images = imagesInMarkdown(text);
    const addresses = [...new Set(images.map((image) => image.address))];
    const refused = new Map(addresses.map((a) => [a, { kind: isRemoteAddress(a) ? 'remote' : 'not-image' }]));
    const neutral = rewriteImages(text, images, refused).markdown;
    const left = imagesInMarkdown(neutral).filter((image) => !isRemoteAddress(image.address));
    assert.deepEqual(left, []);
    assert.deepEqual(codeOf(neutral), codeOf(text));

    const paths = new Map(
      addresses.map((a, i) => [a, isRemoteAddress(a) ? { kind: 'remote' } : { kind: 'image', path: `/pics & more/${i} (x)|y.png` }]),
    );
    const moved = imagesInMarkdown(rewriteImages(text, images, paths).markdown);
    assert.equal(moved.length, images.length);
    moved.forEach((image, i) => {
      const before = images[i];
      local += isRemoteAddress(before.address) ? 0 : 1;
      const want = isRemoteAddress(before.address) ? before.address : paths.get(before.address).path;
      assert.equal(image.address, want);
      assert.equal(image.title ?? '', before.title ?? '');
    });
  }
  assert.ok(local > 0, 'the packages name some local images');
});
