// A cap on how deeply block quotes and list items nest, as mature Markdown
// parsers have one (markdown-it's maxNesting). remark's parse costs more than
// linearly in the depth of nesting (a line of a few thousand "- " takes
// seconds, then overflows the stack), and every level is a view in the
// editor. A container that would open beyond the cap is not opened: its
// marker is read as plain text of the innermost container allowed, so the
// rest of the line (and any deeper lines) shows as text there.
//
// The parse reads a copy of the text of the very same length in which each
// such marker is replaced by a character of the private use area that the
// text does not hold; the tree's strings get the markers back afterwards.
// Positions in the tree are those of the real text, so the source map and
// faithful saving see the untouched text.

// depth: how many containers (block quotes and list items) may nest.
export const NestingCap = { depth: 32 };

const SPACE = 0x20;
const TAB = 0x09;
const NEWLINE = 0x0a;
const CR = 0x0d;
const QUOTE = 0x3e;
const BACKTICK = 0x60;
const TILDE = 0x7e;
// The characters a container's marker may be replaced at.
const MARKS = '>-*+.)';

const isDigit = (c) => c >= 0x30 && c <= 0x39;
const isBullet = (c) => c === 0x2d || c === 0x2a || c === 0x2b;
const isBreakMark = (c) => c === 0x2d || c === 0x2a || c === 0x5f;

// Parses `text` with `parse(text)` (a Markdown tree or null) under the cap.
export function parseCapped(text, parse) {
  const capped = capNesting(text);
  if (!capped) return parse(text);
  const tree = parse(capped.text);
  if (tree) capped.restore(tree);
  return tree;
}

// The text to parse under the cap, { text, restore(tree) }, or null when
// nothing in `text` nests beyond it.
export function capNesting(text, depth = NestingCap.depth) {
  const beyond = markersBeyond(text, depth);
  if (beyond.length === 0) return null;
  const base = placeholderBase(text);
  const parts = [];
  let from = 0;
  for (const at of beyond) {
    parts.push(text.slice(from, at), String.fromCharCode(base + MARKS.indexOf(text[at])));
    from = at + 1;
  }
  parts.push(text.slice(from));
  const placeholders = new RegExp(`[\\u${hex(base)}-\\u${hex(base + MARKS.length - 1)}]`, 'g');
  const back = (char) => MARKS[char.charCodeAt(0) - base];
  return {
    text: parts.join(''),
    restore: (tree) => restoreStrings(tree, placeholders, back),
  };
}

const hex = (code) => code.toString(16).padStart(4, '0');

// The first of a run of private use characters (one per marker) of which
// `text` holds none.
function placeholderBase(text) {
  for (let base = 0xe000; base + MARKS.length <= 0xf900; base += MARKS.length) {
    let free = true;
    for (let i = 0; i < MARKS.length && free; i += 1) free = !text.includes(String.fromCharCode(base + i));
    if (free) return base;
  }
  throw new Error('the text uses every private use character');
}

// Puts the markers back in every string of the tree (text, code, addresses,
// the formulas' rendering data).
function restoreStrings(node, placeholders, back) {
  const stack = [node];
  while (stack.length > 0) {
    const value = stack.pop();
    if (Array.isArray(value)) {
      for (let i = 0; i < value.length; i += 1) {
        const item = value[i];
        if (typeof item === 'string') value[i] = item.replace(placeholders, back);
        else if (item && typeof item === 'object') stack.push(item);
      }
    } else {
      for (const key of Object.keys(value)) {
        const item = value[key];
        if (typeof item === 'string') {
          if (key !== 'type') value[key] = item.replace(placeholders, back);
        } else if (item && typeof item === 'object' && key !== 'position') stack.push(item);
      }
    }
  }
}

// The offsets of the container markers that would open a container beyond
// `depth`: the quote's ">", the bullet, or the delimiter after an ordered
// item's number. Containers are followed line by line as CommonMark reads
// them (a quote goes on with its marker, an item with indentation or a blank
// line, a line that opens nothing may go on lazily with a paragraph).
// The lines of code blocks open nothing: a fenced block's lines up to its
// closing fence (or until a container it lies in ends), and indented code
// (four columns in, where no paragraph goes on).
function markersBeyond(text, depth) {
  const beyond = [];
  // Open containers: { quote: true } or { column } (an item's text column).
  let stack = [];
  // Whether the last line was paragraph text, which a line may go on with.
  let paragraph = false;
  // The open fenced code block: { mark, length, within } (within: how many
  // containers hold it).
  let fence = null;
  let start = 0;
  while (start < text.length) {
    let end = text.indexOf('\n', start);
    if (end === -1) end = text.length;
    const line = { text, start, end: end > start && text.charCodeAt(end - 1) === CR ? end - 1 : end };
    const blank = isBlankFrom(text, start, line.end);
    const matched = matchOpen(stack, line, blank);
    if (fence && matched.count >= fence.within) {
      if (closesFence(line, matched.at, matched.column, fence)) fence = null;
      start = end + 1;
      continue;
    }
    // Otherwise a container the fence lies in has ended, and the fence too.
    fence = null;
    const rest = openers(line, matched.at, matched.column, matched.count, depth, beyond);
    const { opened } = rest;
    if (opened.length > 0) stack = stack.slice(0, matched.count).concat(opened);
    const fenceOpened = rest.text && !rest.indented ? opensFence(line, rest.at) : null;
    // A line that opens nothing and leaves containers goes on lazily with a
    // paragraph when it is paragraph text itself.
    const lazy = paragraph && !blank && !fenceOpened;
    if (opened.length === 0 && matched.count < stack.length && !lazy) stack = stack.slice(0, matched.count);
    if (fenceOpened) fence = { ...fenceOpened, within: stack.length };
    const code = fenceOpened !== null || (rest.indented && (opened.length > 0 || !paragraph));
    paragraph = rest.text && !code;
    start = end + 1;
  }
  return beyond;
}

