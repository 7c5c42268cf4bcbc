import { test } from 'node:test';
import assert from 'node:assert/strict';
import { JSDOM } from 'jsdom';

import { packageMarkdown } from '../helpers/package-markdown.js';
import { addressFrom, fileUrl, htmlImagePlaces, placeImages } from '../../src/export/html-images.js';
import { markdownRenderer, renderMarkdown, renderedImageAddresses } from '../../src/export/html-render.js';

// What the backend would answer for the document /home/me/notes/doc.md.
const found = new Map([
  ['pics/map.png', { kind: 'image', path: '/home/me/notes/pics/map.png' }],
  ['./pics/map.png', { kind: 'image', path: '/home/me/notes/pics/map.png' }],
  ['../shared/up.jpg', { kind: 'image', path: '/home/me/shared/up.jpg' }],
  ['my%20pics/a%20b%23c.png', { kind: 'image', path: '/home/me/notes/my pics/a b#c.png' }],
  ['/srv/img/x.png', { kind: 'image', path: '/srv/img/x.png' }],
  ['file:///home/me/My%20Pictures/b%C3%A4r.png', { kind: 'image', path: '/home/me/My Pictures/bär.png' }],
  ['secret.txt', { kind: 'not-image', path: '/home/me/notes/secret.txt' }],
  ['gone.png', { kind: 'missing', path: '/home/me/notes/gone.png' }],
]);

const EXPORT = '/home/me/site/page.html';

// The images of the HTML written for `markdown`: [{ src, alt, title }], and
// the text of the page without them.
function exported(markdown, embedded = new Map()) {
  const { places, leftOut, missing } = placeImages(renderedImageAddresses(markdown), found, EXPORT, embedded);
  const html = renderMarkdown(markdown, (src) => places.get(src) ?? null);
  const page = new JSDOM(html).window.document;
  const images = [...page.querySelectorAll('img')].map((img) => ({
    src: img.getAttribute('src'),
    alt: img.getAttribute('alt'),
    title: img.getAttribute('title'),
  }));
  return { images, text: page.body.textContent.trim(), leftOut, missing };
}

test('local images are named from the exported file\'s folder; the rest stays or becomes text', () => {
  const image = (src, alt = 'a', title = null) => [{ src, alt, title }];
  const cases = [
    ['![a](pics/map.png)', image('../notes/pics/map.png')],
    ['![a](./pics/map.png)', image('../notes/pics/map.png')],
    ['![a](../shared/up.jpg)', image('../shared/up.jpg')],
    ['![a](<my pics/a b%23c.png>)', image('../notes/my%20pics/a%20b%23c.png')],
    ['![a](/srv/img/x.png)', image('file:///srv/img/x.png')],
    ['![a](<file:///home/me/My Pictures/bär.png>)', image('file:///home/me/My%20Pictures/b%C3%A4r.png')],
    ['![a](https://example.org/x.png)', image('https://example.org/x.png')],
    ['![a](data:image/png;base64,AAAA)', image('data:image/png;base64,AAAA')],
    ['![a](pics/map.png "The map")', image('../notes/pics/map.png', 'a', 'The map')],
    ['![a][m]\n\n[m]: pics/map.png "Ref"', image('../notes/pics/map.png', 'a', 'Ref')],
    ['| x |\n|---|\n| ![a](../shared/up.jpg) |', image('../shared/up.jpg')],
    ['- item\n- ![a](pics/map.png)', image('../notes/pics/map.png')],
    ['![a](gone.png)', image('gone.png')],
    ['![a *b*](secret.txt) after', []],
    ['`![a](secret.txt)`', []],
  ];
  for (const [markdown, images] of cases) {
    assert.deepEqual(exported(markdown).images, images, markdown);
  }
  // A file that is not an image is named nowhere in the page: its
  // description stands instead.
  const text = exported('![a *b*](secret.txt) after');
  assert.equal(text.text, 'a b after');
  assert.deepEqual(text.leftOut, ['secret.txt']);
});

