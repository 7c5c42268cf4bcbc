import { describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { installCrepePage } from '../helpers/crepe-page.js';
import { packageMarkdown } from '../helpers/package-markdown.js';

installCrepePage();
Range.prototype.getClientRects = () => [];
Range.prototype.getBoundingClientRect = () => ({ left: 0, right: 0, top: 0, bottom: 0, width: 0, height: 0 });

const { makeCrepe } = await import('../../src/editor/crepe-editor.js');
const { keepSource } = await import('../../src/markdown/faithful-markdown.js');
const { LateViews } = await import('../../src/editor/late-plugin-views.js');
const { editorViewCtx } = await import('@milkdown/kit/core');
const { NodeSelection, TextSelection } = await import('@milkdown/kit/prose/state');

LateViews.later = () => {};
const root = document.getElementById('editor');

async function editorWith(markdown) {
  root.replaceChildren();
  const crepe = makeCrepe({ root, defaultValue: markdown });
  const source = keepSource(crepe);
  await crepe.create();
  const view = crepe.editor.action((ctx) => ctx.get(editorViewCtx));
  return { crepe, view, markdown: () => source.markdown() };
}

// The position of the HTML node whose source starts with `start`.
function htmlAt(view, start) {
  let found = null;
  view.state.doc.descendants((node, pos) => {
    if (found === null && node.type.name === 'html' && node.attrs.value.startsWith(start)) found = pos;
  });
  assert.notEqual(found, null, `an HTML node starting ${start}`);
  return found;
}

// Nothing in the editor's DOM that could run, load or submit anything, and
// nothing drawn from HTML that loads from elsewhere (Markdown images load as
// written, as before).
const UNSAFE = 'script, iframe, frame, object, embed, form, input, button, meta, base, link, style, svg, math, video, audio, source';
const LOADING = ['src', 'srcset', 'href', 'action', 'formaction', 'data', 'poster', 'background', 'style'];

function assertInert(dom) {
  // (The editor's own controls draw their icons as SVG.)
  for (const element of dom.querySelectorAll(UNSAFE)) {
    assert.equal(element.closest('[data-type="html"], p'), null, `no element that runs, loads or submits: ${element.outerHTML}`);
  }
  for (const element of dom.querySelectorAll('*')) {
    for (const { name, value } of element.attributes) {
      assert.ok(!/^on/i.test(name), `no handler: ${element.outerHTML}`);
      if (!LOADING.includes(name)) continue;
      if (name === 'style') {
        assert.ok(element.closest('.penrill-html-block, .penrill-html-editing') === null || !/url\(|position/i.test(value), value);
      } else if (name === 'src') {
        if (element.closest('[data-type="html"]') === null) continue;
        assert.match(value, /^(?:penrill-image:\/\/local\/|data:image\/)/, `only local images load: ${value}`);
      } else if (name === 'href') {
        assert.doesNotMatch(value.replace(/[\u0000-\u0020]/g, ''), /^(?:javascript|data|vbscript):/i, value);
      } else {
        assert.ok(element.closest('.penrill-html-block, [data-type="html"]') === null, `${name} on ${element.outerHTML}`);
      }
    }
  }
}

// A note holding each attack, with the plain HTML readers write beside them.
const NOTE = `# HTML in a note

<!-- lint disable maximum-line-length -->

<script>window.canary = true</script>

<img src=x onerror="window.canary = true">

<svg onload="window.canary = true"><circle r="4"/></svg>

<iframe src="https://evil.example/"></iframe>

<object data="https://evil.example/x.swf"></object>

<form action="https://evil.example/"><button>Send</button></form>

<a href="javascript:window.canary = true">click me</a>

<meta http-equiv="refresh" content="0;url=https://evil.example/">

<style>#toolbar { display: none }</style>

<base href="https://evil.example/">

<link rel="stylesheet" href="https://evil.example/x.css">

<img src="https://example.org/remote.png" alt="Remote">

<details>
<summary>More</summary>

Hidden *text*.

</details>

<table>
<tr><th>Key</th><th>Action</th></tr>
<tr><td>F1</td><td>Help</td></tr>
</table>

<p align="center"><img src="assets/logo.png" width="96"></p>

Press <kbd>Ctrl</kbd>+<kbd>S</kbd> to save H<sub>2</sub>O<br>now. <!-- a hidden remark --> <foo>unknown</foo>

<a id="v1.0.0"></a>

## Version 1.0.0
`;

describe('HTML in the editor', () => {
  test('the attacks show, none can run or load anything, and the note is written back unchanged', async () => {
    const { view, markdown } = await editorWith(NOTE);
    assertInert(view.dom);
    const byStart = (start) => view.nodeDOM(htmlAt(view, start));
    // Blocks that render nothing show their source, dimmed; tags inside a
    // paragraph show as written.
    for (const start of ['<script>', '<iframe', '<meta', '<style>', '<base', '<link']) {
      const dom = byStart(start);
      assert.ok(dom.classList.contains('penrill-html-unrendered'), start);
      assert.equal(dom.textContent, view.state.doc.nodeAt(htmlAt(view, start)).attrs.value);
    }
    for (const start of ['<svg', '<object']) {
      assert.ok(byStart(start).classList.contains('penrill-html-text'), start);
      assert.equal(byStart(start).textContent, view.state.doc.nodeAt(htmlAt(view, start)).attrs.value);
    }
    assert.equal(byStart('<form').textContent, 'Send');
    const link = view.nodeDOM(htmlAt(view, '<a href="javascript') - 1).querySelector('a');
    assert.equal(link.textContent, 'click me');
    assert.equal(link.hasAttribute('href'), false);
    assert.equal(byStart('<img src=x').querySelector('img').getAttribute('src'), 'penrill-image://local/?dir=&src=x');
    assert.equal(byStart('<img src="https').querySelector('.penrill-html-remote-image').title, 'https://example.org/remote.png');
    // The plain HTML as it renders.
    const details = byStart('<details>').querySelector('details > summary');
    assert.equal(details.textContent, 'More');
    assert.deepEqual([...byStart('<table>').querySelectorAll('td, th')].map((cell) => cell.textContent), ['Key', 'Action', 'F1', 'Help']);
    const centred = byStart('<p align="center">').querySelector('p[align="center"] > img');
    assert.equal(centred.getAttribute('src'), 'penrill-image://local/?dir=&src=assets%2Flogo.png');
    assert.equal(centred.getAttribute('width'), '96');
    // The comment is a mark with its text on hover, no text of its own.
    const comment = byStart('<!-- lint');
    assert.ok(comment.classList.contains('penrill-html-comment'));
    assert.equal(comment.textContent, '');
    assert.equal(comment.title, '<!-- lint disable maximum-line-length -->');
    assert.equal(markdown(), NOTE);
  });

  test('inline tags: known pairs draw their element around the text, the rest shows as written', async () => {
    const { view, markdown } = await editorWith(NOTE);
    const paragraph = view.nodeDOM(htmlAt(view, '<kbd>') - 'Press '.length - 1);
    assert.deepEqual([...paragraph.querySelectorAll('kbd')].map((key) => key.textContent), ['Ctrl', 'S']);
    assert.equal(paragraph.querySelector('sub').textContent, '2');
    assert.equal(paragraph.querySelectorAll('br:not(.ProseMirror-trailingBreak)').length, 1);
    const remark = view.nodeDOM(htmlAt(view, '<!-- a hidden'));
    assert.equal(remark.textContent, '');
    assert.equal(remark.title, '<!-- a hidden remark -->');
    assert.equal(view.nodeDOM(htmlAt(view, '<foo>')).textContent, '<foo>');
    // The tags of a pair show nothing themselves.
    assert.equal(view.nodeDOM(htmlAt(view, '<kbd>')).textContent, '');
    const anchor = view.nodeDOM(htmlAt(view, '<a id='));
    assert.ok(anchor.classList.contains('penrill-html-anchor'));
    assert.equal(anchor.title, '<a id="v1.0.0">');

    // Text typed inside a pair is inside its element; a pair that loses its
    // closing tag shows both as text again.
    const inside = htmlAt(view, '<kbd>') + 1;
    view.dispatch(view.state.tr.insertText('Left', inside));
    assert.deepEqual([...paragraph.querySelectorAll('kbd')].map((key) => key.textContent), ['LeftCtrl', 'S']);
    const closing = htmlAt(view, '</kbd>');
    view.dispatch(view.state.tr.delete(closing, closing + 1));
    assert.deepEqual([...paragraph.querySelectorAll('kbd')].map((key) => key.textContent), ['S']);
    assert.equal(view.nodeDOM(htmlAt(view, '<kbd>')).textContent, '<kbd>');
    assert.match(markdown(), /^Press <kbd>LeftCtrl\+<kbd>S<\/kbd> to save/m);
  });

  test('an unsafe inline link keeps its text and loses its address', async () => {
    const { view } = await editorWith('See <a href="javascript:alert(1)">this</a> and <a href="https://example.org/" onclick="x()">that</a>.\n');
    const links = [...view.dom.querySelectorAll('p a')];
    assert.deepEqual(
      links.map((link) => [link.textContent, link.getAttribute('href'), link.getAttribute('onclick')]),
      [
        ['this', null, null],
        ['that', 'https://example.org/', null],
      ],
    );
  });

  test('the selection on an HTML block opens its source; typing changes only that block, leaving renders it again', async () => {
    const { view, markdown } = await editorWith(NOTE);
    const at = htmlAt(view, '<table>');
    const source = view.state.doc.nodeAt(at).attrs.value;
    view.dispatch(view.state.tr.setSelection(NodeSelection.create(view.state.doc, at)));
    const area = view.nodeDOM(at).querySelector('textarea');
    assert.ok(area, 'a source editor');
    assert.equal(area.value, source);
    assert.equal(document.activeElement, area);
    assert.ok(view.nodeDOM(at).classList.contains('milkdown-code-block'), "the code block's look");

    area.value = source.replace('Help', 'Help <b>me</b>');
    area.setSelectionRange(area.value.length, area.value.length);
    area.dispatchEvent(new window.Event('input', { bubbles: true }));
    const expected = NOTE.replace('<td>Help</td>', '<td>Help <b>me</b></td>');
    assert.equal(markdown(), expected);
    assert.equal(view.nodeDOM(at).querySelector('textarea'), area, 'the same editor goes on');

    // Down on its last line leaves the block below it, which renders again.
    area.dispatchEvent(new window.KeyboardEvent('keydown', { key: 'ArrowDown', bubbles: true, cancelable: true }));
    assert.ok(view.state.selection.from > at);
    assert.equal(view.nodeDOM(at).querySelector('textarea'), null);
    assert.equal(view.nodeDOM(at).querySelector('td:last-child b').textContent, 'me');
    assert.equal(markdown(), expected);
  });

  test('a caret put inside an HTML block selects it, from the side it came', async () => {
    const { view } = await editorWith('Before\n\n<div>\n<b>Bold</b>\n</div>\n\nAfter\n');
    const at = htmlAt(view, '<div>');
    // Not while the editor is not the user's.
    view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, at + 1)));
    assert.ok(view.state.selection instanceof TextSelection);
    view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, 1)));
    view.focus();
    view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, at + 1)));
    assert.ok(view.state.selection instanceof NodeSelection);
    assert.equal(view.state.selection.from, at);
    const area = view.nodeDOM(at).querySelector('textarea');
    assert.equal(area.selectionStart, area.value.length, 'coming from after, the caret is at the end');
    // Up on the first line leaves it above.
    area.setSelectionRange(0, 0);
    area.dispatchEvent(new window.KeyboardEvent('keydown', { key: 'ArrowUp', bubbles: true, cancelable: true }));
    assert.equal(view.state.selection.$head.parent.textContent, 'Before');
    assert.equal(view.nodeDOM(at).querySelector('b').textContent, 'Bold');
  });

  test("the packages' own Markdown with HTML is written back unchanged and renders nothing unsafe", async () => {
    const files = packageMarkdown({ names: /^README\.md$/i, maxBytes: 64 * 1024 }).filter(({ text }) => /^<(?:p|div|table|details|img|a|h1)\b/im.test(text));
    assert.ok(files.length >= 5, `found ${files.length}`);
    for (const { name, text } of files.slice(0, 12)) {
      const { view, markdown, crepe } = await editorWith(text);
      assertInert(view.dom);
      assert.equal(markdown(), text, name);
      await crepe.destroy();
    }
  });
});
