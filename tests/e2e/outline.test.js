import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { launchPenrill } from './lib/app.js';
import { Keys } from './lib/webdriver.js';
import { EDITOR, editorReady, typeKeys } from './lib/page.js';

// Sixty sections, long enough that the last heading starts far below the
// first screen.
const SECTIONS = Array.from({ length: 60 }, (_, i) => `## Section ${i}\n\n${'Some text of the section. '.repeat(8)}\n`);
const DOCUMENT = `# Long notes\n\n${SECTIONS.join('\n')}`;

const entryTexts = (session) =>
  session.execute(
    "return [...document.querySelectorAll('#outline .outline-entry')].sort((a, b) => a.dataset.entry - b.dataset.entry).map((b) => b.textContent)",
  );

let dir;
let config;
before(async () => {
  dir = await mkdtemp(join(tmpdir(), 'penrill-outline-'));
  config = join(dir, 'config');
  await writeFile(join(dir, 'long.md'), DOCUMENT);
});
after(async () => {
  await rm(dir, { recursive: true, force: true });
});

const launch = () =>
  launchPenrill({ args: [join(dir, 'long.md')], ready: editorReady, env: { XDG_CONFIG_HOME: config, GSETTINGS_BACKEND: 'memory' } });

describe('outline', () => {
  test('Ctrl+Shift+O shows it; a click brings its heading to the top with the caret; a typed heading joins it; the view is kept', async () => {
    let app = await launch();
    try {
      const { session } = app;
      assert.equal(await session.execute("return document.getElementById('outline').hidden"), true);
      await (await session.find(EDITOR)).click();
      await session.keys([Keys.CONTROL, Keys.SHIFT], 'o');
      await session.waitFor("return !document.getElementById('outline').hidden && document.getElementById('sidebar').hidden");
      await session.waitFor("return document.querySelectorAll('#outline .outline-entry').length === 61");
      const texts = await entryTexts(session);
      assert.deepEqual(texts.slice(0, 3), ['Long notes', 'Section 0', 'Section 1']);

      // The click on "Section 50": its heading is at the top of the editor's
      // view and holds the caret.
      await (await session.find('#outline .outline-entry[data-entry="51"]')).click();
      const placed = await session.waitFor(`
        const heading = [...document.querySelectorAll('${EDITOR} h2')].find((h) => h.textContent === 'Section 50');
        const top = heading.getBoundingClientRect().top - document.getElementById('editor').getBoundingClientRect().top;
        const caret = getSelection().anchorNode;
        const inHeading = heading.contains(caret);
        return Math.abs(top) < 40 && inHeading && { top, inHeading };`);
      assert.equal(placed.inHeading, true);
      await session.waitFor("return document.querySelector('#outline [aria-current=\"true\"]')?.textContent === 'Section 50'");

      // A new heading typed at the end of the document.
      await session.keys([Keys.CONTROL], '\uE010');
      await typeKeys(session, '\uE007## Typed heading');
      await session.waitFor("return [...document.querySelectorAll('#outline .outline-entry')].some((b) => b.textContent === 'Typed heading' && b.getAttribute('aria-current') === 'true')");
    } finally {
      await app.stop();
    }
    // The outline is still the sidebar's view after a restart.
    app = await launch();
    try {
      await app.session.waitFor("return !document.getElementById('outline').hidden && document.querySelectorAll('#outline .outline-entry').length === 61");
      await (await app.session.find('#tab-files')).click();
      await app.session.waitFor("return document.getElementById('outline').hidden && !document.getElementById('sidebar').hidden");
    } finally {
      await app.stop();
    }
  });
});
