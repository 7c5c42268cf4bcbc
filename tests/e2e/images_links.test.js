// Local images shown from beside the document, pasted images kept in assets/,
// and links opened outside the editor, in the real program.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { chmod, mkdir, mkdtemp, readFile, readdir, rm, stat, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import { launchPenrill } from './lib/app.js';
import { png } from './lib/images.js';
import { Keys } from './lib/webdriver.js';
import { EDITOR, editorReady, waitForTitle, waitUntil, windowTitle } from './lib/page.js';

// Every link and image address of a Markdown text, in order.
const addresses = (markdown) => [...markdown.matchAll(/\]\(([^)\s]+)\)/g)].map((m) => m[1]);

// What the page shows for each image: the address as written, its decoded width.
function shownImages(session) {
  return session.execute(`
    return [...document.querySelectorAll('#editor img')].map((img) => {
      const src = img.getAttribute('src') || '';
      let written = src;
      try { written = new URL(src).searchParams.get('src') ?? src; } catch {}
      return { written, complete: img.complete, width: img.naturalWidth };
    });`);
}

async function waitForImages(session, expected, timeout = 20000) {
  const deadline = Date.now() + timeout;
  let shown = [];
  while (Date.now() < deadline) {
    shown = await shownImages(session);
    const settled = expected.every(([written]) =>
      shown.some((image) => image.written === written && image.complete),
    );
    if (settled) break;
    await sleep(100);
  }
  for (const [written, width] of expected) {
    const image = shown.find((candidate) => candidate.written === written);
    assert.ok(image, `no image for ${written} in ${JSON.stringify(shown)}`);
    assert.equal(image.width, width, `${written}: ${JSON.stringify(image)}`);
  }
}

async function readOr(path, fallback) {
  try {
    return await readFile(path, 'utf8');
  } catch {
    return fallback;
  }
}

let root;
let docs;
let docText;
let recorded;
let desktopEnv;
const pasted = png(7, 5);

