import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { JSDOM } from 'jsdom';

const dom = new JSDOM('<!doctype html><html><body></body></html>');
globalThis.window = dom.window;

const sent = [];
let answer = () => null;
const operations = [];
let operationAnswer = () => null;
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

const { invoke, listen } = await import('../src/shell.js');

describe('invoke', () => {
  test('posts the name and the arguments and resolves with the result', async () => {
    answer = async () => [{ name: 'a.md', path: '/a.md', is_dir: false }];
    assert.deepEqual(await invoke('list_dir', { path: '/' }), [
      { name: 'a.md', path: '/a.md', is_dir: false },
    ]);
    assert.deepEqual(sent.at(-1), { cmd: 'list_dir', args: { path: '/' } });
  });

  test('an undefined answer reads as null', async () => {
    answer = async () => undefined;
    assert.equal(await invoke('save_file', { path: '/a', content: '' }), null);
  });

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
    release(null);
    await listening;
    operationAnswer = () => null;
    await listen('held-event', () => {});
    assert.equal(operations.length, 1);
  });

  test('a backend that refuses the notice still leaves the listener in place', async () => {
    operationAnswer = () => Promise.reject('operation event.listen is not allowed');
    const seen = [];
    await listen('refused-event', (payload) => seen.push(payload));
    window.__penrillShell.dispatch('refused-event', 'still.md');
    assert.deepEqual(seen, ['still.md']);
    operationAnswer = () => null;
  });
});
