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
