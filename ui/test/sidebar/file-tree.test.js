import { describe, test, beforeEach, mock } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { JSDOM } from 'jsdom';
import { recordingWebkit } from '../helpers/native-shell.js';

const dom = new JSDOM(readFileSync(new URL('../../index.html', import.meta.url), 'utf8'));
globalThis.window = dom.window;
globalThis.document = dom.window.document;

// The backend and the shell's operations as the page reaches them: calls are
// recorded; folders are answered from `folders` (an entry list, or a string
// for a failed listing), and any call may be held back until released.
const commands = [];
const operations = [];
let backend;

function entry(folder, name, isDir = false) {
  return { name, path: `${folder}/${name}`, is_dir: isDir };
}

function makeBackend({ folders = {}, fail = {}, dialog = null, opener = null } = {}) {
  return {
    folders,
    held: [],
    hold: false,
    async command({ cmd, args }) {
      if (this.hold) await new Promise((release) => this.held.push(release));
      if (cmd === 'list_dir') {
        const listing = this.folders[args.path];
        if (listing === undefined) {
          throw `Cannot list ${args.path}: No such file or directory (os error 2)`;
        }
        if (typeof listing === 'string') throw listing;
        return listing;
      }
      if (cmd in fail) throw fail[cmd];
      if (['rename_path', 'move_to_dir', 'delete_path'].includes(cmd)) return null;
      throw `Command ${cmd} not found`;
    },
    async operation({ op, args }) {
      if (op === 'dialog.open') return typeof dialog === 'function' ? dialog() : dialog;
      if (op === 'opener.open_path') return typeof opener === 'function' ? opener() : null;
      return null;
    },
  };
}

window.webkit = recordingWebkit({ commands, operations }, () => backend);

// The toast's hide timer and the menu's zero-delay timer run only on tick.
mock.timers.enable({ apis: ['setTimeout'] });

const { currentWindow } = await import('../../src/app/shell.js');
const { DocumentState, setDirty, setPath, subscribe, titleListener } = await import(
  '../../src/document/document-state.js'
);
const tree = await import('../../src/sidebar/file-tree.js');
const { joinPath, lastComponent, parentPath, pathAfterMove } = await import('../../src/sidebar/path-text.js');

const opened = [];
tree.initTree((path) => opened.push(path));
subscribe(titleListener(currentWindow()));
subscribe(tree.treeFolderListener());
backend = makeBackend();
await tree.connectTreeWatch();

const sidebar = document.getElementById('sidebar');
const toast = document.getElementById('toast');

async function flush() {
  for (let i = 0; i < 10; i += 1) await new Promise((resolve) => setImmediate(resolve));
}

function reset(behaviour = {}) {
  tree.closeContextMenu();
  for (const overlay of document.querySelectorAll('.modal-overlay')) overlay.remove();
  backend = makeBackend(behaviour);
  commands.length = 0;
  operations.length = 0;
  opened.length = 0;
  toast.hidden = true;
  toast.textContent = '';
}

function calls(cmd) {
  return commands.filter((c) => c.cmd === cmd).map((c) => c.args);
}

function shownMessage() {
  return toast.hidden ? null : toast.textContent;
}

// The rows of a list element: [class, label] of each, in order.
function rowsOf(list) {
  return [...list.children].map((item) => {
    assert.equal(item.tagName, 'LI');
    const label = item.firstElementChild;
    assert.equal(label.tagName, 'SPAN');
    return [label.className, label.textContent];
  });
}

function rowLabel(text) {
  const label = [...sidebar.querySelectorAll('.tree-dir, .tree-file')].find(
    (span) => span.textContent === text,
  );
  assert.ok(label, `a row reads ${JSON.stringify(text)}`);
  return label;
}

function click(element) {
  element.dispatchEvent(new window.MouseEvent('click', { bubbles: true, cancelable: true }));
}

function rightClick(element, x = 40, y = 60) {
  const event = new window.MouseEvent('contextmenu', {
    bubbles: true,
    cancelable: true,
    clientX: x,
    clientY: y,
  });
  element.dispatchEvent(event);
  return event;
}

