// A file that starts with a UTF-8 byte-order mark reaches the page as a text
// that starts with U+FEFF. Markdown parsers skip the mark without counting
// it, so the offsets they give would be off from the text by its length. The
// mark is split off once, when a text is loaded, and put back in front of it
// when it is written: every parser and the source map see the same text.

// The leading marks (a file may carry more than one: each would be skipped
// in turn) and the text after them; mark + text is the given text.
export function splitByteOrderMark(text) {
  const mark = /^\uFEFF*/.exec(text)[0];
  return { mark, text: text.slice(mark.length) };
}
