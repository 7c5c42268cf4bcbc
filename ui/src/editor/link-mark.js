// Text typed right after a link is not part of it. A link that took in what
// is typed after it could no longer be written as it stood: a bare address
// would need brackets, and a reference link ([label] or [text][label])
// would name a label that has no definition.
import { imageSchema, linkSchema } from '@milkdown/kit/preset/commonmark';
import { $prose } from '@milkdown/kit/utils';
import { createVirtualCursor } from 'prosemirror-virtual-cursor';

import { referenceDefinitions, referenceNode } from '../markdown/reference-links.js';

// The lookup of the document's definitions, or null when none is kept.
const definitionsIn = (ctx) => (ctx.isInjected(referenceDefinitions) ? ctx.get(referenceDefinitions) : null);

// Links also keep the reference form they were written in (reference-links.js)
// while they point where their definition does.
export const linkEndsWhereItStood = linkSchema.extendSchema((previous) => (ctx) => {
  const base = previous(ctx);
  return {
    ...base,
    inclusive: false,
    attrs: { ...base.attrs, reference: { default: null } },
    parseMarkdown: {
      match: base.parseMarkdown.match,
      runner: (state, node, markType) => {
        state.openMark(markType, { href: node.url, title: node.title, reference: node.reference ?? null });
        state.next(node.children);
        state.closeMark(markType);
      },
    },
    toMarkdown: {
      match: base.toMarkdown.match,
      runner: (state, mark) => {
        const { href, title, reference } = mark.attrs;
        const written = referenceNode(reference, href, title, definitionsIn(ctx));
        if (written) state.withMark(mark, 'linkReference', undefined, written);
        else base.toMarkdown.runner(state, mark);
      },
    },
  };
});

// Images written as references keep that form the same way.
export const imageKeepsReference = imageSchema.extendSchema((previous) => (ctx) => {
  const base = previous(ctx);
  return {
    ...base,
    attrs: { ...base.attrs, reference: { default: null } },
    parseMarkdown: {
      match: base.parseMarkdown.match,
      runner: (state, node, type) => {
        state.addNode(type, {
          src: node.url,
          alt: node.alt ?? '',
          title: node.title ?? '',
          reference: node.reference ?? null,
        });
      },
    },
    toMarkdown: {
      match: base.toMarkdown.match,
      runner: (state, node) => {
        const { src, alt, title, reference } = node.attrs;
        const written = referenceNode(reference, src, title, definitionsIn(ctx));
        if (written) state.addNode('imageReference', undefined, undefined, { ...written, alt });
        else base.toMarkdown.runner(state, node);
      },
    },
  };
});

// Crepe's virtual cursor, told that links end where they stood as inline
// code does: it shows which side of a link's end the caret is on, and the
// arrow keys choose the side, so typing into a link at its end is still one
// key away. Crepe's own (made with `virtual: false` on its cursor feature)
// would warn about the link mark at every load.
export const virtualCursor = $prose(() => createVirtualCursor({ skipWarning: ['inlineCode', 'link'] }));
