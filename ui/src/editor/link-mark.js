// Text typed right after a link is not part of it. A link that took in what
// is typed after it could no longer be written as it stood: a bare address
// would need brackets, and a reference link ([label] or [text][label])
// would name a label that has no definition.
import { linkSchema } from '@milkdown/kit/preset/commonmark';
import { $prose } from '@milkdown/kit/utils';
import { createVirtualCursor } from 'prosemirror-virtual-cursor';

export const linkEndsWhereItStood = linkSchema.extendSchema((previous) => (ctx) => ({
  ...previous(ctx),
  inclusive: false,
}));

// Crepe's virtual cursor, told that links end where they stood as inline
// code does: it shows which side of a link's end the caret is on, and the
// arrow keys choose the side, so typing into a link at its end is still one
// key away. Crepe's own (made with `virtual: false` on its cursor feature)
// would warn about the link mark at every load.
export const virtualCursor = $prose(() => createVirtualCursor({ skipWarning: ['inlineCode', 'link'] }));