async function answerModal(choice, value) {
  await flush();
  if (value !== undefined) document.querySelector('.modal-input').value = value;
  const button = document.querySelector(`.modal-overlay button[data-choice="${choice}"]`);
  assert.ok(button, `a modal offering "${choice}" is shown`);
  button.click();
}

const D = '/home/ann/notes';
const hostile = '<b>&"x\'.md';
const withNewline = 'two\nlines.md';

function notesFolders() {
  return {
    [D]: [
      entry(D, 'drafts', true),
      entry(D, 'Zeta', true),
      entry(D, 'b.md'),
      entry(D, hostile),
      entry(D, withNewline),
      entry(D, 'A.txt'),
    ],
    [`${D}/drafts`]: [entry(`${D}/drafts`, 'idea.md')],
    [`${D}/Zeta`]: 'Cannot list /home/ann/notes/Zeta: Permission denied (os error 13)',
  };
}

async function showNotes(behaviour = {}) {
  reset({ folders: notesFolders(), ...behaviour });
  await tree.setTreeRoot(D);
  commands.length = 0;
}

describe('building the tree', () => {
  test('rows follow the listing order with their classes and labels; names stay text', async () => {
    await showNotes();
    assert.equal(sidebar.children.length, 1);
    const list = sidebar.firstElementChild;
    assert.equal(list.tagName, 'UL');
    assert.equal(list.className, 'tree');
    assert.deepEqual(rowsOf(list), [
      ['tree-dir', '\u25B8 drafts'],
      ['tree-dir', '\u25B8 Zeta'],
      ['tree-file', 'b.md'],
      ['tree-file', hostile],
      ['tree-file', withNewline],
      ['tree-file', 'A.txt'],
    ]);
    assert.equal(sidebar.querySelector('b'), null);
  });

  test('buildFolderList gives an empty list and a message when the listing fails', async () => {
    reset();
    const list = await tree.buildFolderList('');
    assert.equal(list.className, 'tree');
    assert.equal(list.children.length, 0);
    assert.equal(shownMessage(), 'Cannot list : No such file or directory (os error 2)');
  });

  test('refreshTree rebuilds the recorded root with every folder collapsed', async () => {
    await showNotes();
    click(rowLabel('\u25B8 drafts'));
    await flush();
    await tree.refreshTree();
    assert.deepEqual(calls('list_dir'), [{ path: `${D}/drafts` }, { path: D }]);
    assert.equal(sidebar.children.length, 1);
    assert.equal(rowsOf(sidebar.firstElementChild)[0][1], '\u25B8 drafts');
    assert.equal(sidebar.querySelectorAll('ul').length, 1);
  });
});

describe('folder clicks', () => {
  test('the first click lists the folder once; later clicks hide and show it', async () => {
    await showNotes();
    const label = rowLabel('\u25B8 drafts');
    click(label);
    await flush();
    assert.equal(label.textContent, '\u25BE drafts');
    const nested = label.nextElementSibling;
    assert.deepEqual(rowsOf(nested), [['tree-file', 'idea.md']]);

    click(label);
    assert.equal(label.textContent, '\u25B8 drafts');
    assert.equal(nested.style.display, 'none');
    click(label);
    assert.equal(label.textContent, '\u25BE drafts');
    assert.equal(nested.style.display, '');
    assert.equal(label.nextElementSibling, nested);
    assert.deepEqual(calls('list_dir'), [{ path: `${D}/drafts` }]);
  });

  test('a click while the first listing is under way does nothing', async () => {
    await showNotes();
    backend.hold = true;
    const label = rowLabel('\u25B8 drafts');
    click(label);
    await flush();
    click(label);
    await flush();
    backend.hold = false;
    for (const release of backend.held.splice(0)) release();
    await flush();
    assert.equal(label.textContent, '\u25BE drafts');
    assert.equal(label.parentElement.querySelectorAll('ul').length, 1);
    assert.equal(label.nextElementSibling.style.display, '');
    assert.equal(calls('list_dir').length, 1);
  });

  test('a failed sub-folder listing shows the message and an expanded empty list', async () => {
    await showNotes();
    const label = rowLabel('\u25B8 Zeta');
    click(label);
    await flush();
    assert.equal(shownMessage(), 'Cannot list /home/ann/notes/Zeta: Permission denied (os error 13)');
    assert.equal(label.textContent, '\u25BE Zeta');
    assert.equal(label.nextElementSibling.children.length, 0);
    click(label);
    assert.equal(label.textContent, '\u25B8 Zeta');
    assert.equal(label.nextElementSibling.style.display, 'none');
    assert.equal(calls('list_dir').length, 1);
  });

  test('a nested row handles its own click once', async () => {
    await showNotes();
    click(rowLabel('\u25B8 drafts'));
    await flush();
    click(rowLabel('idea.md'));
    assert.deepEqual(opened, [`${D}/drafts/idea.md`]);
  });
});

