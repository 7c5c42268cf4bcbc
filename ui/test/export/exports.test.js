import { test, beforeEach, mock } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { JSDOM } from 'jsdom';
import { standInWebkit } from '../helpers/native-shell.js';

const dom = new JSDOM(readFileSync(new URL('../../index.html', import.meta.url), 'utf8'));
globalThis.window = dom.window;
globalThis.document = dom.window.document;
globalThis.navigator = dom.window.navigator;

// The backend and the shell as the page reaches them; each test sets how they answer.
const commands = [];
const operations = [];
let answerCommand;
let saveDialog;
let printAnswer;
window.webkit = standInWebkit({
  penrill(message) {
    commands.push(message);
    return answerCommand(message);
  },
  penrill_shell(message) {
    operations.push(message);
    if (message.op === 'dialog.save') return saveDialog(message.args);
    if (message.op === 'window.print') return printAnswer(message.args);
    return null;
  },
});

const { DocumentState } = await import('../../src/document/document-state.js');
const { EditorHost, initEditor, setEditorFactory } = await import('../../src/editor/editor-host.js');
const { exportHtml, exportTitle } = await import('../../src/export/html-export.js');
const { exportStyleSheet, renderHtmlDocument } = await import('../../src/export/html-render.js');
const { exportWithPandoc, pandocFilters } = await import('../../src/export/pandoc-export.js');
const { PrintSettings, printDocument } = await import('../../src/export/print.js');
const { runExport } = await import('../../src/export/exports.js');

setEditorFactory(({ defaultValue }) => ({
  markdown: defaultValue,
  on() {
    return this;
  },
  async create() {},
  async destroy() {},
  getMarkdown() {
    return this.markdown;
  },
}));
mock.timers.enable({ apis: ['setTimeout'] });
await initEditor(document.getElementById('editor'), () => {});

const toast = document.getElementById('toast');
const printView = document.getElementById('print-view');

async function flush() {
  for (let i = 0; i < 10; i += 1) await new Promise((resolve) => setImmediate(resolve));
}

beforeEach(() => {
  commands.length = 0;
  operations.length = 0;
  answerCommand = async () => null;
  saveDialog = async () => null;
  EditorHost.editor.markdown = '# Draft\n\nUnsaved <i>text</i>.\n';
  DocumentState.currentPath = '/home/me/notes.md';
  DocumentState.dirty = true;
  toast.hidden = true;
  toast.textContent = '';
  printView.replaceChildren();
});

test('exportTitle: the file name with its extension, or Untitled', () => {
  const cases = [
    [null, 'Untitled'],
    ['', 'Untitled'],
    ['/home/me/notes.md', 'notes.md'],
    ['C:\\Users\\me\\a&b.md', 'a&b.md'],
    ['mixed/dir\\name.md', 'name.md'],
    ['plain.md', 'plain.md'],
  ];
  for (const [path, title] of cases) {
    DocumentState.currentPath = path;
    assert.equal(exportTitle(), title, String(path));
  }
});

test('HTML export writes the document taken after the dialog and leaves it dirty', async () => {
  saveDialog = async () => {
    EditorHost.editor.markdown = 'typed while the dialog was open\n';
    return '/out/page.html';
  };
  await runExport('html');
  assert.deepEqual(operations, [
    { op: 'dialog.save', args: { filters: [{ name: 'HTML', extensions: ['html'] }] } },
  ]);
  assert.deepEqual(commands, [
    {
      cmd: 'save_file',
      args: {
        path: '/out/page.html',
        content: renderHtmlDocument('typed while the dialog was open\n', 'notes.md'),
      },
    },
  ]);
  assert.equal(toast.textContent, 'Exported: /out/page.html');
  assert.deepEqual(DocumentState, { currentPath: '/home/me/notes.md', dirty: true });
});

test('a failed write shows its error unchanged; a cancelled dialog shows nothing', async () => {
  saveDialog = async () => '/ro/page.html';
  answerCommand = async () => {
    throw 'Cannot save /ro/page.html: Permission denied (os error 13)';
  };
  await exportHtml();
  assert.equal(toast.textContent, 'Cannot save /ro/page.html: Permission denied (os error 13)');

  toast.textContent = '';
  toast.hidden = true;
  commands.length = 0;
  for (const format of ['html', 'docx', 'odt', 'rtf']) {
    saveDialog = async () => null;
    await runExport(format);
    saveDialog = async () => {
      throw 'the dialog broke';
    };
    await runExport(format);
  }
  assert.deepEqual(commands, []);
  assert.equal(toast.textContent, '');
  assert.equal(toast.hidden, true);
});

