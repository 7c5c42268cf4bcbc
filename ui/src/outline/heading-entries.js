// The outline's entries: the document's top-level headings, in order, each
// with its level, its text and the index of its block. Headings inside block
// quotes or list items belong to those blocks and are not entries. A block's
// entry is remembered for its node, so after an edit only the changed blocks
// are looked at again.

const entries = new WeakMap();

function entryOf(block) {
  let entry = entries.get(block);
  if (entry === undefined) {
    entry = block.type.name === 'heading' ? { level: Number(block.attrs.level) || 1, text: headingText(block) } : null;
    entries.set(block, entry);
  }
  return entry;
}

// The heading's text as shown: marks dropped, a formula by its source, runs
// of white space as one.
function headingText(block) {
  const text = block.textBetween(0, block.content.size, ' ', (leaf) =>
    leaf.type.name === 'math_inline' ? (leaf.attrs.value ?? '') : ' ',
  );
  return text.replace(/\s+/g, ' ').trim();
}

// [{ level, text, index }] for the document `doc`.
export function headingEntries(doc) {
  const found = [];
  for (let index = 0; index < doc.childCount; index += 1) {
    const entry = entryOf(doc.child(index));
    if (entry) found.push({ level: entry.level, text: entry.text, index });
  }
  return found;
}

// The position of the `index`-th top-level block.
export function blockPosition(doc, index) {
  let pos = 0;
  for (let i = 0; i < index && i < doc.childCount; i += 1) pos += doc.child(i).nodeSize;
  return pos;
}

// Which entry of `list` holds the block at `blockIndex`: the last one at or
// before it, or -1 when the block comes before every heading.
export function currentEntry(list, blockIndex) {
  let low = 0;
  let high = list.length - 1;
  let found = -1;
  while (low <= high) {
    const middle = (low + high) >> 1;
    if (list[middle].index <= blockIndex) {
      found = middle;
      low = middle + 1;
    } else high = middle - 1;
  }
  return found;
}