describe('file clicks', () => {
  const cases = [
    ['README.MD', 'editor'],
    ['notes.Markdown', 'editor'],
    ['plain.md', 'editor'],
    ['notes.md.bak', 'default application'],
    ['notes.mdown', 'default application'],
    ['md', 'default application'],
    ['photo.png', 'default application'],
  ];
  for (const [name, goesTo] of cases) {
    test(`${name} goes to the ${goesTo}`, async () => {
      reset({ folders: { [D]: [entry(D, name)] } });
      await tree.setTreeRoot(D);
      click(rowLabel(name));
      await flush();
      const handedOver = operations
        .filter((o) => o.op === 'opener.open_path')
        .map((o) => o.args.path);
      if (goesTo === 'editor') {
        assert.deepEqual(opened, [`${D}/${name}`]);
        assert.deepEqual(handedOver, []);
      } else {
        assert.deepEqual(opened, []);
        assert.deepEqual(handedOver, [`${D}/${name}`]);
      }
    });
  }

  test('a failed hand-over to the default application shows its text', async () => {
    reset({
      folders: { [D]: [entry(D, 'A.txt')] },
      opener: () => Promise.reject('No application is registered as handling this file'),
    });
    await tree.setTreeRoot(D);
    click(rowLabel('A.txt'));
    await flush();
    assert.equal(shownMessage(), 'No application is registered as handling this file');
  });
});

function menus() {
  return [...document.querySelectorAll('div.context-menu')];
}

describe('context menu', () => {
  beforeEach(() => showNotes());

  test('a right-click replaces the web view menu with ours at the pointer', () => {
    const event = rightClick(rowLabel('b.md'), 123, 456);
    assert.equal(event.defaultPrevented, true);
    const [menu] = menus();
    assert.equal(menu.parentElement, document.body);
    assert.equal(document.body.lastElementChild, menu);
    assert.equal(menu.style.left, '123px');
    assert.equal(menu.style.top, '456px');
    assert.deepEqual(
      [...menu.children].map((b) => [b.tagName, b.textContent, b.className]),
      [
        ['BUTTON', 'Rename\u2026', ''],
        ['BUTTON', 'Move to\u2026', ''],
        ['BUTTON', 'Delete', 'danger'],
      ],
    );
  });

  test('one menu at a time; the next click anywhere closes it; Escape does not', () => {
    rightClick(rowLabel('b.md'));
    mock.timers.tick(1);
    rightClick(rowLabel('\u25B8 drafts'));
    assert.equal(menus().length, 1);
    mock.timers.tick(1);
    document.body.dispatchEvent(
      new window.KeyboardEvent('keydown', { key: 'Escape', bubbles: true }),
    );
    assert.equal(menus().length, 1);
    click(document.getElementById('editor'));
    assert.equal(menus().length, 0);
  });

  test('an item closes the menu and runs its action for that entry', async () => {
    rightClick(rowLabel(hostile));
    mock.timers.tick(1);
    click(menus()[0].children[2]);
    assert.equal(menus().length, 0);
    await flush();
    assert.equal(
      document.querySelector('.modal p').textContent,
      `Delete "${hostile}"? It will be moved to Trash.`,
    );
    await answerModal('cancel');
  });
});

