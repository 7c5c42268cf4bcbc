import { describe, test } from 'node:test';
import assert from 'node:assert/strict';

// A stand-in for the parse worker: it records what the page posts, and the
// test answers for it.
class RecordingWorker {
  static last = null;

  constructor() {
    this.posted = [];
    RecordingWorker.last = this;
  }

  postMessage(message) {
    this.posted.push(message);
  }

  answer(data) {
    this.onmessage({ data });
  }

  terminate() {}
}
globalThis.Worker = RecordingWorker;

const { parseOffPage } = await import('../../src/markdown/off-page-parse.js');
const SYNTAX = [{ name: 'gfm', options: {} }];
const settledNow = async (promise) => {
  let settled = false;
  promise.then(() => {
    settled = true;
  });
  await new Promise((resolve) => setTimeout(resolve, 0));
  return settled;
};

describe('parses away from the page', () => {
  test('a parse dropped before or after it was taken is given up in the worker; one answered stays answered', async () => {
    const kept = parseOffPage('kept', SYNTAX);
    const early = parseOffPage('dropped before taking', SYNTAX);
    const late = parseOffPage('dropped after taking', SYNTAX);
    const worker = RecordingWorker.last;
    const ids = worker.posted.map((message) => message.id);
    assert.deepEqual(worker.posted.map((message) => message.text), ['kept', 'dropped before taking', 'dropped after taking']);

    early.drop();
    assert.deepEqual(worker.posted.at(-1), { drop: [ids[1]] });

    const lateTree = late.take();
    const keptTree = kept.take();
    assert.deepEqual(worker.posted.slice(-2), [{ take: ids[2] }, { take: ids[0] }]);
    assert.equal(await settledNow(lateTree), false, 'a parse taken waits for the worker');
    late.drop();
    assert.deepEqual(worker.posted.at(-1), { drop: [ids[2]] }, 'the worker is told to drop a parse already taken');
    assert.equal(await lateTree, null, 'the page is not left waiting for it');
    worker.answer({ id: ids[2], tree: { type: 'root' }, ms: 1 });
    assert.equal(await lateTree, null, 'an answer on its way after the drop is ignored');

    worker.answer({ id: ids[0], tree: { type: 'root', children: [] }, tops: [], ms: 1 });
    assert.deepEqual(await keptTree, { tree: { type: 'root', children: [] }, tops: [] });
    const posted = worker.posted.length;
    kept.drop();
    assert.equal(worker.posted.length, posted, 'nothing is sent for a parse already answered');
  });
});
