// Where a long document may be cut into pieces that parse, one after the
// other, into the same top-level blocks as the whole text does, and which
// link definitions each piece needs.
//
// A cut goes before a line that starts at its first column after a blank
// line, outside fenced code, math blocks and the HTML blocks that run over
// blank lines, and not before a list item or a line a list could take as its
// own: there no block of the text before can go on into the text after. Link
// definitions may stand anywhere in the text; each piece is parsed with the
// definitions its references name, so that its links resolve as they do in
// the whole text.
//
// A long list is cut too, before one of its items: the piece after such a
// cut starts with the list's next items, which go on the list the piece
// before ends with (listContinuation says which cuts those are). Only items
// at the first column of a list that is surely open are cut before: one
// whose first item started after a blank line (or a heading that did), and
// whose lines since are blank, its own items, or indented into the item
// they follow.

// Lines that open a fence: backticks or tildes (code) and dollar signs (math).
const FENCE = /^[ \t>]*(?:(?:[-*+]|\d{1,9}[.)])[ \t]+)?(`{3,}|~{3,}|\${2,})(.*)$/;
// HTML blocks that only their own end marker closes.
const HTML_BLOCKS = [
  { open: /^ {0,3}<(?:script|pre|style|textarea)(?:[\s>]|$)/i, close: /<\/(?:script|pre|style|textarea)>/i },
  { open: /^ {0,3}<!--/, close: /-->/ },
  { open: /^ {0,3}<\?/, close: /\?>/ },
  { open: /^ {0,3}<!\[CDATA\[/, close: /\]\]>/ },
  { open: /^ {0,3}<![A-Za-z]/, close: />/ },
];
// A line a list would take as an item: a bullet or an ordered-list number
// followed by a space, a tab or the line's end.
const LIST_ITEM = /^(?:[-*+]|\d{1,9}[.)])(?:[ \t]|\r?$)/;
// The start of a link definition, also inside block quotes and list items.
const DEFINITION = /^[ \t>]*(?:(?:[-*+]|\d{1,9}[.)])[ \t]+)?\[((?:[^\]\\\n]|\\.){1,999})\]:/;
// The same with a label over several lines (read from the line's start on).
const LONG_DEFINITION = /^[ \t>]*(?:(?:[-*+]|\d{1,9}[.)])[ \t]+)?\[((?:[^\]\\]|\\.){1,999})\]:/;
const OPENS_LABEL = /^[ \t>]*(?:(?:[-*+]|\d{1,9}[.)])[ \t]+)?\[(?:[^\]\\]|\\.)*$/;
const BLANK = /^[ \t]*\r?$/;
const QUOTED = /^ {0,3}>/;
// Lines after which a definition may start although they are not blank: a
// heading, or a line that starts a list item or block quote of its own.
const BEFORE_DEFINITION = /^ {0,3}#{1,6}(?:[ \t]|\r?$)/;
const ENDS_DEFINITION = /^[ \t]*(?:[<>#|]|(?:[-*+]|\d{1,9}[.)])(?:[ \t]|\r?$))/;
const OWN_CONTAINER = /^[ \t]*(?:>|(?:[-*+]|\d{1,9}[.)])[ \t])/;
// A list item at the first column with text after its marker: the marker
// (bullet, or number and delimiter) and the white space after it.
const ITEM_START = /^([-*+]|(\d{1,9})([.)]))([ \t]+)(?=[^ \t\r])/;
const THEMATIC_BREAK = /^ {0,3}(?:(?:\*[ \t]*){3,}|(?:-[ \t]*){3,}|(?:_[ \t]*){3,})\r?$/;
const ATX_HEADING = /^ {0,3}#{1,6}(?:[ \t]|\r?$)/;

// How much text the plan reads at a time when it is read as far as asked.
const READ_AHEAD = 64 * 1024;

// The plan of `text`: the offsets where it may be cut, in order (`cuts`),
// and its link definitions by label (the text of the lines that hold them).
// Definitions may stand anywhere, so a text that has any is read whole at
// once; one without (no "]:" in it) is read only as far as cutAfter asks,
// so that a long document's first screen does not wait for all of it.
export function planPieces(text) {
  const scan = {
    text,
    found: [],
    // The cuts before a list's items, with whether a blank line stands
    // before them (which makes the whole list loose).
    lists: new Map(),
    // The list the lines read last belong to: its kind (the bullet, or the
    // delimiter of its numbers) and the column its item's text starts at;
    // `settled`: whether no block is open before the next line (the line
    // before is blank or a heading after one).
    list: null,
    settled: true,
    definitions: new Map(),
    start: 0,
    fence: null,
    html: null,
    previousBlank: false,
    definition: null,
    previous: '',
  };
  if (text.includes(']:')) readPlan(scan, text.length);
  const texts = new Map();
  for (const [label, found] of scan.definitions) texts.set(label, found.map((one) => one.lines.join('\n')).join('\n\n'));
  return {
    scan,
    definitions: texts,
    // Every cut (the whole text is read first).
    get cuts() {
      readPlan(scan, text.length);
      return scan.found;
    },
  };
}

// Reads the lines of scan.text from scan.start until `limit` (or the end).
function readPlan(scan, limit) {
  const { text, found: cuts, definitions, lists } = scan;
  let { start, fence, html, previousBlank, definition, previous, list, settled } = scan;
  for (; start < text.length && start < limit; ) {
    let end = text.indexOf('\n', start);
    if (end < 0) end = text.length;
    // A line ending may be CR LF; the patterns below read the line without
    // its CR (a "." does not match it, so a fence "```js\r" would not open).
    const line = text.slice(start, text[end - 1] === '\r' ? end - 1 : end);
    const blank = BLANK.test(line);
    // A fence inside a block quote ends with the quote, at the first line
    // without its marker; one inside a list item (or indented) at the first
    // line that starts at the first column. That line is read anew.
    if (fence && !blank && (fence.quoted ? !QUOTED.test(line) : fence.indented && /^\S/.test(line))) fence = null;
    // A line less indented than the list's items' text may end the list
    // even inside code or HTML that the plan still holds open.
    if (list && (fence || html) && !blank && indentOf(line) < list.column) list = null;
    if (fence) {
      const match = FENCE.exec(line);
      if (match && match[1][0] === fence.marker && match[1].length >= fence.length && match[2].trim() === '') {
        fence = null;
      }
    } else if (html) {
      if (html.test(line)) html = null;
    } else {
      if (definition && blank) definition = null;
      if (previousBlank && !blank && start > 0 && !/^[ \t]/.test(line) && !LIST_ITEM.test(line)) cuts.push(start);
      if (!blank) {
        const item = !THEMATIC_BREAK.test(line) && ITEM_START.exec(line);
        if (item) {
          const kind = item[2] === undefined ? item[1] : item[3];
          if (list && list.kind === kind && start > 0) {
            cuts.push(start);
            lists.set(start, { loose: previousBlank });
          }
          list = (list && list.kind === kind) || settled ? { kind, column: itemColumn(item) } : null;
        } else if (list && indentOf(line) < list.column) list = null;
        settled = settled && ATX_HEADING.test(line);
      } else settled = true;
      const match = FENCE.exec(line);
      if (match && !(match[1][0] === '`' && match[2].includes('`')) && !(match[1][0] === '$' && match[2].includes('$'))) {
        fence = {
          marker: match[1][0],
          length: match[1].length,
          quoted: QUOTED.test(line),
          indented: !line.startsWith(match[1]),
        };
      } else {
        const block = HTML_BLOCKS.find((kind) => kind.open.test(line));
        if (block && !block.close.test(line.slice(line.indexOf('<') + 2))) html = block.close;
      }
      // A definition's lines are those of its label, destination and title:
      // a line that starts a block of another kind ends them (one that goes
      // on with a label over several lines does not).
      const inLabel = definition !== null && start < definition.through;
      if (definition && !inLabel && (fence || html || ENDS_DEFINITION.test(line))) definition = null;
      // A definition cannot break into a paragraph.
      const canStart =
        start === 0 || previousBlank || definition || BEFORE_DEFINITION.test(previous) || OWN_CONTAINER.test(line);
      const label = !inLabel && canStart && !fence && !html && (DEFINITION.exec(line) ?? longDefinition(text, start, line));
      if (label) {
        definition = { lines: [], through: start + label[0].length };
        // The first definition of a label is the one that counts, and only
        // the parser can tell whether a line that looks like one is one: all
        // of them go along, in order.
        const key = normalLabel(label[1]);
        if (definitions.has(key)) definitions.get(key).push(definition);
        else definitions.set(key, [definition]);
      }
      if (definition) definition.lines.push(line);
    }
    previousBlank = blank;
    previous = line;
    start = end + 1;
  }
  Object.assign(scan, { start, fence, html, previousBlank, definition, previous, list, settled });
}

