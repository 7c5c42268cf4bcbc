// Spell checking in the real program with the desktop's dictionaries (the
// set-up installs hunspell-en-us): WebKit's misspelling mark in prose and
// none in code, a suggestion picked from the context menu as one undo step,
// and checking turned off in the menu, kept across a restart.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import { launchPenrill } from './lib/app.js';
import { xdotool } from './lib/desktop.js';
import { EDITOR, editorReady, editorText, typeKeys, waitForEditorText, waitUntil } from './lib/page.js';
import { Keys } from './lib/webdriver.js';

// RGBA bytes of a PNG.
function rgbaOf(png) {
  return new Promise((resolve, reject) => {
    const child = execFile(
      'convert',
      ['png:-', '-depth', '8', 'rgba:-'],
      { encoding: 'buffer', maxBuffer: 64 * 1024 * 1024 },
      (error, stdout) => (error ? reject(error) : resolve(stdout)),
    );
    child.stdin.end(png);
  });
}

// The red pixels in the WebDriver screenshot of the element `selector`:
// the text is dark on white, and WebKit draws its misspelling mark in red.
async function markPixels(session, selector) {
  const element = await session.find(selector);
  const png = Buffer.from(await session.request('GET', `/element/${element.id}/screenshot`), 'base64');
  const pixels = await rgbaOf(png);
  let red = 0;
  for (let at = 0; at + 3 < pixels.length; at += 4) {
    if (pixels[at] > 150 && pixels[at + 1] < 110 && pixels[at + 2] < 110) red += 1;
  }
  return red;
}

// WebKit checks a word once it is finished, a moment later.
const waitForMark = (session, selector) =>
  waitUntil(async () => (await markPixels(session, selector)) > 0, `${selector} shows a misspelling mark`);

async function noMarkAfterAWhile(session, selector, what) {
  await sleep(1500);
  assert.equal(await markPixels(session, selector), 0, what);
}

// Where the first `word` in `selector` is, in the window.
function wordAt(session, selector, word) {
  return session.execute(
    `const walker = document.createTreeWalker(document.querySelector(arguments[0]), NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const at = node.data.indexOf(arguments[1]);
      if (at < 0) continue;
      const range = document.createRange();
      range.setStart(node, at);
      range.setEnd(node, at + arguments[1].length);
      const box = range.getBoundingClientRect();
      return { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) };
    }
    return null;`,
    selector,
    word,
  );
}

// A real right click on `word` (WebKit shows its GTK menu for real X events)
// and the menu's first entry taken with the keyboard.
async function takeFirstMenuEntry(app, selector, word) {
  const at = await wordAt(app.session, selector, word);
  assert.ok(at, `${word} is in ${selector}`);
  await xdotool('mousemove', '--window', app.windowId, String(at.x), String(at.y));
  await xdotool('click', '3');
  await sleep(700);
  await xdotool('key', 'Down');
  await xdotool('key', 'Return');
}

async function clickMenuEntry(session, label) {
  await (await session.find('#btn-menu')).click();
  const entry = await session.waitFor(
    `return [...document.querySelectorAll('#main-menu button')].find((b) => b.textContent === arguments[0]) ?? null`,
    { args: [label] },
  );
  await session.request('POST', `/element/${Object.values(entry)[0]}/click`, {});
}

const checkingShown = (session) =>
  session.execute(
    `const entry = [...document.querySelectorAll('#main-menu [role=menuitemcheckbox]')]
       .find((b) => b.textContent === 'Check spelling');
     return entry ? entry.getAttribute('aria-checked') : null;`,
  );

// Code is drawn in colours of its own; in black, red is only the mark.
const CODE_IN_BLACK = `const style = document.createElement('style');
  style.textContent = 'code, .cm-content, .cm-content * { color: #000 !important; }';
  document.head.append(style);`;

let folder;
let app;

// Runs `body` with penrill started, and ends penrill whatever happens.
async function withPenrill(args, body) {
  app = await launch(args);
  try {
    await body(app);
  } finally {
    await app.stop();
    app = null;
  }
}

before(async () => {
  folder = await mkdtemp(join(tmpdir(), 'penrill-spelling-'));
});

after(async () => {
  await app?.stop();
  await rm(folder, { recursive: true, force: true });
});

// An English desktop, settings of the test's own.
const launch = (args = []) =>
  launchPenrill({
    args,
    ready: editorReady,
    env: { XDG_CONFIG_HOME: join(folder, 'config'), LANGUAGE: 'en_US', LANG: 'C.UTF-8', LC_ALL: '', LC_MESSAGES: '' },
  });

