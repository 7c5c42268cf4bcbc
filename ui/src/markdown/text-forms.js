// Text keeps the character references and escapes it was written with. The
// parse decodes `&amp;`, `&#10;` or `\*` into the characters they stand for,
// and a paragraph written anew would write those characters plainly (or
// escaped in the serialiser's own way). The source of each loaded text run
// that differs from its characters is kept by its characters, and the
// serialiser writes a run that is still the same characters as it was, or a
// part of one (a word made bold splits its run) that begins and ends where
// the source has a character of its own.

// The decoders the parse itself uses (micromark's), so that a run is read
// here exactly as it was read there.
import { decodeNamedCharacterReference } from 'decode-named-character-reference';
import { decodeNumericCharacterReference } from 'micromark-util-decode-numeric-character-reference';

// An escape, a character reference or any one character.
const WRITTEN = /\\[!-/:-@[-`{-~]|&(?:#[xX]([0-9a-fA-F]{1,6})|#(\d{1,7})|([A-Za-z][A-Za-z0-9]{0,31}));|[\s\S]/g;

// The loaded forms: `whole`, source by the characters of a whole run, and
// `runs`, { value, source, at } where `at` maps each offset in `value` where
// a character of the source begins (and its end) to its offset in `source`.
export function createTextForms() {
  return { whole: new Map(), runs: [] };
}

// Adds to `forms` the source of each text run of `tree` (parsed from
// `text`) that is written otherwise than its characters, on one line (a
// run over several lines holds the indentation of its container).
export function noteTextForms(tree, text, forms) {
  const visit = (node) => {
    if (node.type === 'text') {
      const start = node.position?.start?.offset;
      const end = node.position?.end?.offset;
      if (!Number.isInteger(start) || !Number.isInteger(end)) return;
      const source = text.slice(start, end);
      if (source === node.value || /[\r\n]/.test(source) || forms.whole.has(node.value)) return;
      forms.whole.set(node.value, source);
      noteRun(forms, node.value, source);
      return;
    }
    if (!node.children) return;
    for (const child of node.children) visit(child);
    noteBrokenRuns(node, text, forms);
  };
  visit(tree);
  return forms;
}

function noteRun(forms, value, source) {
  const at = alignment(value, source);
  if (at) forms.runs.push({ value, source, at });
}

// The editor's parse splits a run of text at each line feed it holds into
// pieces and line breaks that have no position; a line feed written as a
// reference (`&#10;`) is one, and so is a line end. Such a run is noted
// whole, its source being what lies between the positioned nodes around it.
function noteBrokenRuns(parent, text, forms) {
  const children = parent.children;
  for (let i = 0; i < children.length; i += 1) {
    if (!isPiece(children[i])) continue;
    let j = i;
    while (j + 1 < children.length && isPiece(children[j + 1])) j += 1;
    const from = i > 0 ? children[i - 1].position?.end?.offset : parent.position?.start?.offset;
    const to = j + 1 < children.length ? children[j + 1].position?.start?.offset : parent.position?.end?.offset;
    const value = children
      .slice(i, j + 1)
      .map((child) => (child.type === 'text' ? child.value : '\n'))
      .join('');
    const source = Number.isInteger(from) && Number.isInteger(to) ? text.slice(from, to) : '';
    // A line end in the source must read as the line feed it stands for
    // (no indentation around it): the alignment sees to that.
    if (value.includes('\n') && source !== '' && !source.includes('\r')) noteRun(forms, value, source);
    i = j;
  }
}

function isPiece(node) {
  return !node.position && (node.type === 'text' || (node.type === 'break' && node.data?.isInline === true));
}

// The offsets at which the characters `source` writes begin in `value`,
// each with its offset in `source`; null when the source does not read as
// `value` character for character.
function alignment(value, source) {
  const at = new Map();
  let read = 0;
  WRITTEN.lastIndex = 0;
  for (let token = WRITTEN.exec(source); token; token = WRITTEN.exec(source)) {
    at.set(read, token.index);
    const [written, hex, decimal, name] = token;
    let reads = written;
    if (written.length === 2 && written[0] === '\\') reads = written[1];
    else if (hex !== undefined) reads = decodeNumericCharacterReference(hex, 16);
    else if (decimal !== undefined) reads = decodeNumericCharacterReference(decimal, 10);
    else if (name !== undefined) reads = decodeNamedCharacterReference(name) || written;
    if (!value.startsWith(reads, read)) return null;
    read += reads.length;
  }
  if (read !== value.length) return null;
  at.set(read, source.length);
  return at;
}

// The source of `value` as a part of a loaded run that begins and ends on
// characters of its source, or undefined. White space alone (a line feed
// between two pieces) is taken only from a run where the same characters
// stand around it (`info`, the serialiser's: what is written before and
// after it).
function partOfRun(forms, value, info) {
  if (value === '') return undefined;
  const blank = !/\S/.test(value);
  for (const run of forms.runs) {
    for (let start = run.value.indexOf(value); start >= 0; start = run.value.indexOf(value, start + 1)) {
      const end = start + value.length;
      if (blank && !sameAround(run.value, start, end, info)) continue;
      const from = run.at.get(start);
      const to = run.at.get(end);
      if (from !== undefined && to !== undefined) return run.source.slice(from, to);
    }
  }
  return undefined;
}

function sameAround(value, start, end, info) {
  const before = info?.before ?? '';
  const after = info?.after ?? '';
  return start > 0 && end < value.length && before.endsWith(value[start - 1]) && after.startsWith(value[end]);
}

// The serialiser's text handler that writes such a run as it was written
// (the `textForms` setting, as createTextForms makes it), and other text
// with `text`, the handler it takes the place of.
export function textAsWritten(text) {
  return (node, parent, state, info) => {
    const forms = state.options.textForms;
    const written = forms && (forms.whole.get(node.value) ?? partOfRun(forms, node.value, info));
    return written ?? text(node, parent, state, info);
  };
}
