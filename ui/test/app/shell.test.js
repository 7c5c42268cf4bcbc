import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { JSDOM } from 'jsdom';

const dom = new JSDOM('<!doctype html><html><body></body></html>');
globalThis.window = dom.window;

// The raw channel: each answer function gives what the native side hands
// back, the value's JSON text (a string), or rejects.
const sent = [];
let answer = () => 'null';
const operations = [];
let operationAnswer = () => 'null';
window.webkit = {
  messageHandlers: {
    penrill: {
      postMessage(message) {
        sent.push(message);
        return answer(message);
      },
    },
    penrill_shell: {
      postMessage(message) {
        operations.push(message);
        return operationAnswer(message);
      },
    },
  },
};

const { dialogs, invoke, listen } = await import('../../src/app/shell.js');

describe('invoke', () => {
  test('posts the name and the arguments and resolves with the parsed answer', async () => {
    answer = async () => '[{"name":"a.md","path":"/a.md","is_dir":false}]';
    assert.deepEqual(await invoke('list_dir', { path: '/' }), [
      { name: 'a.md', path: '/a.md', is_dir: false },
    ]);
    assert.deepEqual(sent.at(-1), { cmd: 'list_dir', args: { path: '/' } });
  });

  // A file's text comes back as that exact text, however much it looks like JSON.
  const answers = [
    ['null', null],
    ['"{}"', '{}'],
    [JSON.stringify('"{}"'), '"{}"'],
    [JSON.stringify('[1]'), '[1]'],
    [JSON.stringify('null'), 'null'],
    [JSON.stringify(''), ''],
    [JSON.stringify('line\n\u0000tab\t\u2028é𝄞'), 'line\n\u0000tab\t\u2028é𝄞'],
    ['{"state":"same","version":"7"}', { state: 'same', version: '7' }],
  ];
  for (const [text, value] of answers) {
    test(`the answer text ${text} reads as ${JSON.stringify(value)}`, async () => {
      answer = async () => text;
      assert.deepEqual(await invoke('open_file', { path: '/a.md' }), value);
    });
  }

  // Anything but JSON text means the two sides disagree: a plain rejection,
  // never a value read some other way (JSON.parse([1]) would give 1).
  const unreadable = [
    ['an object', () => Promise.resolve([1])],
    ['undefined', () => Promise.resolve(undefined)],
    ['a number', () => 1],
    ['a text that is not JSON', () => Promise.resolve('[1')],
  ];
  for (const [name, behaviour] of unreadable) {
    test(`an answer that is ${name} rejects with a plain string`, async () => {
      answer = behaviour;
      await assert.rejects(invoke('open_file', { path: '/x' }), (error) => {
        assert.equal(error, 'the answer could not be read');
        return true;
      });
    });
  }

  const rejections = [
    ['an Error from the channel', () => Promise.reject(new Error('Cannot read /x: No such file or directory (os error 2)'))],
    ['a plain string', () => Promise.reject('Cannot read /x: No such file or directory (os error 2)')],
    ['a throw while posting', () => {
      throw new Error('Cannot read /x: No such file or directory (os error 2)');
    }],
  ];
  for (const [name, behaviour] of rejections) {
    test(`rejects with the one plain string for ${name}`, async () => {
      answer = behaviour;
      await assert.rejects(invoke('open_file', { path: '/x' }), (error) => {
        assert.equal(error, 'Cannot read /x: No such file or directory (os error 2)');
        return true;
      });
    });
  }

  test('rejects with a string when the shell is not there', async () => {
    const handlers = window.webkit;
    delete window.webkit;
    try {
      await assert.rejects(invoke('open_file', { path: '/x' }), (error) => typeof error === 'string');
    } finally {
      window.webkit = handlers;
    }
  });
});

describe('events', () => {
  test('every listener gets the payload; one failing listener does not stop the others', async () => {
    const seen = [];
    await listen('open-path', () => {
      throw new Error('listener failure');
    });
    const stop = await listen('open-path', (payload) => seen.push(payload));
    window.__penrillShell.dispatch('open-path', 'notes.md');
    window.__penrillShell.dispatch('other-event', 'ignored');
    stop();
    window.__penrillShell.dispatch('open-path', 'after-stop.md');
    assert.deepEqual(seen, ['notes.md']);
  });

  test('the first listener of an event tells the backend, before listen resolves', async () => {
    operations.length = 0;
    let release;
    operationAnswer = () => new Promise((resolve) => {
      release = resolve;
    });
    let resolved = false;
    const listening = listen('held-event', () => {}).then(() => {
      resolved = true;
    });
    await new Promise((resolve) => setTimeout(resolve, 0));
    assert.deepEqual(operations, [{ op: 'event.listen', args: { event: 'held-event' } }]);
    assert.equal(resolved, false);
    release('null');
    await listening;
    operationAnswer = () => 'null';
    await listen('held-event', () => {});
    assert.equal(operations.length, 1);
  });

  test('a backend that refuses the notice still leaves the listener in place', async () => {
    operationAnswer = () => Promise.reject('operation event.listen is not allowed');
    const seen = [];
    await listen('refused-event', (payload) => seen.push(payload));
    window.__penrillShell.dispatch('refused-event', 'still.md');
    assert.deepEqual(seen, ['still.md']);
    operationAnswer = () => 'null';
  });
});

describe('operations', () => {
  test('speak the same wire form as commands', async () => {
    operationAnswer = async () => JSON.stringify('/home/ana/[1].md');
    assert.equal(await dialogs.open({ directory: false }), '/home/ana/[1].md');
    assert.deepEqual(operations.at(-1), { op: 'dialog.open', args: { directory: false } });
    operationAnswer = async () => ({ path: '/x' });
    await assert.rejects(dialogs.open(), (error) => error === 'the answer could not be read');
    operationAnswer = () => 'null';
  });
});
