// The rest of a long document, after its first screen, as units parsed away
// from the page. remark's parse costs more than linearly in the length of
// the text it is given, so the worker parses small units (cut where the load
// plan may cut, each with the link definitions its references need) and
// the page builds a piece of the document from several of them.
//
// Parsing starts once the editor exists, with its syntax; with
// ParseUnits.early it starts as soon as the text is known, with the syntax
// the editor is expected to have, and `confirm` later gives the syntax it
// has. Trees parsed with any other syntax are not used: their units are
// parsed again. Only `ahead` bytes of text past
// the unit the page takes next are asked for, so that trees waiting on the
// page stay few however long the document is.

import { cutAfter, definitionsFor, listContinuation } from './load-plan.js';
import { parseOffPage } from '../markdown/off-page-parse.js';
import { transformNames } from '../markdown/markdown-transforms.js';

// The syntax of the editor's remark processor (markdown-syntax.js) with the
// editor's default features, and the transforms the worker runs after the
// parse (markdown-transforms.js); `size`: how much text a unit holds at least
// (it ends at the next cut, and at one between a list's items only once it
// holds `inList` times that); `ahead`: how much text past the next unit is
// being parsed; `early`: whether parsing starts before the editor is made
// (with `expected`) or once it exists. On two busy cores the worker then
// took the time the first screen needed and the whole load was no sooner,
// so it starts once the editor exists. Tests change them.
const containers = ['root', 'blockquote', 'listItem', 'footnoteDefinition'];

export const ParseUnits = {
  expected: [
    { name: 'gfm', options: {} },
    { name: 'math', options: {} },
    ...transformNames.map((transform) => ({ transform, options: {}, containers })),
  ],
  size: 4 * 1024,
  inList: 4,
  ahead: 512 * 1024,
  early: false,
};

const keyOf = (syntax) => (syntax ? JSON.stringify(syntax) : null);

// What is parsed for a unit: its definitions, then its text from `from`.
export function unitInput(text, definitions) {
  if (definitions === '') return { whole: text, from: 0 };
  const before = `${definitions}\n\n`;
  return { whole: before + text, from: before.length };
}

// The units of body[from..], parsed with `syntax` until `confirm` says
// otherwise. `parse(text, syntax)` starts a parse (off-page-parse.js): its
// take() gives a promise of the tree or null (the page then parses the unit
// itself), its drop() says it will not be taken.
export function parseUnits({ plan, body, from, syntax = ParseUnits.expected, parse = parseOffPage }) {
  const units = [];
  // cut: where the next unit starts; taken: how many units the page took.
  let cut = from;
  let taken = 0;
  let asked = 0;
  let current = keyOf(syntax);
  let using = syntax;
  let stopped = false;
  // Once the page takes units, every tree goes to the page as soon as it is
  // parsed; before that (while the editor is made) the worker keeps them.
  let flowing = false;

  const cutNext = () => {
    const start = cut;
    const least = start + Math.max(1, ParseUnits.size);
    let end = cutAfter(plan, least, body.length);
    // Each unit costs the same few milliseconds on top of its text: a cut
    // between a list's items ends one only where the list is long.
    while (end < body.length && listContinuation(plan, end) && end - start < ParseUnits.size * ParseUnits.inList) {
      end = cutAfter(plan, end + 1, body.length);
    }
    const text = body.slice(start, end);
    const input = unitInput(text, definitionsFor(plan, text));
    units.push({ start, end, text, input, continues: listContinuation(plan, start), job: null, syntax: null });
    cut = end;
  };
  const ask = (unit) => {
    unit.job?.drop();
    unit.syntax = current;
    unit.job = using ? parse(unit.input.whole, using) : null;
    if (flowing) treeOf(unit);
  };
  const treeOf = (unit) => {
    if (!unit.job || unit.syntax !== current) return Promise.resolve(null);
    return unit.job.take().catch(() => null);
  };
  // Units are cut and asked for up to `ahead` bytes past the next one.
  const fill = () => {
    if (stopped) return;
    const next = units[taken]?.start ?? cut;
    while (asked < units.length || cut < body.length) {
      if (asked === units.length) cutNext();
      const unit = units[asked];
      if (asked > taken && unit.start - next >= ParseUnits.ahead) break;
      ask(unit);
      asked += 1;
    }
  };
  fill();

  return {
    // Whether every unit was taken.
    get done() {
      return taken === units.length && cut >= body.length;
    },
    // Where the next unit starts.
    get at() {
      return units[taken]?.start ?? cut;
    },
    // The syntax the editor has (null: one the worker cannot parse with).
    // Trees parsed with another one are dropped and their units asked again.
    confirm(actual) {
      const key = keyOf(actual);
      if (key === current) return;
      current = key;
      using = actual;
      for (let i = taken; i < asked; i += 1) ask(units[i]);
    },
    // The next unit ({ start, end, text, input, continues, tree }: `continues`
    // as listContinuation gives it, `tree` a promise of its tree, null to
    // parse it on the page), and asks for the ones after it.
    next() {
      if (taken === units.length) cutNext();
      if (!flowing) {
        flowing = true;
        for (let i = taken; i < asked; i += 1) treeOf(units[i]);
      }
      const unit = units[taken];
      if (taken === asked) {
        ask(unit);
        asked += 1;
      }
      units[taken] = null;
      taken += 1;
      fill();
      const tree = treeOf(unit);
      const { start, end, text, input, continues } = unit;
      return { start, end, text, input, continues, tree };
    },
    // Asks for nothing more, and drops the parses not taken (the load was
    // replaced or ended).
    stop() {
      stopped = true;
      for (let i = taken; i < asked; i += 1) units[i].job?.drop();
    },
  };
}
