// Find and replace in the real editor: what a query finds with each option,
// replacing one match and all of them (marks kept, one undo step, every
// other block written back as it was), and the bar's keys.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { installCrepePage } from '../helpers/crepe-page.js';

const page = installCrepePage();
// jsdom has no layout: ranges have no boxes (scrolling to a match asks).
page.window.Range.prototype.getClientRects = () => [];
page.window.Range.prototype.getBoundingClientRect = () => ({ left: 0, right: 0, top: 0, bottom: 0, width: 0, height: 0 });
const { Event: PageEvent, KeyboardEvent: PageKeyboardEvent } = page.window;

const { EditorHost, currentMarkdown, initEditor, loadMarkdown, wholeDocumentLoaded } = await import(
  '../../src/editor/editor-host.js'
);
const { editorViewCtx } = await import('@milkdown/kit/core');
const { undo } = await import('@milkdown/kit/prose/history');
const { compileQuery } = await import('../../src/find/find-query.js');
const { matchesBetween } = await import('../../src/find/match-index.js');
const { Find, currentMatch, replaceEvery, replaceCurrent, search } = await import('../../src/find/find-highlights.js');
const { connectFindBar } = await import('../../src/find/find-bar.js');
const { CodeBlockEditor } = await import('../../src/editor/code-blocks.js');
const { NodeSelection } = await import('@milkdown/kit/prose/state');

await initEditor(document.getElementById('editor'), () => {});

const view = () => EditorHost.editor.editor.action((ctx) => ctx.get(editorViewCtx));

async function open(text) {
  await loadMarkdown(text);
  await wholeDocumentLoaded();
  assert.equal(currentMarkdown(), text, 'saved as loaded');
  return view();
}

// The text of each match of `options` in the open document.
function found(options) {
  const query = compileQuery(options);
  const { doc } = view().state;
  return matchesBetween(query, doc).map(({ from, to }) => doc.textBetween(from, to));
}

const SAMPLE = [
  '# Café notes',
  '',
  'The **bo**ld word, a bold_face name and BOLD letters.',
  '',
  '- item one: café and CAFÉ',
  '- item two: 😀 smile 😀',
  '',
  '```js',
  'const bold = cafe(1);',
  '```',
  '',
  'Date 2024-05-06 and 2023-01-02; cost $5.',
  '',
].join('\n');

describe('what a query finds', () => {
  const cases = [
    { name: 'plain text, any case, across marks', options: { text: 'bold' }, found: ['bold', 'bold', 'BOLD', 'bold'] },
    { name: 'match case', options: { text: 'bold', caseSensitive: true }, found: ['bold', 'bold', 'bold'] },
    // bold_face is one word: `_` is a word character.
    { name: 'whole word', options: { text: 'bold', wholeWord: true }, found: ['bold', 'BOLD', 'bold'] },
    { name: 'accented letters, any case', options: { text: 'café' }, found: ['Café', 'café', 'CAFÉ'] },
    { name: 'accented letters are not their plain ones', options: { text: 'cafe' }, found: ['cafe'] },
    { name: 'emoji', options: { text: '😀' }, found: ['😀', '😀'] },
    { name: 'regular expression with groups', options: { text: '(\\d{4})-(\\d\\d)', regex: true }, found: ['2024-05', '2023-01'] },
    { name: 'regular expression with the u flag', options: { text: '\\p{Lu}{4}', regex: true, caseSensitive: true }, found: ['BOLD', 'CAFÉ'] },
    { name: 'text that is syntax in an expression', options: { text: '$5.' }, found: ['$5.'] },
    { name: 'a match never crosses a block boundary', options: { text: 'notes\\s+The', regex: true }, found: [] },
    { name: 'inside code', options: { text: 'cafe(1)' }, found: ['cafe(1)'] },
    { name: 'an expression that matches empty text finds nothing empty', options: { text: 'x*', regex: true }, found: [] },
  ];
  test('a table of queries and options', async () => {
    await open(SAMPLE);
    for (const { name, options, found: expected } of cases) assert.deepEqual(found(options), expected, name);
  });

  test('an empty query looks for nothing; an invalid expression says why and finds nothing', () => {
    assert.equal(compileQuery({ text: '' }), null);
    const invalid = compileQuery({ text: '(a', regex: true });
    assert.match(invalid.error, /^Invalid expression: /);
    assert.equal(compileQuery({ text: '(a' }).error, undefined, 'as plain text it is fine');
    assert.doesNotThrow(() => search(invalid, view()));
    assert.equal(Find.query, null);
  });
});

// The text of `markdown` with `from` replaced by `to` in the line that holds
// `line` only.
function inLine(markdown, line, from, to) {
  return markdown.replace(line, line.split(from).join(to));
}

