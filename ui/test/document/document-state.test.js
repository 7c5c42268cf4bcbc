import { describe, test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';

import {
  DocumentState,
  documentName,
  markOffDisk,
  notify,
  restoreDocument,
  setDirty,
  setPath,
  subscribe,
  titleListener,
  windowTitle,
} from '../../src/document/document-state.js';

// The listeners stay for the whole file (there is no removal): the title
// listener first, then a recorder that notes how many titles were set before
// it ran.
const titles = [];
let setTitleResult = () => undefined;
const fakeWindow = {
  setTitle(title) {
    titles.push(title);
    return setTitleResult();
  },
};
const notifications = [];

// Runs first, before any test changes the record.
test('a fresh page holds an untitled, clean document', () => {
  assert.equal(DocumentState.currentPath, null);
  assert.equal(DocumentState.dirty, false);
});

subscribe(titleListener(fakeWindow));
subscribe((state) => {
  notifications.push({
    state,
    currentPath: state.currentPath,
    dirty: state.dirty,
    titlesBefore: titles.length,
  });
});

function resetTo(currentPath, dirty) {
  DocumentState.currentPath = currentPath;
  DocumentState.dirty = dirty;
  titles.length = 0;
  notifications.length = 0;
  setTitleResult = () => undefined;
}

describe('documentName', () => {
  const cases = [
    [null, 'Untitled'],
    [undefined, 'Untitled'],
    ['', 'Untitled'],
    ['notes.md', 'notes.md'],
    ['/home/ann/notes.md', 'notes.md'],
    ['docs/notes.md', 'notes.md'],
    ['C:\\docs\\report.markdown', 'report.markdown'],
    ['/home/ann\\mixed/last\\file.md', 'file.md'],
    ['/home/ann/docs/', '/home/ann/docs/'],
    ['docs\\', 'docs\\'],
    ['/', '/'],
    ['/home/ann/.hidden', '.hidden'],
    ['/home/ann/a b <c>.md', 'a b <c>.md'],
  ];
  for (const [path, expected] of cases) {
    test(`${JSON.stringify(path)} → ${JSON.stringify(expected)}`, () => {
      assert.equal(documentName(path), expected);
    });
  }
});

describe('windowTitle', () => {
  const cases = [
    [{ currentPath: null, dirty: false }, 'Untitled \u2014 penrill'],
    [{ currentPath: null, dirty: true }, '\u25CF Untitled \u2014 penrill'],
    [{ currentPath: '/home/ann/notes.md', dirty: false }, 'notes.md \u2014 penrill'],
    [{ currentPath: '/home/ann/notes.md', dirty: true }, '\u25CF notes.md \u2014 penrill'],
    [{ currentPath: '/home/ann/docs/', dirty: false }, '/home/ann/docs/ \u2014 penrill'],
  ];
  for (const [state, expected] of cases) {
    test(`${JSON.stringify(state)} → ${expected}`, () => {
      assert.equal(windowTitle(state), expected);
    });
  }
});

describe('DocumentState changes', () => {
  beforeEach(() => resetTo(null, false));

  test('listeners get the record itself, in subscription order, title first', () => {
    setDirty(true);
    assert.equal(notifications.length, 1);
    assert.equal(notifications[0].state, DocumentState);
    assert.equal(notifications[0].titlesBefore, 1);
    assert.deepEqual(titles, ['\u25CF Untitled \u2014 penrill']);
  });

  test('setDirty notifies only when the value changes', () => {
    setDirty(true);
    setDirty(true);
    assert.equal(notifications.length, 1);
    setDirty(false);
    setDirty(false);
    assert.deepEqual(
      notifications.map((n) => n.dirty),
      [true, false],
    );
  });

  test('setPath sets the path, clears dirty and notifies every time', () => {
    resetTo('/home/ann/old.md', true);
    setPath('/home/ann/notes.md');
    setPath('/home/ann/notes.md');
    assert.equal(DocumentState.currentPath, '/home/ann/notes.md');
    assert.equal(DocumentState.dirty, false);
    assert.deepEqual(
      notifications.map(({ currentPath, dirty }) => ({ currentPath, dirty })),
      [
        { currentPath: '/home/ann/notes.md', dirty: false },
        { currentPath: '/home/ann/notes.md', dirty: false },
      ],
    );
    assert.deepEqual(titles, ['notes.md \u2014 penrill', 'notes.md \u2014 penrill']);
  });

  test('a document whose file no longer holds its text stays dirty until it is saved or another is opened', () => {
    // markOffDisk: the file vanished or changed and the user kept their text;
    // restoreDocument: a recovered text. Editing back to the loaded text then
    // reports "not dirty", which must not make the document clean.
    for (const offDisk of [() => markOffDisk(), () => restoreDocument('/home/ann/notes.md')]) {
      resetTo('/home/ann/notes.md', false);
      offDisk();
      setDirty(false);
      assert.equal(DocumentState.dirty, true);
      setPath('/home/ann/notes.md');
      assert.equal(DocumentState.dirty, false, 'saved: the file holds the text again');
      setDirty(true);
      setDirty(false);
      assert.equal(DocumentState.dirty, false, 'after the save, editing back makes it clean');
    }
  });

  test('a first edit then a save retitles the window', () => {
    setDirty(true);
    setPath('/tmp/draft.md');
    setDirty(true);
    assert.deepEqual(titles, [
      '\u25CF Untitled \u2014 penrill',
      'draft.md \u2014 penrill',
      '\u25CF draft.md \u2014 penrill',
    ]);
  });

  test('notify calls every listener without waiting for an asynchronous one', async () => {
    let release;
    setTitleResult = () =>
      new Promise((resolve) => {
        release = resolve;
      });
    const returned = notify();
    assert.equal(returned, undefined);
    assert.equal(notifications.length, 1);
    release();
  });

  test('a title that cannot be set is ignored', async () => {
    const unhandled = [];
    const onUnhandled = (reason) => unhandled.push(reason);
    process.on('unhandledRejection', onUnhandled);
    try {
      setTitleResult = () => Promise.reject('the native shell is not reachable');
      setDirty(true);
      await new Promise((resolve) => setImmediate(resolve));
      await new Promise((resolve) => setImmediate(resolve));
      assert.deepEqual(unhandled, []);
      assert.equal(notifications.length, 1);
    } finally {
      process.off('unhandledRejection', onUnhandled);
    }
  });
});
