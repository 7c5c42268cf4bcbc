// Builds the editor's node for a Markdown table of plain-text cells
// directly, as GFM's table, row and cell runners build it, without a schema
// lookup per node: a table of thousands of rows has hundreds of thousands
// of cells, and the generic parser spends most of its time finding each
// node's type.

const CELL_TYPES = ['table', 'table_header_row', 'table_row', 'table_header', 'table_cell', 'paragraph'];

// The table node of `table` (a Markdown table whose cells hold only text),
// or null for any other table, which takes the generic road.
export function plainTableNode(schema, table) {
  const texts = plainTableTexts(schema, table);
  return texts && tableNodeOf(schema, texts);
}

// The cells of `table` as text, { align, rows } with rows[r][c] the text of
// a cell, when the schema has the table's nodes and every cell of the
// Markdown table holds only text; null otherwise.
export function plainTableTexts(schema, table) {
  if (table.type !== 'table' || !CELL_TYPES.every((name) => schema.nodes[name])) return null;
  const rows = [];
  for (const row of table.children) {
    if (row.type !== 'tableRow') return null;
    const cells = [];
    for (const cell of row.children) {
      if (cell.type !== 'tableCell') return null;
      const text = cellText(cell);
      if (text === null) return null;
      cells.push(text);
    }
    rows.push(cells);
  }
  return { align: table.align ?? [], rows };
}

// The table node of `texts` (plainTableTexts) with rows from..to of them;
// the first row is the header row.
export function tableNodeOf(schema, texts, from = 0, to = texts.rows.length) {
  const rows = tableRowsOf(schema, texts, from, to);
  return rows && schema.nodes.table.createAndFill(undefined, rows);
}

// The row nodes of rows from..to of `texts`, or null when one cannot be made.
export function tableRowsOf(schema, texts, from, to) {
  const { table_header_row: headerRow, table_row: bodyRow, table_header: headerCell, table_cell: bodyCell, paragraph } = schema.nodes;
  const { align, rows } = texts;
  // A cell holds one paragraph and a paragraph text: always valid content,
  // so the cells and paragraphs are made without the content check.
  const made = [];
  for (let r = from; r < to; r += 1) {
    const cellType = r === 0 ? headerCell : bodyCell;
    const cells = rows[r].map((text, c) => cellType.create({ alignment: align[c] }, paragraph.create(null, text === '' ? null : schema.text(text))));
    const row = (r === 0 ? headerRow : bodyRow).createAndFill(undefined, cells);
    if (!row) return null;
    made.push(row);
  }
  return made;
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
