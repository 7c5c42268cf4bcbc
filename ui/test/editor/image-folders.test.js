import { test } from 'node:test';
import assert from 'node:assert/strict';

import { installCrepePage } from '../helpers/crepe-page.js';

installCrepePage();
Range.prototype.getClientRects = () => [];
Range.prototype.getBoundingClientRect = () => ({ left: 0, right: 0, top: 0, bottom: 0, width: 0, height: 0 });

const { makeCrepe } = await import('../../src/editor/crepe-editor.js');
const { LateViews } = await import('../../src/editor/late-plugin-views.js');
const { configureImages, showImagesAgain, withImageOptions } = await import('../../src/editor/editor-images.js');
const { DocumentState } = await import('../../src/document/document-state.js');
const { editorViewCtx } = await import('@milkdown/kit/core');
const { undoDepth } = await import('@milkdown/kit/prose/history');

const view = (crepe) => crepe.editor.ctx.get(editorViewCtx);

LateViews.later = () => {};
const root = document.getElementById('editor');
const settle = () => new Promise((resolve) => setTimeout(resolve, 50));

// The folder each image of the editor is loaded from, in document order.
function imageFolders() {
  return [...root.querySelectorAll('img')].map((img) => new URL(img.getAttribute('src')).searchParams.get('dir'));
}

test('after the document moved to another folder, every image is loaded from there; the text and its undo stay', async () => {
  const text = 'Inline ![a](pics/a.png) here.\n\n![b](pics/b.png)\n\n> ![c](../c.png "C")\n';
  DocumentState.currentPath = '/home/ana/old/notes.md';
  const crepe = makeCrepe(withImageOptions({ root, defaultValue: text }));
  configureImages(crepe);
  await crepe.create();
  await settle();
  assert.deepEqual(imageFolders(), ['/home/ana/old', '/home/ana/old', '/home/ana/old']);
  const before = { markdown: crepe.getMarkdown(), undo: undoDepth(view(crepe).state) };

  DocumentState.currentPath = '/home/ana/new place/notes.md';
  showImagesAgain(crepe);
  await settle();
  assert.deepEqual(imageFolders(), ['/home/ana/new place', '/home/ana/new place', '/home/ana/new place']);
  assert.equal(crepe.getMarkdown(), before.markdown);
  assert.equal(undoDepth(view(crepe).state), before.undo);

  // A second move is followed as well.
  DocumentState.currentPath = '/srv/notes.md';
  showImagesAgain(crepe);
  await settle();
  assert.deepEqual(imageFolders(), ['/srv', '/srv', '/srv']);
  await crepe.destroy();
});
