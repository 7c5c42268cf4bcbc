// The outline panel: one button per heading, indented by level, the heading
// holding the caret marked. Only the rows in view (and a margin) exist, so a
// document with thousands of headings costs no more than one with a screenful;
// a row whose entry did not change is left as it is.

const ROW_HEIGHT = 24;
const MARGIN_ROWS = 20;
const INDENT = 12;

export function makeOutlinePanel(container, choose) {
  const doc = container.ownerDocument;
  const space = doc.createElement('div');
  space.className = 'outline-space';
  const empty = doc.createElement('p');
  empty.className = 'outline-empty';
  empty.textContent = 'No headings';
  container.replaceChildren(space, empty);
  const rows = new Map();
  const panel = { entries: [], current: -1 };

  const draw = () => {
    const { entries, current } = panel;
    space.style.height = `${entries.length * ROW_HEIGHT}px`;
    empty.hidden = entries.length > 0;
    // The scroll position as it is once the space has shrunk to the list.
    const height = container.clientHeight || 800;
    const top = Math.min(container.scrollTop, Math.max(0, entries.length * ROW_HEIGHT - height));
    const first = Math.max(0, Math.floor(top / ROW_HEIGHT) - MARGIN_ROWS);
    const shown = Math.ceil(height / ROW_HEIGHT) + 2 * MARGIN_ROWS;
    const last = Math.min(entries.length, first + shown);
    for (const [i, row] of rows) {
      if (i < first || i >= last) {
        row.remove();
        rows.delete(i);
      }
    }
    for (let i = first; i < last; i += 1) {
      let row = rows.get(i);
      if (!row) {
        row = doc.createElement('button');
        row.type = 'button';
        row.className = 'outline-entry';
        row.dataset.entry = String(i);
        row.style.top = `${i * ROW_HEIGHT}px`;
        rows.set(i, row);
        space.append(row);
      }
      const entry = entries[i];
      const text = entry.text === '' ? '(empty heading)' : entry.text;
      if (row.textContent !== text) row.textContent = text;
      const indent = `${(entry.level - 1) * INDENT + 8}px`;
      if (row.style.paddingLeft !== indent) row.style.paddingLeft = indent;
      if (row.dataset.level !== String(entry.level)) row.dataset.level = String(entry.level);
      const isCurrent = i === current;
      if ((row.getAttribute('aria-current') === 'true') !== isCurrent) {
        if (isCurrent) row.setAttribute('aria-current', 'true');
        else row.removeAttribute('aria-current');
      }
    }
  };

  container.addEventListener('scroll', draw, { passive: true });
  space.addEventListener('click', (event) => {
    const row = event.target.closest?.('.outline-entry');
    if (!row) return;
    const entry = panel.entries[Number(row.dataset.entry)];
    if (entry) choose(entry);
  });

  return {
    show(entries, current) {
      panel.entries = entries;
      panel.current = current;
      draw();
    },
    // Scrolls the panel so that the current entry is in view.
    revealCurrent() {
      if (panel.current < 0) return;
      const top = panel.current * ROW_HEIGHT;
      const height = container.clientHeight || 0;
      if (top < container.scrollTop || top + ROW_HEIGHT > container.scrollTop + height) {
        container.scrollTop = Math.max(0, top - height / 3);
        draw();
      }
    },
  };
}