describe('rename, move and delete', () => {
  const file = entry(D, 'b.md');

  for (const [name, answer, value] of [
    ['Cancel', 'cancel'],
    ['the same name', 'ok', 'b.md'],
    ['the same name with blanks around it', 'ok', '  b.md '],
    ['an empty text', 'ok', ''],
    ['blanks', 'ok', '   '],
  ]) {
    test(`rename answered with ${name} calls nothing`, async () => {
      await showNotes();
      const done = tree.renameEntry(file);
      await answerModal(answer, value);
      await done;
      assert.deepEqual(commands, []);
      assert.equal(shownMessage(), null);
    });
  }

  test('rename asks with the name, renames and then rebuilds', async () => {
    await showNotes();
    const done = tree.renameEntry(entry(D, hostile));
    await flush();
    assert.equal(document.querySelector('.modal p').textContent, `Rename "${hostile}" to:`);
    assert.equal(document.querySelector('.modal-input').value, hostile);
    await answerModal('ok', 'c.md');
    await done;
    assert.deepEqual(commands, [
      { cmd: 'rename_path', args: { from: `${D}/${hostile}`, newName: 'c.md' } },
      { cmd: 'list_dir', args: { path: D } },
    ]);
  });

  test('move offers a folder dialog only, moves into the chosen folder and rebuilds', async () => {
    await showNotes({ dialog: '/home/ann/archive' });
    await tree.moveEntry(file);
    assert.deepEqual(
      operations.filter((o) => o.op === 'dialog.open').map((o) => o.args),
      [{ directory: true }],
    );
    assert.deepEqual(commands, [
      { cmd: 'move_to_dir', args: { from: `${D}/b.md`, destDir: '/home/ann/archive' } },
      { cmd: 'list_dir', args: { path: D } },
    ]);
  });

  for (const [name, dialog] of [
    ['cancelled', null],
    ['failing', () => Promise.reject('portal gone')],
  ]) {
    test(`move with a ${name} dialog does nothing and shows nothing`, async () => {
      await showNotes({ dialog });
      await tree.moveEntry(file);
      assert.deepEqual(commands, []);
      assert.equal(shownMessage(), null);
    });
  }

  test('delete asks first; Cancel calls nothing, Delete trashes and rebuilds', async () => {
    await showNotes();
    let done = tree.deleteEntry(file);
    await answerModal('cancel');
    await done;
    assert.deepEqual(commands, []);
    done = tree.deleteEntry(file);
    await answerModal('delete');
    await done;
    assert.deepEqual(commands, [
      { cmd: 'delete_path', args: { path: `${D}/b.md` } },
      { cmd: 'list_dir', args: { path: D } },
    ]);
  });

  const failures = [
    ['rename', 'rename_path', `${D}/c.md already exists`, (e) => [tree.renameEntry(e), 'ok', 'c.md']],
    ['move', 'move_to_dir', `Cannot move ${D}/b.md: No such file or directory (os error 2)`, (e) => [tree.moveEntry(e)]],
    ['delete', 'delete_path', `Cannot delete ${D}/b.md: Permission denied`, (e) => [tree.deleteEntry(e), 'delete']],
  ];
  for (const [name, cmd, message, start] of failures) {
    test(`a failed ${name} shows the backend text and leaves the tree`, async () => {
      await showNotes({ fail: { [cmd]: message }, dialog: '/home/ann/archive' });
      click(rowLabel('\u25B8 drafts'));
      await flush();
      commands.length = 0;
      const [done, answer, value] = start(file);
      if (answer) await answerModal(answer, value);
      await done;
      assert.equal(shownMessage(), message);
      assert.deepEqual(calls('list_dir'), []);
      assert.equal(rowLabel('\u25BE drafts').nextElementSibling.children.length, 1);
    });
  }
});