// The column a line's text starts at (tabs stop every four columns).
function indentOf(line) {
  let column = 0;
  for (const char of line) {
    if (char === ' ') column += 1;
    else if (char === '\t') column += 4 - (column % 4);
    else break;
  }
  return column;
}

// The column an item's text starts at, from ITEM_START's match: after the
// marker and one to four spaces (one when more follow: the text is then
// indented code). After a tab, the most it can be.
function itemColumn([, marker, , , space]) {
  if (space.includes('\t')) return marker.length + 4;
  return marker.length + (space.length > 4 ? 1 : space.length);
}

// A definition whose label goes on over the next lines (no blank line in
// it), as DEFINITION's match with the label's line breaks as they stand and
// the block-quote markers of its lines left out.
function longDefinition(text, start, line) {
  if (!OPENS_LABEL.test(line)) return null;
  const match = LONG_DEFINITION.exec(text.slice(start, start + 2200));
  if (!match || /\n[ \t>]*\r?\n/.test(match[1])) return null;
  return [match[0], QUOTED.test(line) ? match[1].replace(/\n[ \t>]*/g, '\n') : match[1]];
}

// Labels match case-insensitively (as the Markdown parser folds case: "ẞ"
// matches "SS") with runs of white space as one space.
export function normalLabel(label) {
  return label.replace(/[\t\n\r ]+/g, ' ').trim().toLowerCase().toUpperCase();
}

