// Text keeps the character references and escapes it was written with. The
// parse decodes `&amp;`, `&#10;` or `\*` into the characters they stand for,
// and a paragraph written anew would write those characters plainly (or
// escaped in the serialiser's own way). The source of each loaded text run
// that differs from its characters is kept by its characters, and the
// serialiser writes a run that is still the same characters as it was.

// Adds to `forms` the source of each text run of `tree` (parsed from
// `text`) that is written otherwise than its characters, on one line (a
// run over several lines holds the indentation of its container).
export function noteTextForms(tree, text, forms) {
  const visit = (node) => {
    if (node.type === 'text') {
      const start = node.position?.start?.offset;
      const end = node.position?.end?.offset;
      if (!Number.isInteger(start) || !Number.isInteger(end)) return;
      const source = text.slice(start, end);
      if (source !== node.value && !/[\r\n]/.test(source) && !forms.has(node.value)) forms.set(node.value, source);
      return;
    }
    if (node.children) for (const child of node.children) visit(child);
  };
  visit(tree);
  return forms;
}

// The serialiser's text handler that writes such a run as it was written
// (the `textForms` setting, a Map as above), and other text with `text`,
// the handler it takes the place of.
export function textAsWritten(text) {
  return (node, parent, state, info) => state.options.textForms?.get(node.value) ?? text(node, parent, state, info);
}