test('Pandoc export: one filter per format, the text after the dialog, the path the backend answers', async () => {
  for (const [format, filter] of [
    ['docx', { name: 'Word', extensions: ['docx'] }],
    ['odt', { name: 'OpenDocument', extensions: ['odt'] }],
    ['rtf', { name: 'Rich Text', extensions: ['rtf'] }],
  ]) {
    assert.deepEqual(pandocFilters[format], filter);
    operations.length = 0;
    commands.length = 0;
    saveDialog = async () => {
      EditorHost.editor.markdown = `text for ${format}\n`;
      return `/out/my doc.${format}`;
    };
    answerCommand = async ({ args }) => args.outPath;
    await runExport(format);
    assert.deepEqual(operations, [{ op: 'dialog.save', args: { filters: [filter] } }]);
    assert.deepEqual(commands, [
      {
        cmd: 'export_pandoc',
        args: { markdown: `text for ${format}\n`, format, outPath: `/out/my doc.${format}` },
      },
    ]);
    assert.equal(toast.textContent, `Exported: /out/my doc.${format}`);
  }
  answerCommand = async () => {
    throw 'Pandoc error: Unknown output format docx\n\n';
  };
  await exportWithPandoc('docx');
  assert.equal(toast.textContent, 'Pandoc error: Unknown output format docx\n\n');
  assert.deepEqual(DocumentState, { currentPath: '/home/me/notes.md', dirty: true });
});

test('HTML export: images embedded by default or named from the file\'s folder, and the toast says what did not go along', async () => {
  const { ExportChoices } = await import('../../src/export/export-menu.js');
  const text = '![map](img/map.png "Map") ![](gone.png) ![key](secret.txt)\n';
  EditorHost.editor.markdown = text;
  saveDialog = async () => '/home/web/page.html';
  const kinds = { 'secret.txt': 'not-image', 'img/map.png': 'image', 'gone.png': 'missing' };
  answerCommand = async ({ cmd, args }) => {
    if (cmd === 'image_files') return args.addresses.map((address) => ({ kind: kinds[address], path: `/home/me/${address}` }));
    if (cmd === 'image_data_url') return 'data:image/png;base64,AAAA';
    return null;
  };
  const written = () => commands.find(({ cmd }) => cmd === 'save_file').args.content;
  const body = (html) => html.slice(html.indexOf('<body>'));
  await exportHtml();
  assert.deepEqual(commands.map(({ cmd }) => cmd), ['image_files', 'image_data_url', 'save_file']);
  assert.equal(
    body(written()),
    '<body>\n<p><img src="data:image/png;base64,AAAA" alt="map" title="Map"> <img src="gone.png" alt=""> key</p>\n\n</body>\n</html>',
  );
  assert.equal(toast.textContent, 'Exported: /home/web/page.html (1 image left out: secret.txt; 1 image not found: gone.png)');

  commands.length = 0;
  ExportChoices.embedImages = false;
  try {
    await exportHtml();
  } finally {
    ExportChoices.embedImages = true;
  }
  assert.deepEqual(commands.map(({ cmd }) => cmd), ['image_files', 'save_file']);
  assert.match(written(), /<img src="\.\.\/me\/img\/map\.png" alt="map" title="Map">/);
  assert.equal(EditorHost.editor.markdown, text);
});

test('Pandoc export: images go as absolute paths, other local files as text, and the toast says so', async () => {
  EditorHost.editor.markdown = '![](secret.txt) ![map](img/map.png "Map") ![](gone.png)\n\n    ![](secret.txt)\n';
  saveDialog = async () => '/out/n.docx';
  answerCommand = async ({ cmd, args }) => {
    if (cmd === 'export_pandoc') return args.outPath;
    const kinds = { 'secret.txt': 'not-image', 'img/map.png': 'image', 'gone.png': 'missing' };
    return args.addresses.map((address) => ({
      address,
      kind: kinds[address],
      path: `/home/me/${address}`,
    }));
  };
  await exportWithPandoc('docx');
  assert.deepEqual(commands, [
    {
      cmd: 'image_files',
      args: { documentPath: '/home/me/notes.md', addresses: ['secret.txt', 'img/map.png', 'gone.png'] },
    },
    {
      cmd: 'export_pandoc',
      args: {
        markdown: 'secret\\.txt ![map](</home/me/img/map.png> "Map") gone\\.png\n\n    ![](secret.txt)\n',
        format: 'docx',
        outPath: '/out/n.docx',
      },
    },
  ]);
  assert.equal(toast.textContent, 'Exported: /out/n.docx (1 image left out: secret.txt; 1 image not found: gone.png)');
  assert.equal(EditorHost.editor.markdown, '![](secret.txt) ![map](img/map.png "Map") ![](gone.png)\n\n    ![](secret.txt)\n');

  // Without the backend's answer nothing goes to Pandoc.
  commands.length = 0;
  answerCommand = async ({ cmd }) => {
    if (cmd === 'image_files') throw 'unknown command image_files';
    return '/out/n.docx';
  };
  await exportWithPandoc('docx');
  assert.deepEqual(commands.map(({ cmd }) => cmd), ['image_files']);
  assert.equal(toast.textContent, 'unknown command image_files');
});

