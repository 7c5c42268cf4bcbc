// The math syntax's serialiser escapes every dollar sign in text, although
// one reads as the start of a formula only where a matching one follows in
// a way the parse takes as math (`$x$`, not `$5 and $6`). A block written
// anew drops the escapes that its reading does not need.

// An escaped dollar sign whose backslash is not itself escaped.
const ESCAPED = /(?<!\\)((?:\\\\)*)\\\$/g;
// Blocks longer than this keep their escapes: each try is a parse.
const LONGEST = 20000;
// Escapes tried one by one when they cannot all go.
const MOST_TRIES = 8;

// `markdown` with the escapes before dollar signs left out where
// `readsSame(candidate)` says the text still reads as `markdown` does: all
// of them when it can, else those that can go one by one.
export function fewerDollarEscapes(markdown, readsSame) {
  if (!markdown.includes('\\$') || markdown.length > LONGEST) return markdown;
  const plain = markdown.replace(ESCAPED, '$1$');
  if (plain === markdown) return markdown;
  if (readsSame(plain)) return plain;
  const backslashes = [...markdown.matchAll(ESCAPED)].map((match) => match.index + match[1].length);
  if (backslashes.length > MOST_TRIES) return markdown;
  let text = markdown;
  let removed = 0;
  for (const at of backslashes) {
    const candidate = text.slice(0, at - removed) + text.slice(at - removed + 1);
    if (readsSame(candidate)) {
      text = candidate;
      removed += 1;
    }
  }
  return text;
}
