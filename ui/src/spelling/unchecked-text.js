// Text that is not prose is not spell checked: inline code here (code blocks
// and formulas are CodeMirror editors, which turn checking off themselves;
// inline formulas are drawn, not edited, so nothing checks them).

import { inlineCodeAttr } from '@milkdown/kit/preset/commonmark';

export function leaveCodeUnchecked(editor) {
  editor.config((ctx) => {
    ctx.set(inlineCodeAttr.key, () => ({ spellcheck: 'false' }));
  });
}