// The backend marks a name that is not UTF-8; its shown text names another
// file (here the neighbour that truly has that name), so nothing may use it.
describe('a name that is not UTF-8', () => {
  const shown = 'caf\uFFFD.md';
  const latin1 = { ...entry(D, shown), invalidName: true };
  const folder = { ...entry(D, 'd\uFFFD', true), invalidName: true };
  const refusal = (verb, name) => `penrill cannot ${verb} ${name}: its name is not valid UTF-8`;

  test('shows as marked text beside its neighbour, and a click on it or its folder is refused', async () => {
    reset({ folders: { [D]: [folder, latin1, entry(D, shown)] } });
    await tree.setTreeRoot(D);
    const labels = [...document.querySelectorAll('#sidebar .tree-dir, #sidebar .tree-file')];
    assert.deepEqual(
      labels.map((label) => [label.textContent, label.classList.contains('tree-invalid-name')]),
      [['\u25B8 d\uFFFD', true], [shown, true], [shown, false]],
    );
    click(labels[1]);
    await flush();
    assert.equal(shownMessage(), refusal('open', shown));
    click(labels[0]);
    await flush();
    assert.equal(shownMessage(), refusal('open', 'd\uFFFD'));
    assert.deepEqual(opened, []);
    assert.deepEqual(commands, [{ cmd: 'list_dir', args: { path: D } }]);
    // The neighbour opens as any file does.
    click(labels[2]);
    await flush();
    assert.deepEqual(opened, [`${D}/${shown}`]);
  });

  for (const [verb, run] of [
    ['rename', () => tree.renameEntry(latin1)],
    ['move', () => tree.moveEntry(latin1)],
    ['delete', () => tree.deleteEntry(latin1)],
  ]) {
    test(`${verb} is refused before it asks anything`, async () => {
      await showNotes({ dialog: '/home/ann/archive' });
      await run();
      assert.equal(shownMessage(), refusal(verb, shown));
      assert.equal(document.querySelector('.modal'), null);
      assert.deepEqual(operations.filter((o) => o.op === 'dialog.open'), []);
      assert.deepEqual(commands, []);
    });
  }
});

describe('the tree-folder listener', () => {
  test('rebuilds only when the folder of the open document changes', async () => {
    reset({ folders: { [D]: [entry(D, 'a.md'), entry(D, 'b.md')], '/srv': [] } });
    setPath(`${D}/a.md`);
    await flush();
    assert.deepEqual(calls('list_dir'), [{ path: D }]);
    setPath(`${D}/b.md`);
    setDirty(true);
    setPath(`${D}/b.md`);
    await flush();
    assert.deepEqual(calls('list_dir'), [{ path: D }]);
    setPath('/srv/c.md');
    await flush();
    assert.deepEqual(calls('list_dir'), [{ path: D }, { path: '/srv' }]);
    assert.equal(sidebar.children.length, 1);
  });
});

function lastTitle() {
  const titles = operations.filter((o) => o.op === 'window.set_title');
  return titles.length ? titles[titles.length - 1].args.title : undefined;
}

