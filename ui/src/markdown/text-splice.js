// A block the user typed in, written as its loaded source with only the typed
// (or deleted) run of text changed. Written anew, the whole block would come
// out in the serialiser's spelling: reference links inlined, bare addresses
// bracketed, line ends, escapes and entities changed. The source changed in
// place keeps every byte around the edit as written.

// Blocks with more source than this are written anew: each splice is checked
// by reading it again.
const LONGEST_SOURCE = 20000;
// Places in the source tried for one edit.
const MOST_TRIES = 16;
// Between the text before an edit and the text after it, the edit goes at
// either end or before closing markup (a link's or image's bracket or
// address, emphasis, code, HTML, math).
const MARKUP = /[\])*_`>~$<[!]/;

// The text of `before`'s source `source` with the text by which `after`
// differs from `before` put in, when `readsAs(candidate)` says it reads as
// `after`; null when the two differ by more than one run of text on one line
// (marks changed, a line split) or no place in the source reads right.
export function splicedText(before, after, source, readsAs) {
  if (source.length > LONGEST_SOURCE) return null;
  const was = before.textContent;
  const now = after.textContent;
  if (was === now) return null;
  let start = 0;
  while (start < was.length && start < now.length && was[start] === now[start]) start += 1;
  let end = 0;
  while (end < was.length - start && end < now.length - start && was[was.length - 1 - end] === now[now.length - 1 - end]) end += 1;
  const removed = was.slice(start, was.length - end);
  const typed = now.slice(start, now.length - end);
  if (/[\r\n]/.test(removed + typed)) return null;
  const certain = lettersSpliced(before, after, source, start, removed, typed);
  if (certain !== null) return certain;
  // The text before the edit is found in the source from its start, the
  // text after it from its end: the edit lies between the two. A character
  // the source spells otherwise (an entity) is passed over.
  let low = 0;
  for (let i = 0; i < start; i += 1) {
    const at = source.indexOf(was[i], low);
    if (at >= 0) low = at + 1;
  }
  let high = source.length;
  for (let i = was.length - 1; i >= was.length - end; i -= 1) {
    const at = high > 0 ? source.lastIndexOf(was[i], high - 1) : -1;
    if (at >= 0) high = at;
  }
  // Closest to the text after the edit first: typing after a link or an
  // emphasis goes after its closing markup.
  let tries = 0;
  for (let at = high - removed.length; at >= low && tries < MOST_TRIES; at -= 1) {
    if (!source.startsWith(removed, at)) continue;
    if (at !== low && at !== high - removed.length && !MARKUP.test(source[at] ?? '')) continue;
    tries += 1;
    const candidate = source.slice(0, at) + typed + source.slice(at + removed.length);
    if (readsAs(candidate)) return candidate;
  }
  return null;
}

// Splices that put letters in the place of letters, all else as it was, read
// as intended without reading them again when:
// - each changed run of letters has one place in the source: the text before
//   it, found in the source as early as it can be, ends right before that
//   run's letters, and the text after it, found as late as it can be, starts
//   right after them;
// - the source holds nothing whose meaning letters change: references and
//   task boxes ([ ]), entities (&), escapes (\), HTML and autolinks (<, @,
//   ://, www.), formulas ($); and, outside code, no line end (the editor
//   keeps line breaks in text apart);
// - the nodes differ in their text alone.
// Letters and combining marks neither open nor close emphasis differently
// (both count as neither space nor punctuation) and make no list or heading
// marker; digits could (`1.`), so they are read again, as is anything
// other than letters put in or taken out.
const LETTER_RUN = /[\p{L}\p{M}]+|[^\p{L}\p{M}]/gu;
const MEANINGFUL = /[[\]&\\<@$]|:\/\/|www\./i;

// `before`'s source `source` with the runs of letters of `removed` (at
// `start` in its text) that `typed` changes put in, or null when that is not
// certain to read as `after`.
function lettersSpliced(before, after, source, start, removed, typed) {
  if (/\p{N}/u.test(removed + typed) || MEANINGFUL.test(source)) return null;
  if (!before.type.spec.code && /[\r\n]/.test(source)) return null;
  const was = removed.match(LETTER_RUN) ?? [];
  const now = typed.match(LETTER_RUN) ?? [];
  if (was.length !== now.length) return null;
  const text = before.textContent;
  let earliest = null;
  let latest = null;
  const pieces = [];
  let copied = 0;
  let at = start;
  for (let k = 0; k < was.length; at += was[k].length, k += 1) {
    if (was[k] === now[k]) continue;
    const letters = /^[\p{L}\p{M}]/u;
    if (!letters.test(was[k]) || !letters.test(now[k])) return null;
    earliest ??= embedding(text, source, 1);
    latest ??= embedding(text, source, -1);
    if (earliest === null || latest === null) return null;
    const from = at === 0 ? 0 : earliest[at - 1] + 1;
    const to = at + was[k].length === text.length ? source.length : latest[at + was[k].length];
    if (to - from !== was[k].length || source.slice(from, to) !== was[k] || from < copied) return null;
    pieces.push(source.slice(copied, from), now[k]);
    copied = to;
  }
  if (pieces.length === 0 || !sameShape(before, after)) return null;
  const spliced = pieces.join('') + source.slice(copied);
  return /www\./i.test(spliced) ? null : spliced;
}

// Where each character of `text` is in `source`, taken as early (direction
// 1) or as late (-1) as it can be; null when one is not there as written.
function embedding(text, source, direction) {
  const places = new Array(text.length);
  if (direction > 0) {
    let from = 0;
    for (let i = 0; i < text.length; i += 1) {
      const found = source.indexOf(text[i], from);
      if (found < 0) return null;
      places[i] = found;
      from = found + 1;
    }
  } else {
    let below = source.length;
    for (let i = text.length - 1; i >= 0; i -= 1) {
      const found = below > 0 ? source.lastIndexOf(text[i], below - 1) : -1;
      if (found < 0) return null;
      places[i] = found;
      below = found;
    }
  }
  return places;
}

// Whether `a` and `b` are the same nodes with the same marks and attributes,
// their text apart (a heading's id follows its text and is never written).
function sameShape(a, b) {
  if (a.type !== b.type || a.childCount !== b.childCount) return false;
  if (a.marks.length !== b.marks.length || !a.marks.every((mark, i) => mark.eq(b.marks[i]))) return false;
  if (a.isText) return true;
  for (const key of Object.keys(a.attrs)) {
    if (key === 'id' && a.type.name === 'heading') continue;
    if (a.attrs[key] !== b.attrs[key]) return false;
  }
  for (let i = 0; i < a.childCount; i += 1) if (!sameShape(a.child(i), b.child(i))) return false;
  return true;
}
