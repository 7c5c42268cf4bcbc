// A table of plain-text cells far larger than a screen (thousands of rows)
// is loaded as a light table: in the document only its header row and first
// row (the least a table holds), beside it the text of its other rows. Building the editor's nodes for hundreds of
// thousands of cells takes seconds and hundreds of megabytes that a table
// the user only reads never needs. The document shows its preview
// (table-preview.js) and writes it from its source; the other rows become
// nodes the moment the selection enters or touches the table (in the very
// transaction that moves the selection, so that every edit, copy or cut
// sees the whole table). Building them is loading, no edit: it stays out of
// the undo history and is never reported as a change.

import { Plugin, PluginKey, TextSelection } from '@milkdown/kit/prose/state';
import { $prose } from '@milkdown/kit/utils';

import { tableNodeOf, tableRowsOf } from '../markdown/table-nodes.js';
import { loadingKey } from './change-report.js';

// hugeCells: from how many cells a table of plain text is loaded light.
export const LightTables = { hugeCells: 20000 };

// light table node → its cells' text ({ align, rows }, table-nodes.js)
const lightTables = new WeakMap();
const key = new PluginKey('PENRILL_LIGHT_TABLES');
// The rows a light table holds as nodes.
const LIGHT_ROWS = 2;

// The node for `texts` (the cells of a Markdown table, plainTableTexts):
// a light table when it is huge, the whole table otherwise.
export function tableNodeFor(schema, texts, light) {
  const columns = texts.rows[0]?.length ?? 0;
  if (!light || texts.rows.length < 3 || texts.rows.length * Math.max(1, columns) < LightTables.hugeCells) return tableNodeOf(schema, texts);
  const node = tableNodeOf(schema, texts, 0, LIGHT_ROWS);
  if (node) lightTables.set(node, texts);
  return node;
}

export function isLightTable(node) {
  return lightTables.has(node);
}

// The text of the first `count` rows of a light table (the header row
// first), the number of its rows and its columns' alignments.
export function lightTableRows(node, count) {
  const { rows, align } = lightTables.get(node);
  return { rows: rows.slice(0, count), total: rows.length, align };
}

// The text of the rows of the table `node` stands for, each cell's a line
// (as the editor reads a whole table's text, with a line between blocks),
// when it is a light table; null otherwise.
export function lightTableLines(node) {
  const texts = lightTables.get(node);
  return texts ? texts.rows.map((row) => row.join('\n')) : null;
}

// Asks for a light table's rows with the caret in the cell `cellIndex` of
// row `rowIndex` (the header row is 0) of the light table at `pos`.
export function enterLightTable(view, pos, rowIndex, cellIndex) {
  const node = view.state.doc.nodeAt(pos);
  if (!node || !isLightTable(node)) return;
  const tr = view.state.tr.setSelection(TextSelection.near(view.state.doc.resolve(pos + 4)));
  view.dispatch(tr.setMeta(key, { pos, rowIndex, cellIndex }).scrollIntoView());
}

// The plugin that gives light tables their rows; `realised(light, table)`
// is told of each table made whole (before its transaction applies), so
// that the table is known as the loaded one.
export function lightTablesPlugin(realised) {
  return $prose(
    (ctx) =>
      new Plugin({
        key,
        // Nothing but the rows' own transaction changes a light table: it
        // would be written with its header row alone.
        filterTransaction: (tr, state) => !tr.docChanged || tr.getMeta(key) === 'rows' || !touchesLightTable(tr),
        appendTransaction: (transactions, _old, state) => {
          if (!transactions.some((tr) => tr.selectionSet || tr.docChanged)) return null;
          const found = lightTablesAt(state.doc, state.selection);
          if (found.length === 0) return null;
          const schema = state.schema;
          const tr = state.tr;
          // From the last, so that the positions before stay.
          for (const pos of found.reverse()) {
            const light = tr.doc.nodeAt(pos);
            const texts = lightTables.get(light);
            const rows = tableRowsOf(schema, texts, LIGHT_ROWS, texts.rows.length);
            if (!rows) continue;
            tr.insert(pos + light.nodeSize - 1, rows);
            realised(light, tr.doc.nodeAt(pos));
          }
          const asked = transactions.map((t) => t.getMeta(key)).find((meta) => meta && typeof meta === 'object');
          if (asked) {
            const table = tr.doc.nodeAt(asked.pos);
            if (table) tr.setSelection(TextSelection.near(tr.doc.resolve(cellStart(table, asked.pos, asked.rowIndex, asked.cellIndex))));
            tr.scrollIntoView();
          }
          return tr.setMeta(key, 'rows').setMeta(loadingKey, true).setMeta('addToHistory', false);
        },
      }),
  );
}

// The positions of the light tables (top-level blocks) that `selection`
// holds, touches or spans in `doc`.
function lightTablesAt(doc, selection) {
  const found = [];
  const from = Math.max(0, selection.$from.index(0) - (selection.$from.depth === 0 ? 1 : 0));
  const to = Math.min(doc.childCount - 1, selection.$to.index(0));
  let pos = 0;
  for (let index = 0; index < from; index += 1) pos += doc.child(index).nodeSize;
  for (let index = from; index <= to; index += 1) {
    const node = doc.child(index);
    if (isLightTable(node)) found.push(pos);
    pos += node.nodeSize;
  }
  return found;
}

// Whether a step of `tr` changes anything inside a light table (one that
// replaces or removes the table whole leaves nothing of it to write).
function touchesLightTable(tr) {
  return tr.steps.some((step, i) => {
    const doc = tr.docs[i];
    let touched = false;
    step.getMap().forEach((oldStart, oldEnd) => {
      if (touched) return;
      const $start = doc.resolve(oldStart);
      const $end = doc.resolve(oldEnd);
      for (let index = $start.index(0); index <= Math.min($end.index(0), doc.childCount - 1); index += 1) {
        const node = doc.child(index);
        if (!isLightTable(node)) continue;
        const at = $start.posAtIndex(index, 0);
        const end = at + node.nodeSize;
        if (oldStart < end && oldEnd > at && (oldStart > at || oldEnd < end)) touched = true;
      }
    });
    return touched;
  });
}

// The position inside the paragraph of cell `cellIndex` of row `rowIndex`
// of the table `node` that starts at `at`.
export function cellStart(node, at, rowIndex, cellIndex) {
  let pos = at + 1;
  const lastRow = Math.min(rowIndex, node.childCount - 1);
  for (let r = 0; r < lastRow; r += 1) pos += node.child(r).nodeSize;
  const row = node.child(lastRow);
  pos += 1;
  for (let c = 0; c < Math.min(cellIndex, row.childCount - 1); c += 1) pos += row.child(c).nodeSize;
  return pos + 2;
}
