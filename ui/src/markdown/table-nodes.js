// Builds the editor's node for a Markdown table of plain-text cells
// directly, as GFM's table, row and cell runners build it, without a schema
// lookup per node: a table of thousands of rows has hundreds of thousands
// of cells, and the generic parser spends most of its time finding each
// node's type.

const CELL_TYPES = ['table', 'table_header_row', 'table_row', 'table_header', 'table_cell', 'paragraph'];

// The table node of `table` (a Markdown table whose cells hold only text),
// or null for any other table, which takes the generic road.
export function plainTableNode(schema, table) {
  if (table.type !== 'table' || !CELL_TYPES.every((name) => schema.nodes[name])) return null;
  const { table: tableType, table_header_row: headerRow, table_row: bodyRow, table_header: headerCell, table_cell: bodyCell, paragraph } = schema.nodes;
  const align = table.align ?? [];
  const rows = [];
  for (let r = 0; r < table.children.length; r += 1) {
    const row = table.children[r];
    if (row.type !== 'tableRow') return null;
    const cellType = r === 0 ? headerCell : bodyCell;
    const cells = [];
    for (let c = 0; c < row.children.length; c += 1) {
      const cell = row.children[c];
      if (cell.type !== 'tableCell') return null;
      const text = cellText(cell);
      if (text === null) return null;
      const content = text === '' ? [] : [schema.text(text)];
      cells.push(cellType.createAndFill({ alignment: align[c] }, [paragraph.createAndFill(undefined, content)]));
    }
    const made = (r === 0 ? headerRow : bodyRow).createAndFill(undefined, cells);
    if (!made) return null;
    rows.push(made);
  }
  return tableType.createAndFill(undefined, rows);
}

// The text of a cell whose children are all text nodes (joined, as the
// parser merges neighbouring text of the same marks), or null.
function cellText(cell) {
  let text = '';
  for (const child of cell.children) {
    if (child.type !== 'text' || typeof child.value !== 'string' || child.value === '') return null;
    text += child.value;
  }
  return text;
}