// Whether the piece from the cut at `offset` starts with items of the list
// the text before it ends with: null if not, else { loose }, whether a blank
// line stands between them (the whole list is then loose).
export function listContinuation(plan, offset) {
  return plan.scan.lists.get(offset) ?? null;
}

// The first cut at or after `offset`, or the text's end when none follows.
export function cutAfter(plan, offset, length) {
  const { scan } = plan;
  const cuts = scan.found;
  while (scan.start < scan.text.length && (cuts.length === 0 || cuts[cuts.length - 1] < offset)) {
    readPlan(scan, Math.max(scan.start, offset) + READ_AHEAD);
  }
  let low = 0;
  let high = cuts.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (cuts[middle] < offset) low = middle + 1;
    else high = middle;
  }
  return low < cuts.length ? cuts[low] : length;
}

// The definitions that the references in `piece` may name, as text to parse
// with it (empty when it needs none). Bracketed text without brackets inside
// is looked up whole: a label holds no unescaped bracket.
export function definitionsFor(plan, piece) {
  if (plan.definitions.size === 0) return '';
  const needed = new Set();
  for (const match of piece.matchAll(/\[((?:[^[\]\\]|\\.){1,999})\]/g)) {
    const found = plan.definitions.get(normalLabel(match[1]));
    if (found !== undefined) needed.add(found);
  }
  return [...needed].join('\n\n');
}
