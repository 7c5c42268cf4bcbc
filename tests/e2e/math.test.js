// Math in the real program: KaTeX is loaded only when math is drawn (for a
// long document, once its first screen is shown), so a formula typed into a
// document that held none, and the formulas of a document opened with math,
// are drawn by KaTeX all the same.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { launchPenrill } from './lib/app.js';
import { EDITOR, editorReady } from './lib/page.js';

// KaTeX's output for inline formulas and for math blocks' previews.
const inlineFormulas = `return document.querySelectorAll('${EDITOR} span[data-type="math_inline"] .katex').length`;
const blockFormulas = `return document.querySelectorAll('${EDITOR} .katex-display').length`;

let dir;
before(async () => {
  dir = await mkdtemp(join(tmpdir(), 'penrill-math-'));
  await writeFile(join(dir, 'math.md'), '# Math\n\nEnergy $E = mc^2$ here.\n\n$$\n\\frac{1}{2}\n$$\n');
  // Long enough to be read in pieces, with math in its first screen.
  const paragraphs = Array.from({ length: 120 }, (_, i) => `Paragraph ${i} of notes that go on for a while, line after line.`);
  await writeFile(join(dir, 'long-math.md'), `# Long math\n\nEnergy $E = mc^2$ here.\n\n$$\n\\frac{1}{2}\n$$\n\n${paragraphs.join('\n\n')}\n`);
});
after(async () => {
  await rm(dir, { recursive: true, force: true });
});

describe('math', () => {
  test('a formula typed into a document without math is drawn by KaTeX', async () => {
    const app = await launchPenrill({ ready: editorReady });
    try {
      assert.equal(await app.session.execute(inlineFormulas), 0);
      const editor = await app.session.find(EDITOR);
      await editor.click();
      await editor.type('Area $a^2$ ');
      await app.session.waitFor(inlineFormulas);
      assert.match(await app.session.execute(`return document.querySelector('${EDITOR} .katex').textContent`), /a2/);
    } finally {
      await app.stop();
    }
  });

  test('the formulas of a document opened with math are drawn by KaTeX', async () => {
    const app = await launchPenrill({ args: ['math.md'], cwd: dir, ready: editorReady });
    try {
      await app.session.waitFor(inlineFormulas);
      await app.session.waitFor(blockFormulas);
      // Drawn, not left as the formula's source.
      const inline = await app.session.execute(`return document.querySelector('${EDITOR} span[data-type="math_inline"]').innerHTML`);
      assert.match(inline, /class="katex/);
    } finally {
      await app.stop();
    }
  });

  test('the formulas in the first screen of a long document are drawn once that screen is shown', async () => {
    const app = await launchPenrill({ args: ['long-math.md'], cwd: dir, ready: editorReady });
    try {
      await app.session.waitFor(inlineFormulas);
      await app.session.waitFor(blockFormulas);
      // KaTeX was loaded after the first screen's mark, and drew them then.
      const marks = await app.session.waitFor(`
        const first = performance.getEntriesByName('penrill:first-screen')[0];
        const formulas = performance.getEntriesByName('penrill:load-first-formulas')[0];
        return first && formulas ? { first: first.startTime, formulas: formulas.startTime } : null;`);
      assert.ok(marks.formulas >= marks.first, JSON.stringify(marks));
    } finally {
      await app.stop();
    }
  });
});
