// A table far larger than a screen (thousands of rows) is shown as a preview
// until the user goes into it: its first rows as plain, not editable cells
// and a line saying how many follow. Drawing the whole table makes the
// browser build, style and lay out every cell, which takes minutes and
// gigabytes for a table of hundreds of thousands of cells; the preview costs
// a few dozen rows. The table stays the editor's node: saving writes it from
// its source, and a click in the preview puts the caret in the cell clicked,
// which draws the table for real. A light table (light-tables.js) is shown
// from the text of its rows, and gets its rows with the click.

import { TextSelection } from '@milkdown/kit/prose/state';

import { cellStart, enterLightTable, isLightTable, lightTableRows } from './light-tables.js';

// hugeCells: from how many cells a table is previewed; rows: how many rows
// the preview shows at most, and cells: about how many cells (a wide table
// shows fewer rows: laying out each cell is what the preview saves).
export const TablePreview = { hugeCells: 20000, rows: 50, cells: 2000 };

// Whether `node` is a table to preview.
export function isHugeTable(node) {
  if (node.type.name !== 'table') return false;
  if (isLightTable(node)) return true;
  const columns = node.firstChild ? node.firstChild.childCount : 0;
  return node.childCount * Math.max(1, columns) >= TablePreview.hugeCells;
}

// The preview's element for `node`, at getPos() in `view`; the caller keeps
// it as a placeholder that the selection makes real.
export function tablePreviewElement(view, node, getPos) {
  const dom = document.createElement('div');
  dom.className = 'milkdown-table-block';
  dom.dataset.penrillPreview = 'table';
  dom.setAttribute('contenteditable', 'false');
  const wrapper = document.createElement('div');
  wrapper.className = 'table-wrapper';
  const table = document.createElement('table');
  const body = document.createElement('tbody');
  const { rows, total } = previewRows(node, previewedRows(node));
  for (const [r, row] of rows.entries()) {
    const line = document.createElement('tr');
    for (const { text, alignment } of row) {
      const drawn = document.createElement(r === 0 ? 'th' : 'td');
      if (alignment) drawn.style.textAlign = alignment;
      drawn.textContent = text;
      line.append(drawn);
    }
    body.append(line);
  }
  table.append(body);
  wrapper.append(table);
  dom.append(wrapper);
  const rest = total - rows.length;
  if (rest > 0) {
    const more = document.createElement('p');
    more.className = 'penrill-table-more';
    more.textContent = `${rest.toLocaleString('en')} more rows: click the table to edit it`;
    dom.append(more);
  }
  dom.addEventListener('mousedown', (event) => {
    const at = getPos();
    if (at === undefined || event.button !== 0) return;
    event.preventDefault();
    const cell = event.target.closest?.('td, th');
    const rowIndex = Math.max(0, cell ? [...body.children].indexOf(cell.parentElement) : 0);
    const cellIndex = Math.max(0, cell ? [...cell.parentElement.children].indexOf(cell) : 0);
    if (isLightTable(node)) {
      enterLightTable(view, at, rowIndex, cellIndex);
      view.focus();
      return;
    }
    const inside = cellStart(node, at, rowIndex, cellIndex);
    const { state } = view;
    view.dispatch(state.tr.setSelection(TextSelection.near(state.doc.resolve(inside))).scrollIntoView());
    view.focus();
  });
  return dom;
}

// How many rows the preview of `node` shows: at least a few.
function previewedRows(node) {
  const columns = Math.max(1, node.firstChild ? node.firstChild.childCount : 1);
  return Math.min(TablePreview.rows, Math.max(5, Math.floor(TablePreview.cells / columns)));
}

// The first `count` rows of `node` (a table, or a light table), each a list
// of cells ({ text, alignment }), and the number of its rows.
function previewRows(node, count) {
  if (isLightTable(node)) {
    const { rows, total, align } = lightTableRows(node, count);
    return { rows: rows.map((row) => row.map((text, c) => ({ text, alignment: align[c] ?? null }))), total };
  }
  const rows = [];
  for (let r = 0; r < Math.min(node.childCount, count); r += 1) {
    const cells = [];
    node.child(r).forEach((cell) => cells.push({ text: cell.textContent, alignment: cell.attrs.alignment }));
    rows.push(cells);
  }
  return { rows, total: node.childCount };
}
