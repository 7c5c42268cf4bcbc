// The rows of a huge table of plain cells are taken out of the text before
// it is parsed, and the table goes into the tree with its header row alone
// and the text of its other rows beside it (light-tables.js builds it from
// those). Parsing a table of hundreds of thousands of cells, and walking
// its tree afterwards, takes most of the time such a document needs to
// show its first screen; splitting its lines into cells takes a fraction.
//
// Only tables whose reading leaves no doubt are cut: a table at the first
// column after a blank line, with nothing before it that could hold it
// inside another block (where the load plan may cut the text), each of its rows
// one line that starts with a pipe and holds as many cells as the header
// row, with nothing but plain text in them (no escapes, entities, code,
// emphasis, links, addresses or HTML, no white space but spaces, the
// header row's too), and a
// blank line or the end of the text after it. Any other table is parsed
// as usual.

import { LightTables } from './light-tables.js';
import { cutAfter, planPieces } from './load-plan.js';

const BLANK = /^[ \t]*$/;
const DELIMITER_CELL = /^ *:?-+:? *$/;
// What may make a cell more than its text, or make it read otherwise.
const NOT_PLAIN = /[\\`*_[\]<>&!~$:@]|www\.|[^\S ]/i;

// `text` without the rows of its huge plain tables, and the cuts made
// ({ at, removed, lines, tableFrom, tableAt, rows, end }: where a cut went
// in the text parsed, how many characters and lines it took out, where the
// table starts in the text and in the text parsed, the cells of the rows taken out, and the point where the table
// ends in `text`); null when no table was cut.
export function cutLightTables(text) {
  const cuts = [];
  // Blocks start at the load plan's cuts (and at the text's start) with
  // nothing before them that could hold them.
  const plan = planPieces(text);
  let lineNumber = 1;
  let counted = 0;
  for (let pos = 0; pos < text.length; pos = cutAfter(plan, pos + 1, text.length)) {
    if (text.charCodeAt(pos) !== PIPE) continue;
    lineNumber += countLines(text, counted, pos);
    counted = pos;
    const table = lightTableAt(text, pos, lineEnd(text, pos), lineNumber);
    if (table) cuts.push(table);
  }
  if (cuts.length === 0) return null;
  let parsed = '';
  let from = 0;
  let removed = 0;
  for (const cut of cuts) {
    parsed += text.slice(from, cut.at);
    from = cut.at + cut.removed;
    // Where the table and the cut stand in the text parsed.
    cut.tableAt = cut.tableFrom - removed;
    cut.at -= removed;
    removed += cut.removed;
  }
  return { text: parsed + text.slice(from), cuts };
}

const PIPE = 0x7c;

function countLines(text, from, to) {
  let lines = 0;
  for (let at = text.indexOf('\n', from); at !== -1 && at < to; at = text.indexOf('\n', at + 1)) lines += 1;
  return lines;
}

function lineEnd(text, pos) {
  const end = text.indexOf('\n', pos);
  return end < 0 ? text.length : end;
}

// The huge plain table whose header line is pos..end, as a cut; or null.
function lightTableAt(text, pos, end, lineNumber) {
  const headerLine = text.slice(pos, end);
  const header = NOT_PLAIN.test(headerLine) || headerLine.endsWith(' ') ? null : cellsOf(headerLine);
  if (!header || end >= text.length) return null;
  const columns = header.length;
  const delimiterEnd = lineEnd(text, end + 1);
  const delimiter = cellsOf(text.slice(end + 1, delimiterEnd));
  if (!delimiter || delimiter.length !== columns || !delimiter.every((cell) => DELIMITER_CELL.test(cell))) return null;
  const rows = [];
  let rowStart = delimiterEnd + 1;
  let last = delimiterEnd;
  while (rowStart < text.length) {
    const rowEnd = lineEnd(text, rowStart);
    const line = text.slice(rowStart, rowEnd);
    if (BLANK.test(line)) break;
    const cells = NOT_PLAIN.test(line) || line.endsWith(' ') ? null : cellsOf(line);
    if (!cells || cells.length !== columns) return null;
    rows.push(cells.map((cell) => cell.replace(/^ +| +$/g, '')));
    last = rowEnd;
    rowStart = rowEnd + 1;
  }
  if (rows.length < 2 || (rows.length + 1) * columns < LightTables.hugeCells) return null;
  return {
    at: delimiterEnd,
    removed: last - delimiterEnd,
    lines: rows.length,
    tableFrom: pos,
    rows,
    end: { line: lineNumber + 1 + rows.length, column: last - text.lastIndexOf('\n', last - 1), offset: last },
  };
}

// The cells of a table line that starts with a pipe (a pipe at its end
// closes the last cell), untrimmed; null for any other line.
function cellsOf(line) {
  if (!line.startsWith('|')) return null;
  const inner = line.endsWith('|') && line.length > 1 ? line.slice(1, -1) : line.slice(1);
  return inner.split('|');
}

// Puts the cuts back into `tree`, the parse of the text without the rows:
// every position after a cut moves past what it took out, and each cut
// table gets its end and the cells of its rows (data.lightRows). Null when
// a cut table is not a table of the tree: the text is parsed whole then.
export function restoreCutTables(tree, { cuts }) {
  const tables = cuts.map((cut) => (tree.children ?? []).find((child) => child.type === 'table' && child.position?.start?.offset === cut.tableAt));
  if (tables.some((table) => !table || table.children.length !== 1)) return null;
  const shift = (point) => {
    if (!point || typeof point.offset !== 'number') return;
    let offset = 0;
    let lines = 0;
    for (const cut of cuts) {
      if (point.offset < cut.at) break;
      offset += cut.removed;
      lines += cut.lines;
    }
    point.offset += offset;
    point.line += lines;
  };
  const walk = (node) => {
    if (node.position) {
      shift(node.position.start);
      shift(node.position.end);
    }
    if (node.children) for (const child of node.children) walk(child);
  };
  walk(tree);
  cuts.forEach((cut, index) => {
    const table = tables[index];
    table.position.end = { ...cut.end };
    table.data = { ...table.data, lightRows: cut.rows };
  });
  return tree;
}
