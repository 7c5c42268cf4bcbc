// A quick parse of the plain Markdown most notes are made of: ATX headings,
// paragraphs, bullet and ordered lists of one-line items (one level of
// nesting, task items), rules, one-line quotations, fenced code, display math
// and pipe tables,
// with emphasis, strong text, code, inline math, inline links and bare
// http addresses inside.
// It gives exactly the Markdown tree (positions included) that remark with
// GFM and math gives, many times faster than remark's character-by-character
// parse; a text holding anything else, or anything this parse cannot be
// sure of (escapes, character references, HTML, underscores other than
// inside words, bare addresses other than plain http ones, trailing spaces,
// tabs outside code, indented or lazy lines...), gets
// null and is parsed by remark. The tests hold it to remark's tree over the
// corpus.

// Thrown (and caught in quickParse) when the text needs remark.
const GIVE_UP = Symbol('give up');

const giveUp = () => {
  throw GIVE_UP;
};

const SPACE = 0x20;
const TAB = 0x09;
const NEWLINE = 0x0a;
const BACKTICK = 0x60;
const DOLLAR = 0x24;
const STAR = 0x2a;
const BRACKET = 0x5b;
const CLOSE_BRACKET = 0x5d;
const PAREN = 0x28;
const CLOSE_PAREN = 0x29;
const PIPE = 0x7c;
const HASH = 0x23;
const DASH = 0x2d;
const GREATER = 0x3e;
const DOT = 0x2e;

// Inline characters: 1 starts a construct handled here, 2 needs remark,
// 3 needs a look at what follows, 4 may start a bare address.
const INLINE = new Uint8Array(128);
for (const c of '`$[*') INLINE[c.charCodeAt(0)] = 1;
for (const c of '\\~|]@\n\t') INLINE[c.charCodeAt(0)] = 2;
for (const c of '!:wW&<_') INLINE[c.charCodeAt(0)] = 3;
INLINE[0x68] = 4;

const isAlnum = (c) => (c >= 0x30 && c <= 0x39) || (c >= 0x41 && c <= 0x5a) || (c >= 0x61 && c <= 0x7a);
const isDigit = (c) => c >= 0x30 && c <= 0x39;

// Characters that may follow a closing emphasis mark (end, space, newline,
// plain punctuation), so that it can only close.
const AFTER_CLOSER = new Set([-1, SPACE, NEWLINE, DOT, 0x2c, 0x3b, 0x3a, 0x21, 0x3f, CLOSE_PAREN]);

// Markdown tree of `text` as remark with GFM and math (default options)
// parses it, or null when remark has to parse it.
export function quickParse(text) {
  if (/[\r\0\uFEFF]/.test(text)) return null;
  const ctx = { text, lines: lineStarts(text) };
  try {
    const children = blocks(ctx);
    return { type: 'root', children, position: span(ctx, 0, text.length) };
  } catch (error) {
    if (error === GIVE_UP) return null;
    throw error;
  }
}

function lineStarts(text) {
  const starts = [0];
  let at = text.indexOf('\n');
  while (at !== -1) {
    starts.push(at + 1);
    at = text.indexOf('\n', at + 1);
  }
  return starts;
}

function point(ctx, offset) {
  const { lines } = ctx;
  let low = 0;
  let high = lines.length - 1;
  while (low < high) {
    const middle = (low + high + 1) >> 1;
    if (lines[middle] <= offset) low = middle;
    else high = middle - 1;
  }
  return { line: low + 1, column: offset - lines[low] + 1, offset };
}

const span = (ctx, from, to) => ({ start: point(ctx, from), end: point(ctx, to) });

function lineEnd(text, at) {
  const end = text.indexOf('\n', at);
  return end === -1 ? text.length : end;
}

// ---- blocks

