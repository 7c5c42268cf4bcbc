import { test } from 'node:test';
import assert from 'node:assert/strict';

import { parseQueue } from '../src/parse-worker.js';
import { parseMarkdown } from '../src/markdown-syntax.js';

const syntax = [{ name: 'gfm', options: {} }];

// A Worker running the real parse queue, with messages cloned and delivered
// in tasks of their own as between threads. `fail()` fails it as a worker
// whose script throws would.
class QueueWorker {
  static made = [];

  constructor() {
    this.messages = [];
    this.terminated = false;
    this.queue = parseQueue(
      (reply) => setTimeout(() => this.terminated || this.onmessage?.({ data: structuredClone(reply) })),
      (fn) => setTimeout(() => this.terminated || fn()),
      0,
    );
    QueueWorker.made.push(this);
  }

  postMessage(data) {
    if (this.terminated) throw new Error('terminated');
    this.messages.push(data);
    const copy = structuredClone(data);
    setTimeout(() => this.terminated || this.queue.receive(copy));
  }

  terminate() {
    this.terminated = true;
  }

  fail() {
    this.onerror?.({ message: 'worker script failed' });
  }

  // The ids of the parses this worker was asked for.
  get parses() {
    return this.messages.filter((message) => message.text !== undefined).map((message) => message.id);
  }
}

// A fresh copy of the module (its workers are module state), parsing with a
// pool of `workers`.
let copies = 0;
async function freshPool(workers) {
  globalThis.Worker = QueueWorker;
  QueueWorker.made = [];
  copies += 1;
  const module = await import(`../src/off-page-parse.js?pool=${copies}`);
  module.OffPageParse.workers = workers;
  return module;
}

const warnings = console.warn;

test('a pool starts its second worker with the first parse, gives each parse to the worker with the least text left, and takes and drops where it parsed', async () => {
  const { startParser, parseOffPage } = await freshPool(2);
  startParser();
  assert.equal(QueueWorker.made.length, 1, 'only one worker starts with the page');

  const texts = ['# One\n\n' + 'long paragraph '.repeat(40), 'two *2*\n', '| a |\n|---|\n| b |\n', 'four\n', '- five\n'];
  const jobs = texts.map((text) => parseOffPage(text, syntax));
  assert.equal(QueueWorker.made.length, 2, 'the second worker starts with the first parse');
  const [first, second] = QueueWorker.made;
  // The long text keeps the first worker busy: the short ones go to the second.
  assert.deepEqual(first.parses, [1]);
  assert.deepEqual(second.parses, [2, 3, 4, 5]);

  jobs[3].drop();
  const trees = await Promise.all([0, 1, 2, 4].map((index) => jobs[index].take()));
  assert.deepEqual(trees, [0, 1, 2, 4].map((index) => parseMarkdown(texts[index], syntax)));
  assert.deepEqual(first.messages.filter((message) => message.text === undefined), [{ take: 1 }]);
  assert.deepEqual(
    second.messages.filter((message) => message.text === undefined),
    [{ drop: [4] }, { take: 2 }, { take: 3 }, { take: 5 }],
  );

  // Once both have answered everything, the next parses alternate again.
  const more = ['six\n', 'seven\n'].map((text) => parseOffPage(text, syntax));
  assert.deepEqual([first.parses.at(-1), second.parses.at(-1)].sort(), [6, 7]);
  assert.deepEqual(await Promise.all(more.map((job) => job.take())), [parseMarkdown('six\n', syntax), parseMarkdown('seven\n', syntax)]);
});

test('a failing worker of the pool gives up only its own parses: they answer null, the other worker parses the rest', async () => {
  const { parseOffPage } = await freshPool(2);
  console.warn = () => {};
  try {
    const texts = Array.from({ length: 6 }, (_, index) => `paragraph ${index}\n`);
    const jobs = texts.map((text) => parseOffPage(text, syntax));
    const [first, second] = QueueWorker.made;
    assert.deepEqual(first.parses, [1, 3, 5]);
    assert.deepEqual(second.parses, [2, 4, 6]);
    // One take is waiting on the second worker when it fails, the others come after.
    const waiting = jobs[1].take();
    second.fail();
    assert.equal(second.terminated, true, 'the failed worker is ended');
    assert.equal(await waiting, null, 'a take waiting on it answers null');
    const trees = await Promise.all(jobs.map((job) => job.take()));
    assert.deepEqual(
      trees,
      texts.map((text, index) => (index % 2 === 0 ? parseMarkdown(text, syntax) : null)),
      "the first worker's trees come, the failed one's parses are left to the page",
    );
    const later = parseOffPage('after the failure\n', syntax);
    assert.deepEqual(first.parses.at(-1), 7, 'new parses go to the worker left');
    assert.equal(QueueWorker.made.length, 2, 'no worker is started in place of the failed one');
    assert.deepEqual(await later.take(), parseMarkdown('after the failure\n', syntax));

    first.fail();
    const none = parseOffPage('no worker left\n', syntax);
    assert.equal(await none.take(), null, 'with every worker failed, everything is parsed on the page');
  } finally {
    console.warn = warnings;
  }
});

test('a pool of one parses everything in its single worker', async () => {
  const { parseOffPage } = await freshPool(1);
  const jobs = ['a\n', 'b\n', 'c\n'].map((text) => parseOffPage(text, syntax));
  assert.equal(QueueWorker.made.length, 1);
  assert.deepEqual(QueueWorker.made[0].parses, [1, 2, 3]);
  assert.deepEqual(await Promise.all(jobs.map((job) => job.take())), ['a\n', 'b\n', 'c\n'].map((text) => parseMarkdown(text, syntax)));
});
