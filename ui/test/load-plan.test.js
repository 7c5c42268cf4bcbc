import { test } from 'node:test';
import assert from 'node:assert/strict';

import { cutAfter, definitionsFor, planPieces } from '../src/load-plan.js';
import { notesDocument } from '../../bench/large_documents.js';

// Cuts asked for one after the other, as a load asks for them, are those of
// the whole text read at once; a text without link definitions is read only
// as far as asked.
test('a plan read as far as asked cuts where the whole reading does', () => {
  const notes = notesDocument(512 << 10);
  const withFence = `${notes.slice(0, 200_000)}\n\n\`\`\`\n\nnot a cut\n\n\`\`\`\n\n${notes.slice(200_000)}`;
  const withDefinitions = `${notes}\n\n[far]: https://example.org/far\n`;
  for (const text of [notes, withFence, withDefinitions]) {
    const whole = planPieces(text);
    const cuts = whole.cuts;
    const asked = planPieces(text);
    const first = cutAfter(asked, 1000, text.length);
    assert.equal(first, cutAfter(whole, 1000, text.length));
    assert.equal(asked.scan.start < text.length, text !== withDefinitions, 'read only as far as asked');
    for (let offset = 0; offset < text.length + 10; offset += 7919) {
      assert.equal(cutAfter(asked, offset, text.length), cutAfter(whole, offset, text.length), `cut after ${offset}`);
    }
    assert.deepEqual(asked.cuts, cuts);
  }
  const far = planPieces(withDefinitions);
  assert.match(definitionsFor(far, 'see [far] here'), /^\[far\]: https:\/\/example.org\/far$/);
});
