import { test } from 'node:test';
import assert from 'node:assert/strict';

import { cutAfter, definitionsFor, listContinuation, planPieces } from '../../src/large-docs/load-plan.js';
import { notesDocument } from '../../../bench/large_documents.js';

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

// Where a list is cut between its items, and whether a blank line stands
// before the cut (the whole list is then loose); nowhere that the text
// before could hold something other than that list's open items.
test('a list is cut before its items only where it surely goes on', () => {
  const cases = [
    ['- a\n- b\n\n- c\n', [['- b', false], ['- c', true]]],
    ['# Heading\n1. a\n2. b\n   indented\n3. c\n', [['2. b', false], ['3. c', false]]],
    ['- a\n  - nested\n\n    more\n- b\n', [['- b', false]]],
    // a paragraph before the list, a line run on lazily, a thematic break
    ['Text\n- a\n- b\n', []],
    ['- a\nlazy\n- b\n', []],
    ['* a\n* * *\n* b\n', []],
    // another kind of list, which a number other than 1 cannot start
    ['1. a\n2) b\n3) c\n', []],
    // HTML and code that the items stand in
    ['<div>\n- a\n- b\n</div>\n', []],
    ['- a\n```\n- b\n```\n- c\n', []],
    ['- a\n  ```\n- b\n', [['- b', false]]],
  ];
  for (const [text, expected] of cases) {
    const plan = planPieces(text);
    const cuts = plan.cuts.filter((cut) => listContinuation(plan, cut) !== null);
    const found = cuts.map((cut) => [text.slice(cut, text.indexOf('\n', cut)), listContinuation(plan, cut).loose]);
    assert.deepEqual(found, expected, JSON.stringify(text));
  }
});
