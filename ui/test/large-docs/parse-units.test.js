import { describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { ParseUnits, parseUnits } from '../../src/large-docs/parse-units.js';
import { planPieces } from '../../src/large-docs/load-plan.js';

// A text of `count` paragraphs that reference a definition at the end.
function paragraphs(count) {
  const parts = [];
  for (let i = 0; i < count; i += 1) parts.push(`Paragraph ${i} with [a link][ref ${i % 3}].\n`);
  parts.push('[ref 0]: /zero\n[ref 1]: /one\n[ref 2]: /two\n');
  return parts.join('\n');
}

// A parser stand-in that answers only when told to, and notes what it was
// asked for, which parses were taken and which dropped.
function heldParser() {
  const asked = [];
  const parse = (text, syntax) => {
    const one = { text, syntax, taken: false, dropped: false };
    const tree = new Promise((resolve) => {
      one.resolve = resolve;
    });
    asked.push(one);
    return {
      take: () => {
        one.taken = true;
        return tree;
      },
      drop: () => {
        one.dropped = true;
      },
    };
  };
  return { asked, parse };
}

// Runs the test `fn` with units of `size` and `ahead` bytes asked ahead.
const sized = (size, ahead, fn) => async () => {
  const saved = { ...ParseUnits };
  Object.assign(ParseUnits, { size, ahead });
  try {
    await fn();
  } finally {
    Object.assign(ParseUnits, saved);
  }
};

describe('the rest of a long document as units', () => {
  test('units cover the rest exactly, end at the plan\'s cuts and carry the definitions their references need', sized(100, 400, () => {
    const body = paragraphs(40);
    const plan = planPieces(body);
    const from = plan.cuts[2];
    const { parse } = heldParser();
    const units = parseUnits({ plan, body, from, parse });
    const seen = [];
    while (!units.done) seen.push(units.next());
    assert.equal(seen.map((unit) => unit.text).join(''), body.slice(from), 'the units, in order, are the rest');
    assert.ok(seen.length > 10, 'the rest is cut in many units');
    for (const unit of seen) {
      assert.equal(body.slice(unit.start, unit.end), unit.text);
      assert.ok(unit.end === body.length || plan.cuts.includes(unit.end), `unit ending at ${unit.end} ends at a cut`);
      assert.ok(unit.text.length >= 100 || unit.end === body.length, 'a unit holds at least the unit size');
      assert.equal(unit.input.whole.slice(unit.input.from), unit.text, 'the input ends with the unit');
      for (const ref of new Set([...unit.text.matchAll(/\]\[(ref \d)\]/g)].map((m) => m[1]))) {
        assert.ok(unit.input.whole.slice(0, unit.input.from).includes(`[${ref}]: `), `the definition of ${ref} goes before`);
      }
    }
  }));

  test('a unit ends between a list\'s items only once it holds `inList` times its size, and says it goes on with the list', sized(100, 4000, () => {
    const items = Array.from({ length: 150 }, (_, i) => `- item ${String(i).padStart(3, '0')}\n`).join('');
    const body = `Intro.\n\n${items}\nAfter.\n\n${'Short.\n\n'.repeat(30)}`;
    const plan = planPieces(body);
    const units = parseUnits({ plan, body, from: 0, parse: heldParser().parse });
    const got = [];
    while (!units.done) got.push(units.next());
    assert.equal(got.map((unit) => unit.text).join(''), body);
    const inList = got.filter((unit) => unit.continues !== null);
    assert.ok(inList.length >= 2, `the list is cut (${inList.length} units go on with it)`);
    for (const unit of got) {
      const last = unit.end === body.length;
      if (unit.continues !== null) assert.match(unit.text, /^- item/);
      // In the list a unit grows to inList times its size; elsewhere it ends at the first cut after its size.
      if (!last && listContinuedAt(unit.end)) assert.ok(unit.end - unit.start >= 400, `${unit.start}..${unit.end}`);
    }
    function listContinuedAt(offset) {
      return got.some((unit) => unit.start === offset && unit.continues !== null);
    }
  }));

  test('a definition whose label runs over several lines goes with the units that reference it', sized(10, 400, () => {
    const body = 'First [Baz][Foo bar] and [quoted][quo ted].\n\n[Foo\n  bar]: /url\n\n> [Quo\n> ted]: /q "t"\n\nLast.\n';
    const plan = planPieces(body);
    const units = parseUnits({ plan, body, from: 0, parse: heldParser().parse });
    const first = units.next();
    assert.equal(first.text, 'First [Baz][Foo bar] and [quoted][quo ted].\n\n');
    const before = first.input.whole.slice(0, first.input.from);
    assert.ok(before.includes('[Foo\n  bar]: /url'), before);
    assert.ok(before.includes('> [Quo\n> ted]: /q "t"'), before);
  }));

  test('only the units that start within `ahead` of the next one are asked for; the worker keeps their trees until the page takes units', sized(100, 1000, () => {
    const body = paragraphs(200);
    const plan = planPieces(body);
    const { asked, parse } = heldParser();
    const units = parseUnits({ plan, body, from: 0, parse });
    // Units hold 100 bytes at least: 10 of them start within 1000 bytes.
    assert.equal(asked.length, 10, 'the units within ahead are asked for before the page takes any');
    assert.ok(asked.every((one) => !one.taken), 'no tree comes to the page before it takes a unit');
    for (let i = 0; i < 5; i += 1) units.next();
    assert.equal(asked.length, 15, 'each unit taken asks for the next');
    assert.ok(asked.every((one) => one.taken), 'from then on every tree comes as soon as it is parsed');
    units.stop();
    assert.ok(asked.slice(5).every((one) => one.dropped), 'stop drops the parses of the units not taken, on their way or not');
    assert.ok(asked.slice(0, 5).every((one) => !one.dropped), 'the units taken keep theirs');
    units.next();
    units.next();
    assert.equal(asked.length, 15, 'after stop the worker is asked for no more units ahead');
    assert.ok(!units.done);

    // A load replaced before its editor was made drops what it asked for.
    const early = heldParser();
    const dropped = parseUnits({ plan, body, from: 0, parse: early.parse });
    dropped.stop();
    assert.equal(early.asked.length, 10);
    assert.ok(early.asked.every((one) => one.dropped), 'the parses not taken are dropped');
  }));

  test('trees parsed with another syntax than the editor\'s are not used: their units are asked again', sized(100, 600, async () => {
    const body = paragraphs(60);
    const plan = planPieces(body);
    const { asked, parse } = heldParser();
    const guess = [{ name: 'gfm', options: {} }];
    const actual = [{ name: 'gfm', options: {} }, { name: 'math', options: {} }];
    const units = parseUnits({ plan, body, from: 0, syntax: guess, parse });
    const early = asked.length;
    assert.ok(early > 1);
    assert.ok(asked.every((one) => one.syntax === guess));
    units.confirm(actual);
    assert.equal(asked.length, early * 2, 'every unit asked for early is asked again');
    assert.ok(asked.slice(0, early).every((one) => one.dropped && !one.taken), 'the early parses are dropped');
    assert.deepEqual(asked.slice(early).map((one) => one.text), asked.slice(0, early).map((one) => one.text));
    for (const one of asked) one.resolve(one.syntax === guess ? 'early tree' : 'tree');
    for (let i = 0; i < early + 3; i += 1) {
      const unit = units.next();
      assert.equal(await unit.tree, 'tree', `unit ${i} comes with the tree parsed with the editor's syntax`);
      for (const one of asked) one.resolve('tree');
    }
    assert.ok(asked.slice(early).every((one) => one.syntax === actual));
  }));

  test('an editor whose syntax the worker cannot rebuild gets no trees; the same syntax confirmed keeps them', sized(100, 400, async () => {
    const body = paragraphs(30);
    const plan = planPieces(body);
    for (const [actual, expected] of [
      [null, null],
      [JSON.parse(JSON.stringify(ParseUnits.expected)), 'tree'],
    ]) {
      const { asked, parse } = heldParser();
      const units = parseUnits({ plan, body, from: 0, parse });
      const early = asked.length;
      units.confirm(actual);
      assert.equal(asked.length, early, 'nothing is asked again');
      for (const one of asked) one.resolve('tree');
      while (!units.done) {
        assert.equal(await units.next().tree, expected);
        for (const one of asked) one.resolve('tree');
      }
    }
  }));

  test('a unit whose parse fails is parsed on the page', sized(100, 400, async () => {
    const body = paragraphs(10);
    const plan = planPieces(body);
    const units = parseUnits({ plan, body, from: 0, parse: () => ({ take: () => Promise.reject(new Error('gone')), drop() {} }) });
    assert.equal(await units.next().tree, null);
  }));
});