describe('spelling', () => {
  test('"teh" is marked, a suggestion fixes it as one undo step', () => withPenrill([], async (app) => {
    const { session } = app;
    const paragraph = `${EDITOR} p`;
    const editor = await session.find(EDITOR);
    await editor.click();
    await editor.type('I saw teh cat there ');
    await waitForMark(session, paragraph);

    // What reaches the page: WebKitGTK's input over the word, taken by the editor.
    await session.execute(`window.__inputs = [];
      window.addEventListener('beforeinput', (event) =>
        window.__inputs.push([event.inputType, event.defaultPrevented]));`);
    await takeFirstMenuEntry(app, paragraph, 'teh');
    await waitForEditorText(session, '^I saw the cat there\\s*$');
    assert.deepEqual(await session.execute('return window.__inputs'), [['insertText', true]]);
    // The same paragraph with correct words has no mark.
    await noMarkAfterAWhile(session, paragraph, 'no mark once corrected');

    await session.keys([Keys.CONTROL], 'z');
    await waitForEditorText(session, '^I saw teh cat there\\s*$');
  }));

  test('words inside inline code and a code block are not checked', async () => {
    const file = join(folder, 'code.md');
    await writeFile(file, 'Some `tehx and more` code.\n\n```\ntehy\n```\n');
    await withPenrill([file], async (app) => {
      const { session } = app;
      await session.execute(CODE_IN_BLACK);
      await session.waitFor(`return !!document.querySelector('${EDITOR} .cm-content')`);
      // Typed inside the inline code (not at its end, where typing leaves
      // the code): the caret after "tehx ".
      await session.execute(`
        document.querySelector('${EDITOR}').focus();
        const text = document.querySelector('${EDITOR} p code').firstChild;
        const range = document.createRange();
        range.setStart(text, 5);
        range.collapse(true);
        getSelection().removeAllRanges();
        getSelection().addRange(range);`);
      await sleep(200);
      await typeKeys(session, 'teh ');
      await session.waitFor(`return document.querySelector('${EDITOR} p code')?.textContent === 'tehx teh and more'`);
      assert.equal(await session.execute(`return document.querySelector('${EDITOR} p code').spellcheck`), false);
      await noMarkAfterAWhile(session, `${EDITOR} p`, 'no mark in inline code');

      // And at the end of the code block's line.
      const inBlock = await wordAt(session, `${EDITOR} .cm-content`, 'tehy');
      await xdotool('mousemove', '--window', app.windowId, String(inBlock.x + 40), String(inBlock.y));
      await xdotool('click', '1');
      await sleep(200);
      await typeKeys(session, ' teh ');
      await session.waitFor(`return document.querySelector('${EDITOR} .cm-content')?.textContent.includes('tehy teh')`);
      assert.equal(await session.execute(`return document.querySelector('${EDITOR} .cm-content').spellcheck`), false);
      await noMarkAfterAWhile(session, `${EDITOR} .cm-content`, 'no mark in a code block');

      // A right click there offers no suggestion: its first entry is not one.
      await takeFirstMenuEntry(app, `${EDITOR} p code`, 'teh ');
      await sleep(500);
      assert.doesNotMatch(await editorText(session), /\bthe\b/);
    });
  });

  test('checking turned off in the menu takes the marks away and stays off after a restart', async () => {
    const paragraph = `${EDITOR} p`;
    await withPenrill([], async ({ session }) => {
      const editor = await session.find(EDITOR);
      await editor.click();
      await editor.type('Here teh word ');
      await waitForMark(session, paragraph);
      assert.equal(await checkingShown(session), 'true');

      await clickMenuEntry(session, 'Check spelling');
      await session.waitFor(`return document.querySelector('#main-menu [role=menuitemcheckbox]')?.getAttribute('aria-checked') === 'false'`);
      await waitUntil(async () => (await markPixels(session, paragraph)) === 0, 'the mark is gone');
    });

    await withPenrill([], async ({ session }) => {
      // The menu's spelling section is made once the backend has listed the
      // dictionaries, which may come after the editor shows.
      await waitUntil(async () => (await checkingShown(session)) !== null, 'the spelling section is in the menu');
      assert.equal(await checkingShown(session), 'false');
      const again = await session.find(EDITOR);
      await again.click();
      await again.type('Here teh word ');
      await noMarkAfterAWhile(session, paragraph, 'nothing is checked');

      await clickMenuEntry(session, 'Check spelling');
      await again.type('teh ');
      await waitForMark(session, paragraph);
    });
  });
});