describe('replacing', () => {
  const text = [
    'Setext title',
    '============',
    '',
    '* a list &amp; more',
    '* written   with stars',
    '',
    'A **cat** and a [cat](https://example.org/cat) and cat.',
    '',
    'Untouched &copy; text  ',
    'with a hard break.',
    '',
    '```',
    'cat > file',
    '```',
    '',
  ].join('\n');

  test('replace all keeps marks, writes only the changed blocks anew and is undone in one step', async () => {
    const editorView = await open(text);
    search(compileQuery({ text: 'cat', wholeWord: true }), editorView);
    assert.equal(replaceEvery('dog', editorView), 4);
    let expected = inLine(text, 'A **cat** and a [cat](https://example.org/cat) and cat.', ' cat', ' dog');
    expected = expected.replace('A **cat**', 'A **dog**').replace('[cat](', '[dog](').replace('cat > file', 'dog > file');
    assert.equal(currentMarkdown(), expected);
    const marks = [];
    editorView.state.doc.descendants((node) => {
      if (node.isText && node.text.includes('dog')) marks.push(node.marks.map((mark) => mark.type.name).join(','));
    });
    assert.deepEqual(marks, ['strong', 'link', '', '']);
    undo(editorView.state, editorView.dispatch);
    assert.equal(currentMarkdown(), text);
  });

  test('replace with groups, one at a time, going to the next', async () => {
    const editorView = await open('Dates 2024-05-06 and 2023-01-02.\n\nUntouched  *em*\n');
    search(compileQuery({ text: '(\\d{4})-(\\d\\d)-(\\d\\d)', regex: true }), editorView);
    replaceCurrent('$3.$2.$1 ($&, $$)', editorView);
    assert.equal(currentMarkdown(), 'Dates 06.05.2024 (2024-05-06, $) and 2023-01-02.\n\nUntouched  *em*\n');
    const { from, to } = currentMatch(editorView);
    assert.equal(editorView.state.doc.textBetween(from, to), '2023-01-02');
    replaceCurrent('$3.$2.$1', editorView);
    assert.equal(currentMarkdown(), 'Dates 06.05.2024 (2024-05-06, $) and 02.01.2023.\n\nUntouched  *em*\n');
  });
});

describe('code blocks drawn by CodeMirror', () => {
  test('their matches show in CodeMirror, the current one apart, and follow the search', async () => {
    CodeBlockEditor.later = (start) => start();
    const editorView = await open('Before fish.\n\n```js\nconst fish = fish + 1;\n```\n');
    // The code-block editor arrives, and the block is drawn by it.
    for (let tries = 0; tries < 200 && editorView.dom.querySelector('.milkdown-code-block')?.contentEditable !== 'false'; tries += 1) {
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    let at = null;
    editorView.state.doc.forEach((node, offset) => {
      if (node.type.name === 'code_block') at = offset;
    });
    // Selected, the block sets CodeMirror up.
    editorView.dispatch(editorView.state.tr.setSelection(NodeSelection.create(editorView.state.doc, at)));
    const content = () => editorView.dom.querySelector('.milkdown-code-block .cm-content');
    assert.ok(content(), 'CodeMirror is set up');
    search(compileQuery({ text: 'fish' }), view());
    await new Promise((resolve) => setTimeout(resolve, 20));
    const shown = () => [...content().querySelectorAll('.penrill-find-match')].map((one) => one.textContent);
    assert.deepEqual(shown(), ['fish', 'fish']);
    // The search starts at the selected block; the next match is its second.
    const { goToMatch } = await import('../../src/find/find-highlights.js');
    goToMatch(false, editorView);
    await new Promise((resolve) => setTimeout(resolve, 20));
    assert.deepEqual([...content().querySelectorAll('.penrill-find-current')].map((one) => one.textContent), ['fish']);
    assert.equal(content().querySelectorAll('.penrill-find-match')[1].classList.contains('penrill-find-current'), true);
    search(null, editorView);
    await new Promise((resolve) => setTimeout(resolve, 20));
    assert.deepEqual(shown(), []);
  });
});

describe('the find bar', () => {
  const host = document.getElementById('editor');
  const parent = document.createElement('div');
  host.replaceWith(parent);
  parent.append(host);
  const { bar, field, replacement } = connectFindBar(document, host);
  const key = (target, init) => target.dispatchEvent(new PageKeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init }));
  const settle = () => new Promise((resolve) => setTimeout(resolve, 20));
  const count = () => bar.querySelector('.find-count').textContent;

  test('Ctrl+F, typing, Enter and Shift+Enter, Escape', async () => {
    const editorView = await open('One fish, two fish.\n\nRed fish, blue FISH.\n');
    key(editorView.dom, { key: 'f', ctrlKey: true });
    assert.equal(bar.hidden, false);
    assert.equal(document.activeElement, field);
    field.value = 'fish';
    field.dispatchEvent(new PageEvent('input'));
    await settle();
    assert.equal(count(), '1 of 4');
    key(field, { key: 'Enter' });
    await settle();
    assert.equal(count(), '2 of 4');
    key(field, { key: 'Enter', shiftKey: true });
    key(field, { key: 'Enter', shiftKey: true });
    await settle();
    assert.equal(count(), '4 of 4', 'previous wraps round');
    assert.ok(host.querySelectorAll('.penrill-find-current').length === 1, 'the current match is shown apart');
    assert.equal(host.querySelectorAll('.penrill-find-match').length, 4);
    key(field, { key: 'Escape' });
    assert.equal(bar.hidden, true);
    const { from, to } = editorView.state.selection;
    assert.equal(editorView.state.doc.textBetween(from, to), 'FISH');
    assert.equal(host.querySelectorAll('.penrill-find-match').length, 0);
  });

  test('an invalid expression, no results, and Ctrl+H replace all', async () => {
    const editorView = await open('One fish, two fish.\n');
    key(editorView.dom, { key: 'h', ctrlKey: true });
    assert.equal(bar.querySelector('.find-replace-row').hidden, false);
    bar.querySelector('.find-regex').checked = true;
    field.value = 'fish(';
    field.dispatchEvent(new PageEvent('input'));
    assert.match(count(), /^Invalid expression: /);
    field.value = 'bird';
    field.dispatchEvent(new PageEvent('input'));
    await settle();
    assert.equal(count(), 'No results');
    field.value = 'f(ish)';
    field.dispatchEvent(new PageEvent('input'));
    replacement.value = 'd$1';
    bar.querySelector('.replace-all').click();
    assert.equal(count(), 'Replaced 2');
    assert.equal(currentMarkdown(), 'One dish, two dish.\n');
    key(field, { key: 'Escape' });
    bar.querySelector('.find-regex').checked = false;
  });
});