before(async () => {
  root = await mkdtemp(join(tmpdir(), 'penrill-images-'));
  docs = join(root, 'docs');
  await mkdir(join(docs, 'img'), { recursive: true });
  await mkdir(join(root, 'shared'));
  await mkdir(join(root, 'elsewhere'));
  await writeFile(join(docs, 'img', 'near.png'), png(3, 2));
  await writeFile(join(root, 'shared', 'up.png'), png(4, 6));
  await writeFile(join(root, 'elsewhere', 'abs.png'), png(9, 3));
  await writeFile(join(docs, 'notes.png'), 'a text file that only calls itself a picture\n');
  await writeFile(join(docs, 'other.md'), '# Other\n\nAnother file.\n');
  docText =
    '# Pictures\n\n![near](img/near.png)\n\n![up](../shared/up.png)\n\n' +
    `![abs](${root}/elsewhere/abs.png)\n\n![fake](notes.png)\n\n` +
    'See [the web](https://example.org/page) and [the other note](other.md).\n';
  await writeFile(join(docs, 'doc.md'), docText);

  // A default handler for web addresses that records what it was given.
  const data = join(root, 'xdg-data');
  const config = join(root, 'xdg-config');
  recorded = join(root, 'opened.txt');
  await mkdir(join(data, 'applications'), { recursive: true });
  await mkdir(config, { recursive: true });
  const recorder = join(root, 'record.sh');
  await writeFile(recorder, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${recorded}'\n`);
  await chmod(recorder, 0o755);
  await writeFile(
    join(data, 'applications', 'penrill-test-recorder.desktop'),
    '[Desktop Entry]\nType=Application\nName=Recorder\nNoDisplay=true\n' +
      `Exec=${recorder} %u\nMimeType=x-scheme-handler/https;x-scheme-handler/http;\n`,
  );
  const defaults =
    '[Default Applications]\nx-scheme-handler/https=penrill-test-recorder.desktop\n' +
    'x-scheme-handler/http=penrill-test-recorder.desktop\n';
  await writeFile(join(config, 'mimeapps.list'), defaults);
  await writeFile(join(data, 'applications', 'mimeapps.list'), defaults);
  desktopEnv = { XDG_DATA_HOME: data, XDG_CONFIG_HOME: config };
});

after(async () => {
  await rm(root, { recursive: true, force: true });
});

describe('images and links', () => {
  test('local images show, addresses survive a save, pasted images are kept, links open outside', async () => {
    const app = await launchPenrill({ args: ['doc.md'], cwd: docs, ready: editorReady, env: desktopEnv });
    try {
      const { session } = app;
      await waitForTitle(app, 'doc.md — penrill', 15000);

      // Relative, "../" and absolute images decoded; the text file shows nothing.
      await waitForImages(session, [
        ['img/near.png', 3],
        ['../shared/up.png', 4],
        [`${root}/elsewhere/abs.png`, 9],
        ['notes.png', 0],
      ]);

      // An unedited save writes every address back exactly as it was written.
      // The file's change time tells that the save happened (the program
      // watches its file, so the test must not write it from outside).
      const changed = async () => (await stat(join(docs, 'doc.md'), { bigint: true })).ctimeNs;
      const before = await changed();
      await session.keys([Keys.CONTROL], 's');
      await waitUntil(async () => (await changed()) !== before, 'the save', 15000);
      const saved = await readFile(join(docs, 'doc.md'), 'utf8');
      assert.deepEqual(addresses(saved), addresses(docText));

      // Ctrl+click on a web link reaches the desktop's default handler.
      await session.clickWith([Keys.CONTROL], await session.find(`${EDITOR} a[href^="https:"]`));
      const opened = await waitUntil(() => readOr(recorded, ''), 'the default handler', 15000);
      assert.equal(opened.trim(), 'https://example.org/page');

      // A plain click on the Markdown link keeps editing: nothing opens.
      await (await session.find(`${EDITOR} a[href="other.md"]`)).click();
      await sleep(500);
      assert.equal(await windowTitle(app), 'doc.md — penrill');

      // A pasted PNG is written into assets/ with the same bytes and shown.
      await (await session.find(`${EDITOR} h1`)).click();
      const handled = await session.execute(
        `const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
         const data = new DataTransfer();
         data.items.add(new File([bytes], 'image.png', { type: 'image/png' }));
         const editor = document.querySelector('${EDITOR}');
         editor.focus();
         const event = new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true });
         editor.dispatchEvent(event);
         return event.defaultPrevented;`,
        pasted.toString('base64'),
      );
      assert.equal(handled, true);
      const [name] = await waitUntil(async () => {
        const names = await readdir(join(docs, 'assets')).catch(() => []);
        return names.length > 0 && names;
      }, 'the pasted image in assets/', 15000);
      assert.match(name, /^image-\d{8}-\d{6}\.png$/);
      assert.deepEqual(await readFile(join(docs, 'assets', name)), pasted);
      await waitForImages(session, [[`assets/${name}`, 7]]);

      // Saved with a relative link and its name as alt text.
      await waitForTitle(app, '● doc.md — penrill', 15000);
      await session.keys([Keys.CONTROL], 's');
      await waitForTitle(app, 'doc.md — penrill', 15000);
      const withImage = await readFile(join(docs, 'doc.md'), 'utf8');
      assert.ok(
        withImage.includes(`![${name.replace(/\.png$/, '')}](assets/${name})`),
        withImage,
      );

      // Ctrl+click on a relative Markdown link opens that file in the window.
      await session.clickWith([Keys.CONTROL], await session.find(`${EDITOR} a[href="other.md"]`));
      await waitForTitle(app, 'other.md — penrill', 15000);
      await session.waitFor(`return document.querySelector('${EDITOR}').innerText.includes('Another file.')`);
    } finally {
      await app.stop();
    }

    // Opened again in a new start, the pasted image shows from assets/.
    const again = await launchPenrill({ args: ['doc.md'], cwd: docs, ready: editorReady });
    try {
      await waitForTitle(again, 'doc.md — penrill', 15000);
      const [name] = await readdir(join(docs, 'assets'));
      await waitForImages(again.session, [[`assets/${name}`, 7], ['img/near.png', 3]]);
    } finally {
      await again.stop();
    }
  });
});
