// Text that is not prose is not spell checked: inline code, and the
// addresses typed into the link and image editors. Code blocks and formulas
// are CodeMirror editors, which turn checking off themselves; inline
// formulas are drawn, not edited, so nothing checks them.

import { inlineCodeAttr } from '@milkdown/kit/preset/commonmark';

export function leaveCodeUnchecked(editor) {
  editor.config((ctx) => {
    ctx.set(inlineCodeAttr.key, () => ({ spellcheck: 'false' }));
  });
}

// The link tooltip's address and the image editors' address fields; an image
// caption is prose and stays checked.
const ADDRESS_INPUTS = '.link-edit input, .link-importer input';

// Those fields are made and remade by their components; each is set as it
// takes the focus, before anything is typed into it.
export function leaveAddressesUnchecked(root) {
  root.addEventListener('focusin', (event) => {
    if (event.target?.matches?.(ADDRESS_INPUTS)) event.target.setAttribute('spellcheck', 'false');
  });
}
