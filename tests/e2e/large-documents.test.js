// A long list- and table-heavy document in the real program: the pieces after
// the first screen are parsed in the page's worker; blocks read after the
// first screen are drawn light, and the ones the user scrolls to get the
// editor's real views, whose checkboxes and table handles work.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { launchPenrill } from './lib/app.js';
import { Element, Keys } from './lib/webdriver.js';

const EDITOR = '#editor .ProseMirror';
const editorReady = `return !!document.querySelector('${EDITOR}')`;

function listsAndTables(parts) {
  const out = ['# Lists and tables\n'];
  for (let i = 0; i < parts; i += 1) {
    out.push(`\n## Part ${i}\n\n- bullet ${i}\n  - nested ${i}\n- [ ] task ${i}\n\n1. first ${i}\n2. second ${i}\n`);
    out.push(`\n| name | value |\n|------|------:|\n| row ${i} | ${i} |\n`);
  }
  return out.join('');
}

// Light views inside the editor's visible part, and whether any are left.
const lightInView = `
  const editor = document.getElementById('editor');
  const box = editor.getBoundingClientRect();
  const lights = [...editor.querySelectorAll('[data-penrill-light]')];
  const seen = lights.filter((el) => {
    const r = el.getBoundingClientRect();
    return r.bottom > box.top && r.top < box.bottom;
  });
  return {
    inView: seen.length,
    total: lights.length,
    items: editor.querySelectorAll('.milkdown-list-item-block').length,
    height: editor.clientHeight,
    scrollHeight: editor.scrollHeight,
  };`;

let dir;
before(async () => {
  dir = await mkdtemp(join(tmpdir(), 'penrill-large-'));
});
after(async () => {
  await rm(dir, { recursive: true, force: true });
});

test('blocks scrolled to get their real views, and a task ticked there is saved', async () => {
  const path = join(dir, 'lists.md');
  const text = listsAndTables(300);
  await writeFile(path, text);
  const app = await launchPenrill({ args: [path], ready: editorReady });
  try {
    const { session } = app;
    // Any earlier load in the page sets the same mark: wait for the
    // document's last block as well.
    await session.waitFor(
      `return performance.getEntriesByName('penrill:document-loaded').length > 0 &&
        [...document.querySelectorAll('${EDITOR} td')].some((cell) => cell.textContent === 'row 299')`,
      { timeout: 180000, interval: 250 },
    );
    const parsed = await session.execute(`return {
      offPage: performance.getEntriesByName('penrill:piece-parsed-off-page').length,
      onPage: performance.getEntriesByName('penrill:piece-parsed-on-page').length,
    };`);
    assert.ok(parsed.offPage > 0, `the pieces were parsed in the worker: ${JSON.stringify(parsed)}`);
    assert.equal(parsed.onPage, 0, 'no piece was parsed on the page');

    const atStart = await session.execute(lightInView);
    assert.equal(atStart.inView, 0, 'nothing light in view at the start');
    assert.ok(atStart.total > 100, `blocks further down are light: ${JSON.stringify(atStart)}`);

    // Scroll to the end: what comes into view gets its real view.
    await session.execute("const e = document.getElementById('editor'); e.scrollTop = e.scrollHeight;");
    await session.waitFor(`const r = (() => { ${lightInView} })(); return r.inView === 0 && r.total > 0;`, {
      timeout: 30000,
    });
    const last = await session.execute(`
      const items = [...document.querySelectorAll('${EDITOR} .milkdown-list-item-block')];
      const task = items.filter((el) => el.textContent.includes('task 299')).at(-1);
      const table = [...document.querySelectorAll('${EDITOR} .milkdown-table-block')].at(-1);
      return {
        taskReal: !!task && !task.hasAttribute('data-penrill-light'),
        tableReal: !!table && !table.hasAttribute('data-penrill-light') && !!table.querySelector('.cell-handle'),
      };`);
    assert.deepEqual(last, { taskReal: true, tableReal: true });

    // The real checkbox ticks the task; the save writes only that change.
    const label = await session.execute(`
      const items = [...document.querySelectorAll('${EDITOR} .milkdown-list-item-block')];
      const task = items.filter((el) => el.textContent.includes('task 299')).at(-1);
      const label = task.querySelector('.label-wrapper');
      label.scrollIntoView({ block: 'center' });
      return label;`);
    assert.ok(label, 'the task has its checkbox');
    await new Element(session, Object.values(label)[0]).click();
    await session.waitFor(`return !!document.querySelector('${EDITOR} .label.checked')`, { timeout: 10000 });
    await session.keys([Keys.CONTROL], 's');
    const expected = text.replace('- [ ] task 299\n', '- [x] task 299\n');
    const deadline = Date.now() + 20000;
    let saved = '';
    while (Date.now() < deadline) {
      saved = await readFile(path, 'utf8');
      if (saved === expected) break;
      await new Promise((resolve) => setTimeout(resolve, 200));
    }
    assert.equal(saved, expected);
  } finally {
    await app.stop();
  }
});