function blocks(ctx) {
  const { text } = ctx;
  const children = [];
  let at = 0;
  while (at < text.length) {
    const end = lineEnd(text, at);
    if (end === at) {
      at = end + 1;
      continue;
    }
    const c = text.charCodeAt(at);
    let block;
    if (c === HASH) block = heading(ctx, at, end);
    else if (c === BACKTICK && text.startsWith('```', at)) block = fencedCode(ctx, at, end);
    else if (c === DOLLAR && text.charCodeAt(at + 1) === DOLLAR) block = displayMath(ctx, at, end);
    else if (c === GREATER) block = quotation(ctx, at, end);
    else if (c === PIPE) block = table(ctx, at);
    else if (RULE_MARKS.has(c) && THEMATIC_BREAK.test(text.slice(at, Math.min(end, at + 80)))) {
      block = thematicBreak(ctx, at, end);
    }
    else if (listMarker(text, at, end)) block = list(ctx, at);
    else block = paragraph(ctx, at, end);
    children.push(block.node);
    at = block.next;
  }
  return children;
}

// A rule: three or more of one of "-", "*", "_" alone on a line.
const THEMATIC_BREAK = /^([-*_])\1{2,}$/;
const RULE_MARKS = new Set([DASH, STAR, 0x5f]);

function thematicBreak(ctx, at, end) {
  if (end - at >= 80) giveUp();
  return { node: { type: 'thematicBreak', position: span(ctx, at, end) }, next: end + 1 };
}

// Whether a line may start (or go on with) a paragraph: nothing that could
// open another block, be a lazy line of one, or underline a heading.
function plainStart(text, at, end) {
  const c = text.charCodeAt(at);
  if (at >= end || c === SPACE || c === TAB) return false;
  const last = text.charCodeAt(end - 1);
  if (last === SPACE || last === TAB) return false;
  if ('#>-+=|<~_\\&:'.includes(text[at])) return false;
  if (c === STAR) {
    const next = text.charCodeAt(at + 1) === STAR ? at + 2 : at + 1;
    return isAlnum(text.charCodeAt(next));
  }
  if (c === BACKTICK) return !text.startsWith('```', at);
  if (c === DOLLAR) return text.charCodeAt(at + 1) !== DOLLAR;
  if (isDigit(c)) {
    let i = at;
    while (i < end && isDigit(text.charCodeAt(i))) i += 1;
    const after = text.charCodeAt(i);
    return after !== DOT && after !== CLOSE_PAREN;
  }
  return true;
}

function paragraph(ctx, at, end) {
  const { text } = ctx;
  if (!plainStart(text, at, end)) giveUp();
  let last = end;
  let next = end + 1;
  while (next < text.length) {
    const e = lineEnd(text, next);
    if (e === next) break;
    if (!plainStart(text, next, e)) giveUp();
    last = e;
    next = e + 1;
  }
  return { node: paragraphNode(ctx, at, last), next };
}

const paragraphNode = (ctx, from, to) => ({
  type: 'paragraph',
  children: inline(ctx, from, to),
  position: span(ctx, from, to),
});

function heading(ctx, at, end) {
  const { text } = ctx;
  let depth = 0;
  while (text.charCodeAt(at + depth) === HASH) depth += 1;
  const from = at + depth + 1;
  if (depth > 6 || text.charCodeAt(at + depth) !== SPACE || from >= end) giveUp();
  const first = text.charCodeAt(from);
  const last = text.charCodeAt(end - 1);
  if (first === SPACE || last === SPACE || last === HASH) giveUp();
  const node = { type: 'heading', depth, children: inline(ctx, from, end), position: span(ctx, at, end) };
  return { node, next: end + 1 };
}

// The line closing a fence opened with `fence` (```, $$): exactly the fence
// repeated at the start of a line. Any other line that may close it (indented,
// longer, with spaces after) needs remark.
function findCloser(text, from, mark, least) {
  let at = from;
  while (at < text.length) {
    const end = lineEnd(text, at);
    let i = at;
    while (i < end && i - at < 4 && text.charCodeAt(i) === SPACE) i += 1;
    let run = 0;
    while (text.charCodeAt(i + run) === mark) run += 1;
    if (run >= 2) {
      if (i === at && run === least && i + run === end) return { at, end };
      if (run >= least) giveUp();
    }
    at = end + 1;
  }
  return giveUp();
}

