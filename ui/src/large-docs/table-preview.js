// A table far larger than a screen (thousands of rows) is shown as a preview
// until the user goes into it: its first rows as plain, not editable cells
// and a line saying how many follow. Drawing the whole table makes the
// browser build, style and lay out every cell, which takes minutes and
// gigabytes for a table of hundreds of thousands of cells; the preview costs
// a few dozen rows. The table stays the editor's node: saving writes it from
// its source, and a click in the preview puts the caret in the cell clicked,
// which draws the table for real.

import { TextSelection } from '@milkdown/kit/prose/state';

// hugeCells: from how many cells a table is previewed; rows: how many rows
// the preview shows.
export const TablePreview = { hugeCells: 20000, rows: 50 };

// Whether `node` is a table to preview.
export function isHugeTable(node) {
  if (node.type.name !== 'table') return false;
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
  const shown = Math.min(node.childCount, TablePreview.rows);
  for (let r = 0; r < shown; r += 1) {
    const row = node.child(r);
    const line = document.createElement('tr');
    row.forEach((cell) => {
      const drawn = document.createElement(cell.type.name === 'table_header' ? 'th' : 'td');
      if (cell.attrs.alignment) drawn.style.textAlign = cell.attrs.alignment;
      drawn.textContent = cell.textContent;
      line.append(drawn);
    });
    body.append(line);
  }
  table.append(body);
  wrapper.append(table);
  dom.append(wrapper);
  const rest = node.childCount - shown;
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
    const rowIndex = cell ? [...body.children].indexOf(cell.parentElement) : 0;
    const cellIndex = cell ? [...cell.parentElement.children].indexOf(cell) : 0;
    const inside = cellStart(node, at, Math.max(0, rowIndex), Math.max(0, cellIndex));
    const { state } = view;
    view.dispatch(state.tr.setSelection(TextSelection.near(state.doc.resolve(inside))).scrollIntoView());
    view.focus();
  });
  return dom;
}

// The position inside the paragraph of cell `cellIndex` of row `rowIndex`
// of the table `node` that starts at `at`.
export function cellStart(node, at, rowIndex, cellIndex) {
  let pos = at + 1;
  for (let r = 0; r < rowIndex; r += 1) pos += node.child(r).nodeSize;
  const row = node.child(rowIndex);
  pos += 1;
  for (let c = 0; c < Math.min(cellIndex, row.childCount - 1); c += 1) pos += row.child(c).nodeSize;
  return pos + 2;
}
