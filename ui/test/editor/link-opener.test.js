import { beforeEach, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { JSDOM } from 'jsdom';
import { standInWebkit } from '../helpers/native-shell.js';

const dom = new JSDOM(
  '<!doctype html><body><div id="editor"><p><a href="https://example.org/a?b=1">web</a> ' +
    '<a href="other.md">other</a> <a href="javascript:alert(1)">bad</a> <span id="plain">text</span>' +
    '</p><div class="link-preview"><a class="link-display" href="#" target="_blank">other.md</a></div>' +
    '</div><a id="outside" href="https://example.org">out</a><div id="toast" hidden></div></body>',
);
globalThis.window = dom.window;
globalThis.document = dom.window.document;
globalThis.navigator = dom.window.navigator;

const operations = [];
window.webkit = standInWebkit({
  penrill_shell(message) {
    operations.push(message);
    return null;
  },
});

const { connectLinkOpener, linkTarget } = await import('../../src/editor/link-opener.js');
const { setPath } = await import('../../src/document/document-state.js');

describe('where a link leads', () => {
  test('each kind of address', () => {
    const doc = '/home/ana/notes/plan.md';
    const cases = [
      ['https://example.org/x', { kind: 'external', target: 'https://example.org/x' }],
      ['HTTP://example.org', { kind: 'external', target: 'HTTP://example.org' }],
      ['mailto:ana@example.org', { kind: 'external', target: 'mailto:ana@example.org' }],
      ['other.md', { kind: 'document', target: '/home/ana/notes/other.md' }],
      ['./sub/Deep.MARKDOWN', { kind: 'document', target: '/home/ana/notes/sub/Deep.MARKDOWN' }],
      ['../up/x.md#part', { kind: 'document', target: '/home/ana/up/x.md' }],
      ['my%20notes/b%C3%A4r.md', { kind: 'document', target: '/home/ana/notes/my notes/bär.md' }],
      ['report.pdf', { kind: 'file', target: '/home/ana/notes/report.pdf' }],
      ['/srv/share/sheet.ods?x', { kind: 'file', target: '/srv/share/sheet.ods' }],
      ['file:///srv/a%20b.md', { kind: 'document', target: '/srv/a b.md' }],
      ['file://elsewhere/srv/a.md', { kind: 'refused', reason: 'not a local file' }],
      ['javascript:alert(1)', { kind: 'refused', reason: 'penrill opens only web, mail and file links' }],
      ['#section', { kind: 'none' }],
      ['', { kind: 'none' }],
    ];
    for (const [href, expected] of cases) assert.deepEqual(linkTarget(href, doc), expected, href);
  });

  test('relative links of a document without a folder, or with a relative one', () => {
    assert.equal(linkTarget('other.md', null).kind, 'refused');
    assert.deepEqual(linkTarget('/abs/x.md', null), { kind: 'document', target: '/abs/x.md' });
    assert.deepEqual(linkTarget('other.md', 'plan.md'), { kind: 'document', target: 'other.md' });
    assert.deepEqual(linkTarget('../x.md', 'sub/plan.md'), { kind: 'document', target: 'x.md' });
  });
});

describe('clicks on links in the editor', () => {
  const opened = [];
  const host = document.getElementById('editor');
  connectLinkOpener(host, async (path) => {
    opened.push(path);
  });
  setPath('/home/ana/notes/plan.md');

  beforeEach(() => {
    opened.length = 0;
    operations.length = 0;
    document.getElementById('toast').textContent = '';
  });

  function click(target, init = {}) {
    const event = new dom.window.MouseEvent('click', { bubbles: true, cancelable: true, button: 0, ...init });
    target.dispatchEvent(event);
    return event;
  }
  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

  test('a plain click never follows the link and opens nothing', async () => {
    const event = click(host.querySelector('a[href^="https"]'));
    await settle();
    assert.equal(event.defaultPrevented, true);
    assert.deepEqual(operations, []);
    assert.deepEqual(opened, []);
  });

  test('Ctrl+click hands a web address to the default application', async () => {
    click(host.querySelector('a[href^="https"]'), { ctrlKey: true });
    await settle();
    assert.deepEqual(operations, [{ op: 'opener.open_path', args: { path: 'https://example.org/a?b=1' } }]);
  });

  test('Ctrl+click (or Meta+click) on a Markdown link opens it in penrill', async () => {
    click(host.querySelector('a[href="other.md"]'), { ctrlKey: true });
    click(host.querySelector('a[href="other.md"]'), { metaKey: true });
    await settle();
    assert.deepEqual(opened, ['/home/ana/notes/other.md', '/home/ana/notes/other.md']);
    assert.deepEqual(operations, []);
  });

  test("a plain click on the link tooltip's address opens it", async () => {
    const event = click(host.querySelector('.link-display'));
    await settle();
    assert.equal(event.defaultPrevented, true);
    assert.deepEqual(opened, ['/home/ana/notes/other.md']);
  });

  test('an address of another kind is refused with a message', async () => {
    click(host.querySelector('a[href^="javascript"]'), { ctrlKey: true });
    await settle();
    assert.deepEqual(operations, []);
    assert.equal(
      document.getElementById('toast').textContent,
      'Cannot open javascript:alert(1): penrill opens only web, mail and file links',
    );
  });

  test('clicks elsewhere are left to the editor', async () => {
    assert.equal(click(host.querySelector('#plain'), { ctrlKey: true }).defaultPrevented, false);
    assert.equal(click(document.getElementById('outside'), { ctrlKey: true }).defaultPrevented, false);
    await settle();
    assert.deepEqual(operations, []);
  });
});
