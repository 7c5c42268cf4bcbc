// The editor's first document as its own bookkeeping would leave it after
// the first transaction: heading ids set and the empty paragraph kept at the
// end for the cursor. Made so before the first state exists, nothing is left
// for the first transaction to do: no id transaction while the view is being
// made (which would draw the headings twice and lay the page out again), and
// no paragraph appended to whatever transaction comes first (a list item
// drawing itself), which would be reported as a change and could be undone.

import { editorStateOptionsCtx } from '@milkdown/kit/core';
import { trailingConfig } from '@milkdown/kit/plugin/trailing';

import { docWithHeadingIds } from './block-sync.js';

// `doc` with the empty paragraph the editor appends after a last block that
// is neither a paragraph nor a heading.
function withTrailingParagraph(ctx, doc, schema) {
  let config;
  try {
    config = ctx.get(trailingConfig.key);
  } catch {
    return doc;
  }
  const state = { doc, schema };
  if (!config.shouldAppend(doc.lastChild, state)) return doc;
  const paragraph = config.getNode(state);
  return paragraph ? doc.copy(doc.content.addToEnd(paragraph)) : doc;
}

// Installs the above on `crepe` (before its creation); for an editor whose
// heading ids this page keeps (block-sync.js).
export function completeFirstStateOf(crepe) {
  crepe.editor.use((ctx) => {
    ctx.update(editorStateOptionsCtx, (previous) => (options) => {
      const result = previous(options);
      if (!result.doc) return result;
      const doc = withTrailingParagraph(ctx, docWithHeadingIds(ctx, result.doc), result.schema);
      return { ...result, doc };
    });
    return () => {};
  });
}