// The fence that text[at..end) opens, { mark, length }, or null: three or
// more backticks or tildes (and no backtick after backticks).
function opensFence({ text, end }, at) {
  const mark = text.charCodeAt(at);
  if (mark !== BACKTICK && mark !== TILDE) return null;
  let i = at;
  while (i < end && text.charCodeAt(i) === mark) i += 1;
  if (i - at < 3) return null;
  if (mark === BACKTICK && text.slice(i, end).includes('`')) return null;
  return { mark, length: i - at };
}

// Whether the line closes `fence` after its containers' markers: up to three
// columns in, at least as many of its mark, then only spaces or tabs.
function closesFence({ text, end }, at, column, fence) {
  const skipped = indent(text, at, end, column, column + 4);
  if (skipped.column - column >= 4) return false;
  let i = skipped.at;
  while (i < end && text.charCodeAt(i) === fence.mark) i += 1;
  return i - skipped.at >= fence.length && isBlankFrom(text, i, end);
}

function isBlankFrom(text, from, to) {
  for (let i = from; i < to; i += 1) {
    const c = text.charCodeAt(i);
    if (c !== SPACE && c !== TAB) return false;
  }
  return true;
}

// Moves over spaces and tabs from `at` (column `column`) while the column
// stays below `limit`.
function indent(text, at, end, column, limit) {
  while (at < end && column < limit) {
    const c = text.charCodeAt(at);
    if (c === SPACE) column += 1;
    else if (c === TAB) column += 4 - (column % 4);
    else break;
    at += 1;
  }
  return { at, column };
}

// How many of the open containers the line goes on with, and where its
// text after their markers starts.
function matchOpen(stack, { text, start, end }, blank) {
  let at = start;
  let column = 0;
  let count = 0;
  for (; count < stack.length; count += 1) {
    const container = stack[count];
    if (container.quote) {
      const skipped = indent(text, at, end, column, column + 3);
      if (text.charCodeAt(skipped.at) !== QUOTE || skipped.at >= end) break;
      at = skipped.at + 1;
      column = skipped.column + 1;
      if (text.charCodeAt(at) === SPACE) {
        at += 1;
        column += 1;
      }
    } else {
      if (blank) continue;
      const skipped = indent(text, at, end, column, container.column);
      if (skipped.column < container.column) break;
      ({ at, column } = skipped);
    }
  }
  return { at, column, count };
}

// The containers the line opens after the ones it goes on with (`open` of
// them); a marker that would open one beyond `depth` goes to `beyond`, and
// nothing more opens on that line. Returns { opened, text, at, indented }:
// whether text follows the markers, where (unless indented four columns or
// more, as code would be).
function openers({ text, end }, at, column, open, depth, beyond) {
  const opened = [];
  for (;;) {
    const skipped = indent(text, at, end, column, column + 4);
    if (skipped.at >= end) return { opened, text: false };
    if (skipped.column - column >= 4) {
      const more = !isBlankFrom(text, skipped.at, end);
      return { opened, text: more, indented: more };
    }
    ({ at, column } = skipped);
    const c = text.charCodeAt(at);
    let marker = -1;
    let after = at;
    if (c === QUOTE) {
      marker = at;
      after = at + 1;
    } else if (isBullet(c)) {
      marker = at;
      after = at + 1;
    } else if (isDigit(c)) {
      let i = at;
      while (i < end && i - at < 10 && isDigit(text.charCodeAt(i))) i += 1;
      const delimiter = text.charCodeAt(i);
      if (i - at <= 9 && (delimiter === 0x2e || delimiter === 0x29)) {
        marker = i;
        after = i + 1;
      }
    }
    const textAt = { opened, at, text: true };
    if (marker === -1) return textAt;
    const next = after < end ? text.charCodeAt(after) : NEWLINE;
    if (c !== QUOTE && next !== SPACE && next !== TAB && next !== NEWLINE) return textAt;
    if (c !== QUOTE && isBreakMark(c) && breakFrom(text, at, end)) return textAt;
    if (open + opened.length >= depth) {
      beyond.push(marker);
      return textAt;
    }
    const markerEnd = after;
    column += markerEnd - at;
    at = markerEnd;
    if (c === QUOTE) {
      if (text.charCodeAt(at) === SPACE) {
        at += 1;
        column += 1;
      }
      opened.push({ quote: true });
    } else {
      // An item's text starts after one to four spaces (one when more
      // follow, or when nothing does).
      const spaced = indent(text, at, end, column, column + 5);
      const width = spaced.at >= end || spaced.column - column > 4 ? 1 : spaced.column - column;
      opened.push({ column: column + width });
      if (spaced.at >= end) return { opened, text: false };
      at = spaced.column - column > 4 ? at + 1 : spaced.at;
      column += width;
    }
  }
}

// Whether text[at..end) is a thematic break ("- - -", "***"): three or more
// of the same mark with only spaces or tabs between. Looks no further than
// the first other character.
function breakFrom(text, at, end) {
  const mark = text.charCodeAt(at);
  let count = 0;
  for (let i = at; i < end; i += 1) {
    const c = text.charCodeAt(i);
    if (c === mark) count += 1;
    else if (c !== SPACE && c !== TAB) return false;
  }
  return count >= 3;
}