describe('the open document follows its file', () => {
  const cases = [
    { name: 'a rename of itself', open: `${D}/b.md`, act: 'rename', entry: entry(D, 'b.md'), answer: 'c.md', after: `${D}/c.md` },
    { name: 'a rename of a folder above it', open: `${D}/drafts/deep/idea.md`, act: 'rename', entry: entry(D, 'drafts', true), answer: 'ideas', after: `${D}/ideas/deep/idea.md` },
    { name: 'a move of itself', open: `${D}/b.md`, act: 'move', entry: entry(D, 'b.md'), dialog: '/home/ann/archive', after: '/home/ann/archive/b.md' },
    { name: 'a move of a folder above it', open: `${D}/drafts/idea.md`, act: 'move', entry: entry(D, 'drafts', true), dialog: '/srv/', after: '/srv/drafts/idea.md' },
    { name: 'a rename of a sibling sharing its start', open: `${D}/drafts2/idea.md`, act: 'rename', entry: entry(D, 'drafts', true), answer: 'x', after: `${D}/drafts2/idea.md` },
    { name: 'a delete of itself', open: `${D}/b.md`, act: 'delete', entry: entry(D, 'b.md'), after: `${D}/b.md` },
  ];
  for (const c of cases) {
    for (const dirty of [false, true]) {
      test(`${c.name} (${dirty ? 'dirty' : 'clean'})`, async () => {
        reset({ folders: { [D]: [], '/home/ann/archive': [], [`${D}/ideas/deep`]: [], [`${D}/drafts2`]: [], '/srv/drafts': [] }, dialog: c.dialog });
        DocumentState.currentPath = c.open;
        DocumentState.dirty = dirty;
        let done;
        if (c.act === 'rename') {
          done = tree.renameEntry(c.entry);
          await answerModal('ok', c.answer);
        } else if (c.act === 'move') {
          done = tree.moveEntry(c.entry);
        } else {
          done = tree.deleteEntry(c.entry);
          await answerModal('delete');
        }
        await done;
        await flush();
        assert.equal(DocumentState.currentPath, c.after);
        assert.equal(DocumentState.dirty, dirty);
        if (c.after !== c.open) {
          const name = c.after.slice(c.after.lastIndexOf('/') + 1);
          assert.equal(lastTitle(), `${dirty ? '\u25CF ' : ''}${name} \u2014 penrill`);
        } else {
          assert.equal(lastTitle(), undefined);
        }
      });
    }
  }

  test('a failed rename leaves the path', async () => {
    reset({ folders: { [D]: [] }, fail: { rename_path: `${D}/c.md already exists` } });
    DocumentState.currentPath = `${D}/b.md`;
    const done = tree.renameEntry(entry(D, 'b.md'));
    await answerModal('ok', 'c.md');
    await done;
    assert.equal(DocumentState.currentPath, `${D}/b.md`);
  });
});

describe('overlapping rebuilds', () => {
  for (const order of ['earlier answered first', 'later answered first']) {
    test(`the later rebuild wins (${order})`, async () => {
      reset({ folders: { '/one': [entry('/one', 'first.md')], '/two': [entry('/two', 'second.md')] } });
      backend.hold = true;
      const first = tree.setTreeRoot('/one');
      await flush();
      const second = tree.setTreeRoot('/two');
      await flush();
      backend.hold = false;
      const [releaseOne, releaseTwo] = backend.held.splice(0);
      if (order === 'earlier answered first') releaseOne();
      releaseTwo();
      await second;
      releaseOne();
      await first;
      await flush();
      assert.equal(sidebar.children.length, 1);
      assert.deepEqual(rowsOf(sidebar.firstElementChild), [['tree-file', 'second.md']]);
    });
  }

  test('a failed listing of an abandoned rebuild shows nothing', async () => {
    reset({ folders: { '/two': [] } });
    backend.hold = true;
    const first = tree.setTreeRoot('/gone');
    await flush();
    const second = tree.setTreeRoot('/two');
    await flush();
    backend.hold = false;
    for (const release of backend.held.splice(0)) release();
    await Promise.all([first, second]);
    assert.equal(shownMessage(), null);
    assert.equal(sidebar.children.length, 1);
  });
});