function fencedCode(ctx, at, end) {
  const { text } = ctx;
  let fence = 0;
  while (text.charCodeAt(at + fence) === BACKTICK) fence += 1;
  const info = text.slice(at + fence, end);
  if (!/^[A-Za-z0-9_+.#-]*$/.test(info)) giveUp();
  const closer = findCloser(text, end + 1, BACKTICK, fence);
  const value = closer.at > end + 1 ? text.slice(end + 1, closer.at - 1) : '';
  const node = { type: 'code', lang: info || null, meta: null, value, position: span(ctx, at, closer.end) };
  return { node, next: closer.end + 1 };
}

function displayMath(ctx, at, end) {
  const { text } = ctx;
  if (end !== at + 2) giveUp();
  const closer = findCloser(text, end + 1, DOLLAR, 2);
  const value = closer.at > end + 1 ? text.slice(end + 1, closer.at - 1) : '';
  const node = {
    type: 'math',
    meta: null,
    value,
    data: {
      hName: 'pre',
      hChildren: [
        {
          type: 'element',
          tagName: 'code',
          properties: { className: ['language-math', 'math-display'] },
          children: [{ type: 'text', value }],
        },
      ],
    },
    position: span(ctx, at, closer.end),
  };
  return { node, next: closer.end + 1 };
}

// A quotation of one line holding one paragraph line.
function quotation(ctx, at, end) {
  const { text } = ctx;
  if (text.charCodeAt(at + 1) !== SPACE || !plainStart(text, at + 2, end)) giveUp();
  if (end < text.length && lineEnd(text, end + 1) !== end + 1) giveUp();
  const node = { type: 'blockquote', children: [paragraphNode(ctx, at + 2, end)], position: span(ctx, at, end) };
  return { node, next: end + 1 };
}

// ---- lists

// The list marker at `at` ({ ordered, kind, number, content }: the bullet or
// "." that only items of the same list share, where the item's text starts),
// or null.
function listMarker(text, at, end) {
  const c = text.charCodeAt(at);
  if (c === DASH || c === STAR || c === 0x2b) {
    if (text.charCodeAt(at + 1) !== SPACE && at + 1 < end) return null;
    return { ordered: false, kind: c, number: null, content: at + 2 };
  }
  if (!isDigit(c)) return null;
  let i = at;
  while (i < end && isDigit(text.charCodeAt(i))) i += 1;
  const after = text.charCodeAt(i);
  if (after !== DOT && after !== CLOSE_PAREN) return null;
  if (after === CLOSE_PAREN || i - at > 9 || (text.charCodeAt(i + 1) !== SPACE && i + 1 < end)) giveUp();
  return { ordered: true, kind: DOT, number: Number(text.slice(at, i)), content: i + 2 };
}

// One item's first line: its paragraph (after a task box) and whether it is
// checked (null: no task box).
function itemContent(ctx, from, end) {
  const { text } = ctx;
  let checked = null;
  let start = from;
  if (text.charCodeAt(from) === BRACKET && text.charCodeAt(from + 2) === CLOSE_BRACKET) {
    const box = text[from + 1];
    if (box === ' ' || box === 'x' || box === 'X') {
      if (text.charCodeAt(from + 3) !== SPACE) giveUp();
      checked = box !== ' ';
      start = from + 4;
    }
  }
  if (!plainStart(text, start, end)) giveUp();
  const paragraph = paragraphNode(ctx, start, end);
  // GFM starts a task item's paragraph after its box only when text follows
  // the box; before anything else it starts at the box.
  if (checked !== null && paragraph.children[0].type !== 'text') paragraph.position.start = point(ctx, from);
  return { checked, paragraph };
}

const listNode = (ctx, first, items, spread = false) => ({
  type: 'list',
  ordered: first.ordered,
  start: first.number,
  spread,
  children: items,
  position: span(ctx, items[0].position.start.offset, items[items.length - 1].position.end.offset),
});

// A list of one-line items, bullet items under an item one level deep (with
// no blank line among them). Blank lines between top-level items make the
// list loose ("spread"); its items stay tight, as each holds one paragraph.
function list(ctx, at) {
  const { text } = ctx;
  const first = listMarker(text, at, lineEnd(text, at));
  const items = [];
  let nested = null;
  let spread = false;
  let line = at;
  const closeNested = () => {
    if (!nested) return;
    const item = items[items.length - 1];
    const sub = listNode(ctx, nested.first, nested.items);
    item.children.push(sub);
    item.position = span(ctx, item.position.start.offset, sub.position.end.offset);
    nested = null;
  };
  while (line < text.length) {
    let end = lineEnd(text, line);
    if (end === line) {
      // After blank lines, an item of the same kind goes on with the list; an
      // indented line would go on with an item.
      let after = line;
      while (after < text.length && text.charCodeAt(after) === NEWLINE) after += 1;
      if (after >= text.length) break;
      if (text.charCodeAt(after) === SPACE) giveUp();
      if (listMarker(text, after, lineEnd(text, after))?.kind !== first.kind) break;
      spread = true;
      line = after;
      end = lineEnd(text, line);
    }
    let indent = 0;
    while (text.charCodeAt(line + indent) === SPACE) indent += 1;
    const marker = listMarker(text, line + indent, end);
    if (!marker) giveUp();
    const content = itemContent(ctx, marker.content, end);
    const item = {
      type: 'listItem',
      spread: false,
      checked: content.checked,
      children: [content.paragraph],
      position: span(ctx, line + indent, end),
    };
    if (indent === 0) {
      if (marker.kind !== first.kind) giveUp();
      closeNested();
      items.push(item);
    } else {
      const parent = items[items.length - 1];
      const width = first.ordered ? parent.children[0].position.start.offset - parent.position.start.offset : 2;
      if (indent !== width || marker.ordered || (nested && nested.first.kind !== marker.kind)) giveUp();
      if (parent.checked !== null) giveUp();
      nested ??= { first: marker, items: [] };
      nested.items.push(item);
    }
    line = end + 1;
  }
  closeNested();
  return { node: listNode(ctx, first, items, spread), next: line + 1 };
}

// ---- tables

// The cells of a table line "| a | b |" as [from, to] of each cell's text.
function cellsOf(text, at, end) {
  if (text.charCodeAt(end - 1) !== PIPE || end - at < 2) giveUp();
  const cells = [];
  let bar = at;
  while (bar < end - 1) {
    const next = text.indexOf('|', bar + 1);
    let from = bar + 1;
    let to = next;
    while (from < to && text.charCodeAt(from) === SPACE) from += 1;
    while (to > from && text.charCodeAt(to - 1) === SPACE) to -= 1;
    cells.push({ bar, next, from, to });
    bar = next;
  }
  return cells;
}

function alignOf(text, cell) {
  const body = text.slice(cell.from, cell.to);
  if (!/^:?-+:?$/.test(body)) giveUp();
  const left = body.startsWith(':');
  const right = body.endsWith(':');
  return left && right ? 'center' : left ? 'left' : right ? 'right' : null;
}

function table(ctx, at) {
  const { text } = ctx;
  const headEnd = lineEnd(text, at);
  const head = cellsOf(text, at, headEnd);
  if (headEnd >= text.length) giveUp();
  const delimiterEnd = lineEnd(text, headEnd + 1);
  if (text.charCodeAt(headEnd + 1) !== PIPE) giveUp();
  const align = cellsOf(text, headEnd + 1, delimiterEnd).map((cell) => alignOf(text, cell));
  if (align.length !== head.length) giveUp();
  const rows = [rowNode(ctx, at, headEnd, head)];
  let last = delimiterEnd;
  let line = delimiterEnd + 1;
  while (line < text.length) {
    const end = lineEnd(text, line);
    if (end === line) break;
    if (text.charCodeAt(line) !== PIPE) giveUp();
    const cells = cellsOf(text, line, end);
    if (cells.length !== head.length) giveUp();
    rows.push(rowNode(ctx, line, end, cells));
    last = end;
    line = end + 1;
  }
  const node = { type: 'table', align, children: rows, position: span(ctx, at, last) };
  return { node, next: line + 1 };
}

function rowNode(ctx, at, end, cells) {
  const children = cells.map((cell, index) => ({
    type: 'tableCell',
    children: cell.from < cell.to ? inline(ctx, cell.from, cell.to) : giveUp(),
    position: span(ctx, cell.bar, index === cells.length - 1 ? end : cell.next),
  }));
  return { type: 'tableRow', children, position: span(ctx, at, end) };
}

// ---- inline

const textNode = (ctx, from, to) => ({ type: 'text', value: ctx.text.slice(from, to), position: span(ctx, from, to) });

// Checks that text[from..to) is plain text (no construct, nothing GFM
// could make a link of). `breaks`: whether line endings may be in it.
function plainText(ctx, from, to, breaks) {
  const { text } = ctx;
  for (let i = from; i < to; i += 1) {
    const c = text.charCodeAt(i);
    if (c >= 128) continue;
    const kind = INLINE[c];
    if (kind === 0 || kind === 4) continue;
    if (c === NEWLINE && breaks) continue;
    if (kind !== 3) giveUp();
    if (looksLikeMore(text, i, c)) giveUp();
  }
}

// Whether the character c at i may start more than itself: an image, what
// GFM could take for the start of a bare address, a character reference,
// HTML or an address in angle brackets, or emphasis with underscores (one
// between two letters or digits can neither open nor close it).
function looksLikeMore(text, i, c) {
  switch (c) {
    case 0x21:
      return text.charCodeAt(i + 1) === BRACKET;
    case 0x3a:
      return text.startsWith('//', i + 1);
    case 0x26:
      return REFERENCE.test(text.slice(i, i + 40));
    case 0x3c:
      return /[A-Za-z/!?]/.test(text[i + 1] ?? '');
    case 0x5f:
      return !isAlnum(text.charCodeAt(i - 1)) || !isAlnum(text.charCodeAt(i + 1));
    default:
      return text.slice(i + 1, i + 4).toLowerCase() === 'ww.';
  }
}

// What may be a character reference ("&amp;", "&#38;", "&#x26;"); anything
// else after "&" leaves it as it stands.
const REFERENCE = /^&(?:#[0-9]{1,7}|#[xX][0-9a-fA-F]{1,6}|[A-Za-z][A-Za-z0-9]{0,31});/;

function inline(ctx, from, to) {
  const { text } = ctx;
  const nodes = [];
  let start = from;
  let i = from;
  while (i < to) {
    const c = text.charCodeAt(i);
    const kind = c < 128 ? INLINE[c] : 0;
    if (kind === 0 || (c === NEWLINE && kind === 2)) {
      i += 1;
      continue;
    }
    if (kind === 2) giveUp();
    if (kind === 3) {
      if (looksLikeMore(text, i, c)) giveUp();
      i += 1;
      continue;
    }
    let node;
    if (kind === 4) {
      node = bareAddress(ctx, i, from, to);
      if (!node) {
        i += 1;
        continue;
      }
    } else if (c === BACKTICK) node = codeSpan(ctx, i, to);
    else if (c === DOLLAR) node = inlineMath(ctx, i, to);
    else if (c === BRACKET) node = link(ctx, i, to);
    else node = emphasis(ctx, i, from, to);
    if (start < i) nodes.push(textNode(ctx, start, i));
    nodes.push(node);
    i = node.position.end.offset;
    start = i;
  }
  if (start < to) nodes.push(textNode(ctx, start, to));
  return nodes;
}

// The text between single marks `mark` from `at`: not empty, on one line,
// not starting or ending with a space. Returns the closing mark's offset.
function between(text, at, to, mark) {
  if (text.charCodeAt(at + 1) === mark) giveUp();
  const close = text.indexOf(String.fromCharCode(mark), at + 1);
  if (close === -1 || close >= to || close === at + 1 || text.charCodeAt(close + 1) === mark) giveUp();
  if (text.charCodeAt(at + 1) === SPACE || text.charCodeAt(close - 1) === SPACE) giveUp();
  for (let i = at + 1; i < close; i += 1) {
    const c = text.charCodeAt(i);
    if (c === NEWLINE || c === TAB) giveUp();
  }
  return close;
}

function codeSpan(ctx, at, to) {
  const close = between(ctx.text, at, to, BACKTICK);
  return { type: 'inlineCode', value: ctx.text.slice(at + 1, close), position: span(ctx, at, close + 1) };
}

function inlineMath(ctx, at, to) {
  const close = between(ctx.text, at, to, DOLLAR);
  const value = ctx.text.slice(at + 1, close);
  return {
    type: 'inlineMath',
    value,
    data: {
      hName: 'code',
      hProperties: { className: ['language-math', 'math-inline'] },
      hChildren: [{ type: 'text', value }],
    },
    position: span(ctx, at, close + 1),
  };
}

// An http or https address written bare ("see https://example.org/a."),
// which GFM makes a link: after a space (or the start), a domain of letters,
// digits and inner hyphens with a dot, then a path, query or fragment of plain
// characters, up to a space or the end; dots and question marks at its end
// are not part of it. null when `at` starts no address (a colon and slashes
// later make remark parse the text).
const LABEL = '[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?';
const BARE_ADDRESS = new RegExp(`^https?://${LABEL}(?:\\.${LABEL})+(?:[/?#][A-Za-z0-9/.?#=%+-]*)?[.?]*`);
const ENDS_ADDRESS = new Set([-1, SPACE, NEWLINE]);

function bareAddress(ctx, at, from, to) {
  const { text } = ctx;
  if (!text.startsWith('http', at)) return null;
  const before = at > from ? text.charCodeAt(at - 1) : -1;
  if (before !== -1 && before !== SPACE && before !== NEWLINE) return null;
  const match = BARE_ADDRESS.exec(text.slice(at, Math.min(to, at + 2048)));
  if (!match) return null;
  const scanned = at + match[0].length;
  const at1 = (offset) => (offset < to ? text.charCodeAt(offset) : -1);
  // A comma, "!" or colon before a space is not part of it either.
  const next = at1(scanned);
  const pause = next === 0x2c || next === 0x21 || next === 0x3a;
  if (!ENDS_ADDRESS.has(pause ? at1(scanned + 1) : next)) giveUp();
  let end = scanned;
  while (text[end - 1] === '.' || text[end - 1] === '?') end -= 1;
  const last = text.charCodeAt(end - 1);
  if (!isAlnum(last) && last !== 0x2f) giveUp();
  const url = text.slice(at, end);
  return { type: 'link', title: null, url, children: [textNode(ctx, at, end)], position: span(ctx, at, end) };
}

// [plain text](address) with a plain address and no title.
function link(ctx, at, to) {
  const { text } = ctx;
  const close = text.indexOf(']', at + 1);
  if (close === -1 || close >= to || close === at + 1 || text.charCodeAt(close + 1) !== PAREN) giveUp();
  plainText(ctx, at + 1, close, false);
  if (text.charCodeAt(at + 1) === 0x5e) giveUp();
  const end = text.indexOf(')', close + 2);
  if (end === -1 || end >= to || end === close + 2) giveUp();
  const url = text.slice(close + 2, end);
  if (!/^[\x21-\x7e]+$/.test(url) || /[()<>\\&`$]/.test(url)) giveUp();
  return {
    type: 'link',
    title: null,
    url,
    children: [textNode(ctx, at + 1, close)],
    position: span(ctx, at, end + 1),
  };
}

const CLOSING_PUNCTUATION = new Set([DOT, 0x2c, 0x3b, 0x3a, 0x21, 0x3f, CLOSE_PAREN, 0x22, 0x27]);

// *text* or **text** opening after a space (or the start) before a letter
// or digit, closing after one (or after punctuation) before a space or
// punctuation, holding plain
// text on one line: the cases where the delimiter rules leave no choice.
function emphasis(ctx, at, from, to) {
  const { text } = ctx;
  const run = text.charCodeAt(at + 1) === STAR ? 2 : 1;
  const before = at > from ? text.charCodeAt(at - 1) : -1;
  if (before !== -1 && before !== SPACE && before !== NEWLINE) giveUp();
  if (!isAlnum(text.charCodeAt(at + run))) giveUp();
  const close = text.indexOf('*', at + run);
  if (close === -1 || close + run > to) giveUp();
  for (let i = 1; i < run; i += 1) if (text.charCodeAt(close + i) !== STAR) giveUp();
  const after = close + run < to ? text.charCodeAt(close + run) : -1;
  if (after === STAR || !AFTER_CLOSER.has(after)) giveUp();
  // After punctuation the mark closes only when a space or the end follows
  // (before more punctuation it could open as well).
  const last = text.charCodeAt(close - 1);
  if (!isAlnum(last) && !(CLOSING_PUNCTUATION.has(last) && (after === -1 || after === SPACE || after === NEWLINE))) giveUp();
  plainText(ctx, at + run, close, false);
  return {
    type: run === 1 ? 'emphasis' : 'strong',
    children: [textNode(ctx, at + run, close)],
    position: span(ctx, at, close + run),
  };
}