test('print fills the print view, asks the shell to print, and is emptied when printing ends', async () => {
  const prints = [];
  printAnswer = () =>
    new Promise((resolve, reject) => {
      prints.push({ resolve, reject });
    });
  assert.equal(runExport('pdf'), undefined);
  await flush();
  assert.deepEqual(operations, [{ op: 'window.print', args: {} }]);
  const style = printView.firstElementChild;
  assert.equal(style.tagName, 'STYLE');
  assert.equal(style.textContent, exportStyleSheet);
  assert.equal(
    printView.innerHTML.slice(style.outerHTML.length),
    '<h1>Draft</h1>\n<p>Unsaved &lt;i&gt;text&lt;/i&gt;.</p>\n',
  );
  await flush();
  assert.notEqual(printView.innerHTML, '', 'kept while the dialog is open');
  prints[0].resolve(null);
  await flush();
  assert.equal(printView.innerHTML, '');

  // A second print fills the view anew; a failed print request empties it as
  // well, and so does the after-print event, should it come first.
  EditorHost.editor.markdown = 'second\n';
  const second = printDocument();
  await flush();
  assert.match(printView.innerHTML, /<p>second<\/p>/);
  prints[1].reject('the print dialog broke');
  await second;
  assert.equal(printView.innerHTML, '');
  EditorHost.editor.markdown = 'third\n';
  printDocument();
  await flush();
  assert.match(printView.innerHTML, /<p>third<\/p>/);
  window.dispatchEvent(new window.Event('afterprint'));
  assert.equal(printView.innerHTML, '');
  assert.deepEqual(DocumentState, { currentPath: '/home/me/notes.md', dirty: true });
});

test('with no editor, no export starts: a toast says so and nothing is written or printed', async () => {
  const editor = EditorHost.editor;
  EditorHost.editor = null;
  try {
    saveDialog = async () => '/out/doc.html';
    for (const start of [() => exportHtml(), () => exportWithPandoc('docx'), () => printDocument()]) {
      commands.length = 0;
      toast.textContent = '';
      await start();
      await flush();
      assert.equal(toast.textContent, 'Nothing was exported: the editor is not available.');
      assert.deepEqual(commands, []);
      assert.equal(printView.innerHTML, '');
    }
    assert.equal(operations.filter((o) => o.op === 'window.print').length, 0);
  } finally {
    EditorHost.editor = editor;
  }
});

test('print shows local images through the image scheme and prints once every image has loaded or failed', async () => {
  printAnswer = async () => null;
  EditorHost.editor.markdown =
    '![a](assets/a%20b.png) ![b](https://example.org/b.png) ![c](/pictures/c.png) ![d](<file:///pictures/d e.png>)\n';
  const printing = printDocument();
  await flush();
  const images = [...printView.querySelectorAll('img')];
  assert.deepEqual(
    images.map((image) => image.getAttribute('src')),
    [
      'penrill-image://local/?dir=%2Fhome%2Fme&src=assets%2Fa%2520b.png',
      'https://example.org/b.png',
      'penrill-image://local/?dir=%2Fhome%2Fme&src=%2Fpictures%2Fc.png',
      'penrill-image://local/?dir=%2Fhome%2Fme&src=file%3A%2F%2F%2Fpictures%2Fd%2520e.png',
    ],
  );
  images[0].dispatchEvent(new window.Event('load'));
  images[1].dispatchEvent(new window.Event('error'));
  images[3].dispatchEvent(new window.Event('load'));
  await flush();
  assert.equal(operations.length, 0, 'not printed while an image is still coming');
  images[2].dispatchEvent(new window.Event('load'));
  await printing;
  assert.deepEqual(operations, [{ op: 'window.print', args: {} }]);
  assert.equal(printView.innerHTML, '');
});

test('an image that never answers holds printing back only until the wait limit', async () => {
  printAnswer = async () => null;
  EditorHost.editor.markdown = '![slow](slow.png)\n';
  const printing = printDocument();
  await flush();
  mock.timers.tick(PrintSettings.imageWaitMs - 1);
  await flush();
  assert.equal(operations.length, 0);
  mock.timers.tick(1);
  await printing;
  assert.deepEqual(operations, [{ op: 'window.print', args: {} }]);
});