describe('path arithmetic', () => {
  test('parent, last component and join form the targets as the backend does', () => {
    const parents = [
      ['/a/b.md', '/a'],
      ['/b.md', '/'],
      ['b.md', ''],
      ['docs/b.md', 'docs'],
      ['/a/b/', '/a'],
      ['/a/b/.', '/a'],
      ['/a/.', '/'],
      ['/a/./b', '/a'],
      ['//a', '/'],
      ['a//b', 'a'],
      ['a/b//', 'a'],
      ['a/', ''],
      ['./a', '.'],
      ['/', null],
      ['//', null],
      ['/.', null],
      ['', null],
    ];
    for (const [path, parent] of parents) assert.equal(parentPath(path), parent, path);
    const names = [
      ['/a/b.md', 'b.md'],
      ['/a/dir/', 'dir'],
      ['/', null],
      ['', null],
      ['.', null],
      ['/a/..', null],
    ];
    for (const [path, name] of names) assert.equal(lastComponent(path), name, path);
    const joins = [
      ['/a', 'b', '/a/b'],
      ['/a/', 'b', '/a/b'],
      ['', 'b', 'b'],
      ['/a', '/c/d', '/c/d'],
      ['/a', 'sub/b', '/a/sub/b'],
    ];
    for (const [base, tail, joined] of joins) assert.equal(joinPath(base, tail), joined);
  });

  test('a path follows a move of itself or of a folder holding it, and nothing else', () => {
    const cases = [
      ['/a/b.md', '/a/b.md', '/c/b.md', '/c/b.md'],
      ['/a/d/b.md', '/a/d', '/c/d', '/c/d/b.md'],
      ['/a/d/b.md', '/a/d', '/c/d/', '/c/d/b.md'],
      ['/a/dd/b.md', '/a/d', '/c/d', null],
      ['/a/b.md', '/a/b', '/a/c', null],
      ['/a/b.md', '', '/x', null],
    ];
    for (const [path, from, to, after] of cases) {
      assert.equal(pathAfterMove(path, from, to), after, `${path} after ${from} → ${to}`);
    }
  });
});

