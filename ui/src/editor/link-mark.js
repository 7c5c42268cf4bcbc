// Text typed right after a link is not part of the link. A link that took
// in what is typed after it could no longer be written as it stood: a bare
// address would need brackets, and a reference link ([label] or
// [text][label]) would name a label that has no definition.
import { linkSchema } from '@milkdown/kit/preset/commonmark';

export const linkEndsWhereItStood = linkSchema.extendSchema((previous) => (ctx) => ({
  ...previous(ctx),
  inclusive: false,
}));