test('embedded images are data: URLs; images left out or not found are named once, as written', () => {
  const data = 'data:image/png;base64,iVBORw0KGgo=';
  const result = exported(
    '![a](pics/map.png) ![b](./pics/map.png) ![c](../shared/up.jpg) ![](gone.png) ![](gone.png) ![](secret.txt) ![d](<my pics/a b%23c.png>)',
    new Map([['/home/me/notes/pics/map.png', data]]),
  );
  assert.deepEqual(
    result.images.map((image) => image.src),
    [data, data, '../shared/up.jpg', 'gone.png', 'gone.png', '../notes/my%20pics/a%20b%23c.png'],
  );
  assert.deepEqual(result.leftOut, ['secret.txt']);
  assert.deepEqual(result.missing, ['gone.png']);
  assert.deepEqual(exported('![](<my pics/a b%23c.png>)', new Map()).missing, []);
});

test('a relative address from one folder to a file, or its file URL when there is none', () => {
  const cases = [
    ['/home/me/site', '/home/me/site/a.png', 'a.png'],
    ['/home/me/site', '/home/me/site/img/a.png', 'img/a.png'],
    ['/home/me/site/deep/er', '/home/me/a.png', '../../../a.png'],
    ['/', '/a b/c?.png', 'a%20b/c%3F.png'],
    ['/home/me/site/', '/home/me/site.png', '../site.png'],
    ['relative/folder', '/home/me/a.png', 'file:///home/me/a.png'],
    [null, '/home/%/ä.png', 'file:///home/%25/%C3%A4.png'],
  ];
  for (const [folder, path, address] of cases) {
    assert.equal(addressFrom(folder, path), address, `${folder} → ${path}`);
  }
  assert.equal(fileUrl('/'), 'file:///');
});

test('the backend is asked about local addresses only, and for data only when embedding', async () => {
  const calls = [];
  const invoke = async (cmd, args) => {
    calls.push({ cmd, args });
    if (cmd === 'image_files') return args.addresses.map((address) => found.get(address) ?? { kind: 'missing', path: '' });
    if (args.path === '/home/me/shared/up.jpg') throw 'Cannot embed /home/me/shared/up.jpg: not an image';
    return `data:image/png;base64,${args.path.length}`;
  };
  const markdown = '![](https://e.org/a.png) ![](pics/map.png) ![](./pics/map.png) ![](../shared/up.jpg) ![](gone.png)';
  const embedded = await htmlImagePlaces(markdown, '/home/me/notes/doc.md', EXPORT, true, invoke);
  assert.deepEqual(calls, [
    {
      cmd: 'image_files',
      args: { documentPath: '/home/me/notes/doc.md', addresses: ['pics/map.png', './pics/map.png', '../shared/up.jpg', 'gone.png'] },
    },
    { cmd: 'image_data_url', args: { path: '/home/me/notes/pics/map.png' } },
    { cmd: 'image_data_url', args: { path: '/home/me/shared/up.jpg' } },
  ]);
  assert.deepEqual(Object.fromEntries(embedded.places), {
    'pics/map.png': { src: 'data:image/png;base64,27' },
    './pics/map.png': { src: 'data:image/png;base64,27' },
    // Not embeddable: linked instead.
    '../shared/up.jpg': { src: '../shared/up.jpg' },
  });

  calls.length = 0;
  const linked = await htmlImagePlaces(markdown, '/home/me/notes/doc.md', EXPORT, false, invoke);
  assert.deepEqual(calls.map((call) => call.cmd), ['image_files']);
  assert.equal(linked.places.get('pics/map.png').src, '../notes/pics/map.png');

  calls.length = 0;
  await htmlImagePlaces('# No images\n\n![](https://e.org/a.png)', null, EXPORT, true, invoke);
  assert.deepEqual(calls, []);
});

test('on the packages\' Markdown, placing images changes their addresses and nothing else', () => {
  const texts = packageMarkdown({ maxBytes: 60_000 })
    .map((file) => file.text)
    .filter((text) => text.includes('!['));
  assert.ok(texts.length > 20, `only ${texts.length} files with images`);
  for (const text of texts) {
    const plain = renderMarkdown(text);
    assert.equal(renderMarkdown(text, () => null), plain);
    const addresses = renderedImageAddresses(text);
    const count = (plain.match(/<img /g) ?? []).length;
    const marked = renderMarkdown(text, (src) => ({ src: `MARK${addresses.indexOf(src)}` }));
    assert.equal((marked.match(/<img src="MARK\d+"/g) ?? []).length, count);
    const escape = markdownRenderer.utils.escapeHtml;
    assert.equal(marked.replace(/<img src="MARK(\d+)"/g, (_, i) => `<img src="${escape(addresses[i])}"`), plain);
    assert.doesNotMatch(renderMarkdown(text, () => ({ text: true })), /<img /);
  }
});
