// A paragraph written anew (a word made bold, so its text cannot be spliced)
// keeps its reference links and images as they were written, while their
// definition gives the same address; otherwise they are written inline.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { installCrepePage } from '../helpers/crepe-page.js';

installCrepePage();

const { EditorHost, currentMarkdown, initEditor, loadMarkdown, wholeDocumentLoaded } = await import(
  '../../src/editor/editor-host.js'
);
const { editorViewCtx } = await import('@milkdown/kit/core');

await initEditor(document.getElementById('editor'), () => {});

const view = () => EditorHost.editor.editor.action((ctx) => ctx.get(editorViewCtx));

// The document position of the `nth` occurrence of `word` in the text of the
// first paragraph holding it.
function positionOf(doc, word) {
  let found = null;
  doc.descendants((node, pos) => {
    if (found !== null) return false;
    if (node.isText) {
      const at = node.text.indexOf(word);
      if (at >= 0) found = pos + at;
    }
    return true;
  });
  assert.notEqual(found, null, `"${word}" is in the document`);
  return found;
}

function makeBold(editorView, word) {
  const { state } = editorView;
  const from = positionOf(state.doc, word);
  editorView.dispatch(state.tr.addMark(from, from + word.length, state.schema.marks.strong.create()));
}

async function open(text) {
  await loadMarkdown(text);
  await wholeDocumentLoaded();
  assert.equal(currentMarkdown(), text, 'saved as loaded before the edit');
  return view();
}

// Gives the image block that shows `src` the alt text `alt`.
function retitleImageBlock(editorView, src, alt) {
  const { state } = editorView;
  let at = null;
  state.doc.forEach((node, offset) => {
    if (node.type.name === 'image-block' && node.attrs.src === src) at = offset;
  });
  assert.notEqual(at, null, `an image block shows ${src}`);
  editorView.dispatch(state.tr.setNodeMarkup(at, null, { ...state.doc.nodeAt(at).attrs, alt }));
}

const cases = [
  {
    name: 'full reference',
    text: 'A [JSON][json-org] format, plain.\n\n[json-org]: http://json.org/\n',
    saved: 'A [JSON][json-org] format, **plain**.\n\n[json-org]: http://json.org/\n',
  },
  {
    name: 'collapsed reference',
    text: 'Build with [Ninja][] and plain make.\n\n[Ninja]: https://ninja-build.org/\n',
    saved: 'Build with [Ninja][] and **plain** make.\n\n[Ninja]: https://ninja-build.org/\n',
  },
  {
    name: 'shortcut reference',
    text: 'First [install Python], then plain steps.\n\n[install Python]: https://python.org/ "Python"\n',
    saved: 'First [install Python], then **plain** steps.\n\n[install Python]: https://python.org/ "Python"\n',
  },
  {
    name: 'image reference',
    text: 'The logo ![logo][brand] and ![mark][] plain.\n\n[brand]: logo.png\n[mark]: mark.png\n',
    saved: 'The logo ![logo][brand] and ![mark][] **plain**.\n\n[brand]: logo.png\n[mark]: mark.png\n',
  },
  {
    name: 'label in another case than its definition',
    text: 'See [the Guide][GUIDE] and [Guide] for plain details.\n\n[guide]: https://example.org/guide\n',
    saved: 'See [the Guide][GUIDE] and [Guide] for **plain** details.\n\n[guide]: https://example.org/guide\n',
  },
  {
    // A definition inside a quote goes with the quote.
    name: 'definition removed',
    text: 'Read [the docs][d] plain.\n\n> [d]: https://example.org/docs\n> Quoted.\n',
    edit(editorView) {
      const { state } = editorView;
      let quote = null;
      state.doc.forEach((node, offset) => {
        if (node.type.name === 'blockquote') quote = { from: offset, to: offset + node.nodeSize };
      });
      editorView.dispatch(state.tr.delete(quote.from, quote.to));
      makeBold(editorView, 'plain');
    },
    saved: 'Read [the docs](https://example.org/docs) **plain**.\n',
  },
  {
    name: 'link text edited',
    text: 'Build with [Ninja][] and plain make.\n\n[Ninja]: https://ninja-build.org/\n',
    edit(editorView) {
      editorView.dispatch(editorView.state.tr.insertText('-', positionOf(editorView.state.doc, 'Ninja') + 3));
      makeBold(editorView, 'plain');
    },
    saved: 'Build with [Nin-ja][Ninja] and **plain** make.\n\n[Ninja]: https://ninja-build.org/\n',
  },
  {
    name: 'link address changed',
    text: 'A [JSON][json-org] format, plain.\n\n[json-org]: http://json.org/\n',
    edit(editorView) {
      const { state } = editorView;
      const from = positionOf(state.doc, 'JSON');
      const link = state.schema.marks.link;
      const mark = state.doc.resolve(from + 1).marks().find((one) => one.type === link);
      editorView.dispatch(
        state.tr.removeMark(from, from + 4, link).addMark(from, from + 4, link.create({ ...mark.attrs, href: 'https://www.json.org/' })),
      );
      makeBold(editorView, 'plain');
    },
    saved: 'A [JSON](https://www.json.org/) format, **plain**.\n\n[json-org]: http://json.org/\n',
  },
  // An image alone in its paragraph is shown as an image block.
  {
    name: 'image block of a full reference',
    text: '![logo][brand]\n\n[brand]: logo.png\n',
    edit: (editorView) => retitleImageBlock(editorView, 'logo.png', 'the logo'),
    saved: '![the logo][brand]\n\n[brand]: logo.png\n',
  },
  {
    name: 'image block of a shortcut reference, and an inline one beside it',
    text: 'Intro.\n\n![mark]\n\n![mark](mark.png)\n\n[mark]: mark.png\n',
    edit(editorView) {
      const { state } = editorView;
      editorView.dispatch(state.tr.insertText(' More.', state.doc.child(0).nodeSize - 1));
      retitleImageBlock(editorView, 'mark.png', 'mark');
      let blocks = 0;
      editorView.state.doc.forEach((node, offset) => {
        if (node.type.name !== 'image-block') return;
        blocks += 1;
        const { tr } = editorView.state;
        editorView.dispatch(tr.setNodeMarkup(offset, null, { ...node.attrs, alt: `mark ${blocks}` }));
      });
    },
    saved: 'Intro. More.\n\n![mark 1][mark]\n\n![mark 2](mark.png)\n\n[mark]: mark.png\n',
  },
];

describe('reference links in a paragraph written anew', () => {
  for (const { name, text, edit, saved } of cases) {
    test(name, async () => {
      const editorView = await open(text);
      if (edit) edit(editorView);
      else makeBold(editorView, 'plain');
      assert.equal(currentMarkdown(), saved);
    });
  }
});