describe('keeping up with the disk', () => {
  function watched() {
    return operations.filter((o) => o.op === 'watch.folders').map((o) => o.args.paths);
  }

  async function folderChanged(path) {
    window.__penrillShell.dispatch('folder-changed', { path });
    await flush();
  }

  test('the watch follows the folders shown open, and is told only of a new set', async () => {
    reset({ folders: notesFolders() });
    await tree.setTreeRoot(D);
    click(rowLabel('\u25B8 drafts'));
    await flush();
    click(rowLabel('\u25BE drafts'));
    click(rowLabel('\u25B8 drafts'));
    click(rowLabel('\u25BE drafts'));
    assert.deepEqual(watched(), [[D], [D, `${D}/drafts`], [D], [D, `${D}/drafts`], [D]]);
    await tree.setTreeRoot(D);
    assert.deepEqual(watched().length, 5, 'the same root again is the same set');
  });

  test('a re-list keeps expanded folders, kept rows, the scroll and other folders unlisted', async () => {
    await showNotes();
    click(rowLabel('\u25B8 drafts'));
    await flush();
    const root = sidebar.firstElementChild;
    const drafts = rowLabel('\u25BE drafts').parentElement;
    const nested = drafts.lastElementChild;
    const kept = rowLabel('b.md').parentElement;
    sidebar.scrollTop = 30;
    commands.length = 0;
    backend.folders[D] = [
      entry(D, 'drafts', true),
      entry(D, 'Zeta', true),
      entry(D, 'b.md'),
      entry(D, 'c.md'),
      entry(D, withNewline),
      entry(D, 'h.md'),
    ];
    await folderChanged(D);
    assert.deepEqual(calls('list_dir'), [{ path: D }]);
    assert.equal(sidebar.firstElementChild, root);
    assert.deepEqual(rowsOf(root), [
      ['tree-dir', '\u25BE drafts'],
      ['tree-dir', '\u25B8 Zeta'],
      ['tree-file', 'b.md'],
      ['tree-file', 'c.md'],
      ['tree-file', withNewline],
      ['tree-file', 'h.md'],
    ]);
    assert.equal(rowLabel('\u25BE drafts').parentElement, drafts);
    assert.equal(drafts.lastElementChild, nested);
    assert.deepEqual(rowsOf(nested), [['tree-file', 'idea.md']]);
    assert.equal(rowLabel('b.md').parentElement, kept);
    assert.equal(sidebar.scrollTop, 30);
    assert.equal(shownMessage(), null);
  });

  test('a re-list of a large folder touches only the rows that came and went', async () => {
    const many = Array.from({ length: 2000 }, (_, i) => entry(D, `file-${String(i).padStart(4, '0')}.o`));
    reset({ folders: { [D]: many } });
    await tree.setTreeRoot(D);
    const root = sidebar.firstElementChild;
    const before = [...root.children];
    // One file gone near the top, one new near the end, as a build does.
    backend.folders[D] = [...many.slice(0, 10), ...many.slice(11, 1990), entry(D, 'file-1990a.o'), ...many.slice(1990)];
    const changes = [];
    const observer = new window.MutationObserver((records) => changes.push(...records));
    observer.observe(root, { childList: true });
    await folderChanged(D);
    observer.disconnect();
    const added = changes.flatMap((r) => [...r.addedNodes]);
    const removed = changes.flatMap((r) => [...r.removedNodes]);
    assert.deepEqual(added.map((item) => item.textContent), ['file-1990a.o']);
    assert.deepEqual(removed.map((item) => item.textContent), ['file-0010.o']);
    assert.equal(root.children.length, 2000);
    assert.equal(root.children[10], before[11], 'kept rows are the same elements');
    assert.equal(root.children[1989].textContent, 'file-1990a.o');
  });

  test('a change inside an open folder re-lists that folder only', async () => {
    await showNotes();
    click(rowLabel('\u25B8 drafts'));
    await flush();
    commands.length = 0;
    backend.folders[`${D}/drafts`].push(entry(`${D}/drafts`, 'plan.md'));
    await folderChanged(`${D}/drafts`);
    assert.deepEqual(calls('list_dir'), [{ path: `${D}/drafts` }]);
    const nested = rowLabel('\u25BE drafts').parentElement.lastElementChild;
    assert.deepEqual(rowsOf(nested), [['tree-file', 'idea.md'], ['tree-file', 'plan.md']]);
  });

  test('notices for folders not shown open list nothing', async () => {
    await showNotes();
    click(rowLabel('\u25B8 drafts'));
    await flush();
    click(rowLabel('\u25BE drafts'));
    commands.length = 0;
    await folderChanged(`${D}/drafts`);
    await folderChanged('/somewhere/else');
    await folderChanged(undefined);
    assert.deepEqual(calls('list_dir'), []);
  });

  test('an open folder removed by another program leaves the tree and the watch', async () => {
    await showNotes();
    click(rowLabel('\u25B8 drafts'));
    await flush();
    backend.folders[D] = backend.folders[D].filter((e) => e.name !== 'drafts');
    delete backend.folders[`${D}/drafts`];
    await folderChanged(`${D}/drafts`);
    assert.equal(shownMessage(), null, 'its own failed re-list says nothing');
    await folderChanged(D);
    assert.equal(sidebar.querySelectorAll('ul').length, 1);
    assert.deepEqual(rowsOf(sidebar.firstElementChild)[0], ['tree-dir', '\u25B8 Zeta']);
    assert.deepEqual(watched().at(-1), [D]);
  });

  test('a notice told during a re-list brings one more listing after a rest, not two at once', async () => {
    await showNotes();
    backend.hold = true;
    window.__penrillShell.dispatch('folder-changed', { path: D });
    window.__penrillShell.dispatch('folder-changed', { path: D });
    window.__penrillShell.dispatch('folder-changed', { path: D });
    await flush();
    assert.equal(calls('list_dir').length, 1);
    backend.folders[D] = [entry(D, 'late.md')];
    backend.held.shift()();
    await flush();
    assert.equal(calls('list_dir').length, 1, 'the next listing waits for a rest');
    mock.timers.tick(200);
    await flush();
    assert.equal(calls('list_dir').length, 1);
    mock.timers.tick(50);
    await flush();
    assert.equal(calls('list_dir').length, 2);
    backend.hold = false;
    backend.held.shift()();
    await flush();
    assert.equal(calls('list_dir').length, 2);
    assert.deepEqual(rowsOf(sidebar.firstElementChild), [['tree-file', 'late.md']]);
  });
});
