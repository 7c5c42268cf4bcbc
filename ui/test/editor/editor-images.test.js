import { beforeEach, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { JSDOM } from 'jsdom';
import { standInWebkit } from '../helpers/native-shell.js';

const dom = new JSDOM('<!doctype html><body><div id="toast" hidden></div></body>');
globalThis.window = dom.window;
globalThis.document = dom.window.document;
globalThis.navigator = dom.window.navigator;
globalThis.FileReader = dom.window.FileReader;

const commands = [];
let answerCommand = async () => null;
window.webkit = standInWebkit({
  penrill(message) {
    commands.push(message);
    return answerCommand(message);
  },
});

const images = await import('../../src/editor/editor-images.js');
const { DocumentState, setPath } = await import('../../src/document/document-state.js');
const {
  IMAGE_SCHEME,
  MAX_IMAGE_BYTES,
  NOT_ADDED_MESSAGE,
  SAVE_FIRST_MESSAGE,
  displayAddress,
  documentFolder,
  keepImages,
  makeImagesLazy,
  setSaveDocument,
  wantedImageName,
  withImagesOf,
  proxyImageAddress,
} = images;

const toast = () => document.getElementById('toast').textContent;
const png = (name, bytes = [0x89, 0x50, 0x4e, 0x47]) =>
  new dom.window.File([new Uint8Array(bytes)], name, { type: 'image/png' });
const local = (dir, src) =>
  `${IMAGE_SCHEME}://local/?dir=${encodeURIComponent(dir)}&src=${encodeURIComponent(src)}`;

describe('where an image is loaded from', () => {
  test('local addresses go to the image scheme with the document folder; others stay', () => {
    const doc = '/home/ana/notes/plan.md';
    const cases = [
      ['img/map.png', local('/home/ana/notes', 'img/map.png')],
      ['../shared/up.jpg', local('/home/ana/notes', '../shared/up.jpg')],
      ['/srv/pics/a b.png', local('/home/ana/notes', '/srv/pics/a b.png')],
      ['file:///srv/pics/b%C3%A4r.gif', local('/home/ana/notes', 'file:///srv/pics/b%C3%A4r.gif')],
      ['assets/x.png?v=1#top', local('/home/ana/notes', 'assets/x.png?v=1#top')],
      ['https://example.org/a.png', 'https://example.org/a.png'],
      ['http://example.org/a.png', 'http://example.org/a.png'],
      ['data:image/png;base64,AAAA', 'data:image/png;base64,AAAA'],
      ['', ''],
    ];
    for (const [src, expected] of cases) assert.equal(displayAddress(src, doc), expected, src);
    // No document folder yet: the scheme refuses relative addresses itself.
    assert.equal(displayAddress('img/map.png', null), local('', 'img/map.png'));
  });

  test('the folder of a document path', () => {
    const cases = [
      ['/home/ana/notes/plan.md', '/home/ana/notes'],
      ['/plan.md', '/'],
      ['plan.md', '.'],
      ['sub/plan.md', 'sub'],
      ['a//plan.md', 'a'],
      ['./plan.md', '.'],
      [null, null],
      ['', null],
    ];
    for (const [path, folder] of cases) assert.equal(documentFolder(path), folder, String(path));
  });

  test('a document being loaded lends its folder before the state names it', async () => {
    setPath('/old/place/a.md');
    let during;
    await withImagesOf('/new/place/b.md', async () => {
      during = proxyImageAddress('pic.png');
    });
    assert.equal(during, local('/new/place', 'pic.png'));
    assert.equal(proxyImageAddress('pic.png'), local('/old/place', 'pic.png'));
  });

  test('image elements the page makes load lazily, each once it nears the view', async () => {
    // jsdom has no layout: a stand-in observer reports what the test says.
    const observed = new Set();
    let report;
    window.IntersectionObserver = class {
      constructor(callback) {
        report = (target, isIntersecting) => callback([{ target, isIntersecting }]);
      }
      observe(target) {
        observed.add(target);
      }
      unobserve(target) {
        observed.delete(target);
      }
    };
    makeImagesLazy(document);
    makeImagesLazy(document);
    const far = document.createElement('img');
    const near = document.createElement('IMG');
    assert.equal(far.getAttribute('loading'), 'lazy');
    assert.equal(near.getAttribute('loading'), 'lazy');
    assert.equal(document.createElement('div').getAttribute('loading'), null);

    const block = document.createElement('div');
    block.append(far, near);
    document.body.append(block);
    await new Promise((resolve) => setTimeout(resolve, 0));
    assert.deepEqual([...observed], [far, near]);
    report(near, true);
    report(far, false);
    assert.equal(near.getAttribute('loading'), 'eager');
    assert.equal(far.getAttribute('loading'), 'lazy');
    assert.deepEqual([...observed], [far]);
    block.remove();
    await new Promise((resolve) => setTimeout(resolve, 0));
    assert.deepEqual([...observed], []);
  });
});

describe('names of kept images', () => {
  test('pasted images are named by the time, dropped and uploaded ones keep their name', () => {
    const when = new Date(2026, 0, 2, 3, 4, 5);
    assert.equal(wantedImageName(png('image.png'), true, when), 'image-20260102-030405.png');
    assert.equal(
      wantedImageName(new dom.window.File([], '', { type: 'image/jpeg' }), true, when),
      'image-20260102-030405.jpg',
    );
    assert.equal(wantedImageName(png('Holiday map.png'), false, when), 'Holiday map.png');
    assert.equal(wantedImageName(png(''), false, when), 'image-20260102-030405.png');
  });
});

describe('keeping pasted, dropped and uploaded images', () => {
  beforeEach(() => {
    commands.length = 0;
    document.getElementById('toast').textContent = '';
    answerCommand = async ({ args }) => args.name.replace(/ /g, '-');
  });

  test('each image is written beside the document and linked relatively with its alt text', async () => {
    setPath('/home/ana/notes/plan.md');
    const kept = await keepImages([png('a map.png', [1, 2, 3, 250]), png('b.png')], false);
    assert.deepEqual(kept, [
      { src: 'assets/a-map.png', alt: 'a-map' },
      { src: 'assets/b.png', alt: 'b' },
    ]);
    assert.deepEqual(
      commands.map((c) => [c.cmd, c.args.dir, c.args.name]),
      [
        ['save_image', '/home/ana/notes', 'a map.png'],
        ['save_image', '/home/ana/notes', 'b.png'],
      ],
    );
    assert.deepEqual([...Buffer.from(commands[0].args.data, 'base64')], [1, 2, 3, 250]);
  });

  test('files that are not images are left alone', async () => {
    setPath('/home/ana/notes/plan.md');
    const text = new dom.window.File(['hi'], 'a.txt', { type: 'text/plain' });
    assert.deepEqual(await keepImages([text], false), []);
    assert.equal(commands.length, 0);
  });

  test('a failed write is shown and nothing is linked', async () => {
    setPath('/home/ana/notes/plan.md');
    answerCommand = async () => {
      throw 'Cannot save /home/ana/notes/assets/b.png: Permission denied (os error 13)';
    };
    assert.deepEqual(await keepImages([png('b.png')], false), []);
    assert.equal(toast(), 'Cannot save /home/ana/notes/assets/b.png: Permission denied (os error 13)');
  });

  test('an image above the limit is refused before it is read', async () => {
    setPath('/home/ana/notes/plan.md');
    const big = png('big.png');
    Object.defineProperty(big, 'size', { value: MAX_IMAGE_BYTES + 1 });
    assert.deepEqual(await keepImages([big], false), []);
    assert.equal(commands.length, 0);
    assert.equal(
      toast(),
      'Cannot save /home/ana/notes/assets/big.png: the image is larger than the limit of 50 MiB',
    );
  });

  test('an untitled document is saved first; declining keeps nothing and writes nothing', async () => {
    DocumentState.currentPath = null;
    let asked = 0;
    setSaveDocument(async () => {
      asked += 1;
      assert.equal(toast(), SAVE_FIRST_MESSAGE);
      return false;
    });
    assert.deepEqual(await keepImages([png('a.png'), png('b.png')], true), []);
    assert.equal(asked, 1);
    assert.equal(commands.length, 0);
    assert.equal(toast(), NOT_ADDED_MESSAGE);
  });

  test('an untitled document saved when asked keeps the image beside its new file', async () => {
    DocumentState.currentPath = null;
    setSaveDocument(async () => {
      setPath('/home/ana/new/first.md');
      return true;
    });
    const kept = await keepImages([png('a.png')], false);
    assert.deepEqual(kept, [{ src: 'assets/a.png', alt: 'a' }]);
    assert.equal(commands[0].args.dir, '/home/ana/new');
  });
});
