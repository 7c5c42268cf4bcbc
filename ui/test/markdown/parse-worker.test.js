import { test } from 'node:test';
import assert from 'node:assert/strict';

import { parseQueue } from '../../src/markdown/parse-worker.js';
import { parseMarkdown } from '../../src/markdown/markdown-syntax.js';

const syntax = [{ name: 'gfm', options: {} }];

test('the worker keeps its trees until taken, answers a take made early once parsed, and skips dropped parses', () => {
  const replies = [];
  const tasks = [];
  const queue = parseQueue((reply) => replies.push(reply), (fn) => tasks.push(fn), 0);
  const run = () => tasks.shift()();
  const texts = ['# One\n', '| a |\n|---|\n| b |\n', 'three *3*\n', 'four\n'];
  texts.forEach((text, index) => queue.receive({ id: index + 1, text, syntax }));
  queue.receive({ take: 2 });
  queue.receive({ drop: [3] });
  assert.equal(tasks.length, 1, 'one parse per task');
  run();
  assert.deepEqual(replies, [], 'a tree not taken stays in the worker');
  run();
  assert.deepEqual(replies.map((reply) => reply.id), [2], 'a tree taken before its parse goes once parsed');
  assert.deepEqual(replies[0].tree, parseMarkdown(texts[1], syntax));
  run();
  assert.equal(tasks.length, 0, 'the dropped parse was never made');
  queue.receive({ take: 1 });
  queue.receive({ take: 4 });
  queue.receive({ take: 3 });
  assert.deepEqual(replies.map((reply) => reply.id), [2, 1, 4, 3]);
  assert.deepEqual(replies[1].tree, parseMarkdown(texts[0], syntax));
  assert.ok(replies[3].error, 'a dropped parse taken all the same is answered with an error, not left waiting');
  assert.equal(queue.size, 0, 'nothing is kept once taken');

  queue.receive({ id: 5, text: 'x', syntax: [{ name: 'no such syntax' }] });
  run();
  queue.receive({ take: 5 });
  assert.match(replies[4].error, /unknown Markdown syntax/);
});
