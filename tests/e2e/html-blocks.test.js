// HTML inside a note in the real program: it renders, nothing in it runs or
// loads from elsewhere, comments are hidden but kept, and a click into an
// HTML block edits its source, changing only that block's bytes.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { access, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import { launchPenrill } from './lib/app.js';
import { png } from './lib/images.js';
import { Keys } from './lib/webdriver.js';
import { caretAtEndOf, editorReady, typeKeys, waitForTitle, windowTitle } from './lib/page.js';

const END = '\uE010';
const ESCAPE = '\uE00C';
const ARROW_UP = '\uE013';

let dir;
let server;
let requests;
let remote;

before(async () => {
  dir = await mkdtemp(join(tmpdir(), 'penrill-html-'));
  // Stands in for the web: every request that reaches it is one that left.
  requests = [];
  server = createServer((request, response) => {
    requests.push(request.url);
    response.end('');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  remote = `http://127.0.0.1:${server.address().port}`;
});

after(async () => {
  await new Promise((resolve) => server.close(resolve));
  await rm(dir, { recursive: true, force: true });
});

// Script that, were it run, would have the backend write canary-<n>.txt.
const canary = (n) =>
  `window.webkit.messageHandlers.penrill.postMessage({cmd: 'save_file', args: {path: '${dir}/canary-${n}.txt', content: 'ran'}})`;

const exists = (path) =>
  access(path).then(
    () => true,
    () => false,
  );

function note() {
  return `# HTML note

<!-- lint disable maximum-line-length -->

<script>${canary(1)}</script>

<img src="missing.png" onerror="${canary(2)}">

<div><svg onload="${canary(3)}"><circle r="4"/></svg></div>

<iframe src="${remote}/frame"></iframe>

<object data="${remote}/object"></object>

<form action="${remote}/form"><button>Send</button></form>

<a href="javascript:${canary(4)}">run</a>

<meta http-equiv="refresh" content="0;url=${remote}/refresh">

<style>#toolbar { display: none }</style>

<base href="${remote}/base/">

<link rel="stylesheet" href="${remote}/style.css">

<img src="${remote}/remote.png" alt="Remote">

<details>
<summary>More</summary>

Hidden text.

</details>

<table>
<tr><th>Key</th><th>Action</th></tr>
<tr><td>F1</td><td>Help</td></tr>
</table>

<p align="center"><img src="logo.png" width="4"></p>

Press <kbd>Ctrl</kbd>+<kbd>S</kbd> to save.
`;
}

test('HTML renders and runs nothing; a click into a block edits its source alone', async () => {
  const path = join(dir, 'html.md');
  const text = note();
  await writeFile(path, text);
  await writeFile(join(dir, 'logo.png'), png(4, 3));
  const app = await launchPenrill({ args: [path], ready: editorReady });
  const { session } = app;
  try {
    await waitForTitle(app, 'html.md — penrill');
    // The canary works when the page itself runs it.
    await session.execute(canary(0));
    for (let i = 0; i < 50 && !(await exists(join(dir, 'canary-0.txt'))); i += 1) await sleep(100);
    assert.ok(await exists(join(dir, 'canary-0.txt')), 'the canary creates its file when run');

    const shown = await session.waitFor(`
      const editor = document.querySelector('#editor .ProseMirror');
      const logo = editor.querySelector('.penrill-html-block p[align="center"] img');
      if (!logo || !logo.complete) return null;
      return {
        cells: [...editor.querySelectorAll('.penrill-html-block td, .penrill-html-block th')].map((cell) => cell.textContent),
        keys: [...editor.querySelectorAll('kbd')].map((key) => key.textContent),
        logoWidth: logo.naturalWidth,
        remoteNote: editor.querySelector('.penrill-html-remote-image')?.title ?? null,
        summary: editor.querySelector('.penrill-html-block details summary')?.textContent ?? null,
        comments: [...editor.querySelectorAll('.penrill-html-comment')].map((mark) => [mark.title, mark.textContent]),
        commentShown: editor.innerText.includes('lint disable'),
        toolbar: getComputedStyle(document.getElementById('toolbar')).display,
        frames: document.querySelectorAll('iframe, object, embed, form, script[src*="127.0.0.1"]').length,
        base: document.baseURI,
      };`);
    assert.deepEqual(shown.cells, ['Key', 'Action', 'F1', 'Help']);
    assert.deepEqual(shown.keys, ['Ctrl', 'S']);
    assert.equal(shown.logoWidth, 4, 'a local image shows through the image scheme');
    assert.equal(shown.remoteNote, `${remote}/remote.png`);
    assert.equal(shown.summary, 'More');
    assert.deepEqual(shown.comments, [['<!-- lint disable maximum-line-length -->', '']]);
    assert.equal(shown.commentShown, false);
    assert.notEqual(shown.toolbar, 'none');
    assert.equal(shown.frames, 0);
    assert.match(shown.base, /^penrill:\/\/app\//);

    // Behind the sanitizer, the page's policy: an inline handler put into
    // the page past it runs neither.
    await session.execute(`
      const image = document.createElement('img');
      image.setAttribute('onerror', arguments[0]);
      image.src = 'missing.png';
      document.body.append(image);`, canary(5));

    // Time for anything that would run or load to have done so.
    await sleep(2000);
    for (let n = 1; n <= 5; n += 1) assert.equal(await exists(join(dir, `canary-${n}.txt`)), false, `canary ${n} never ran`);
    assert.deepEqual(requests, [], 'no request left the machine');
    assert.equal(await windowTitle(app), 'html.md — penrill', 'showing the note changed nothing');

    // A click into the table opens its source; typing there changes that
    // block alone, and leaving it renders it again.
    await (await session.find('#editor .penrill-html-block table')).click();
    const source = await session.waitFor(`return document.querySelector('#editor textarea.penrill-html-source')?.value`);
    assert.equal(source, text.slice(text.indexOf('<table>'), text.indexOf('</table>') + '</table>'.length));
    assert.equal(await session.execute('return document.activeElement?.classList.contains("penrill-html-source")'), true);
    await session.keys([Keys.CONTROL], END);
    await typeKeys(session, '<!-- edited -->');
    await session.keys([], ESCAPE);
    // Escape goes on to the next block (here the centred image's source).
    const next = await session.waitFor(`
      const table = [...document.querySelectorAll('#editor .penrill-html-block td')].some((cell) => cell.textContent === 'Help');
      return table && document.activeElement?.value;`);
    assert.equal(next, '<p align="center"><img src="logo.png" width="4"></p>');
    await waitForTitle(app, '● html.md — penrill');
    await session.keys([Keys.CONTROL], 's');
    await waitForTitle(app, 'html.md — penrill');
    assert.equal(await readFile(path, 'utf8'), text.replace('</table>\n', '</table><!-- edited -->\n'));

    // The arrow keys reach a block too: up from the last paragraph opens the
    // centred image's source with the caret at its end.
    assert.equal(await caretAtEndOf(session, 'Press'), true);
    await session.keys([], ARROW_UP);
    const reached = await session.waitFor(`const area = document.activeElement;
      return area?.classList.contains('penrill-html-source') && [area.value, area.selectionStart]`);
    assert.deepEqual(reached, ['<p align="center"><img src="logo.png" width="4"></p>', 52]);
    assert.deepEqual(requests, []);
  } finally {
    await app.stop();
  }
});
