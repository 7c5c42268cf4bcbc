// What the find bar looks for: the text of its field read with the bar's
// options, made into one regular expression. Plain text is looked for as
// written; a regular expression is read with JavaScript's syntax and the `u`
// flag. A word character is a letter, a digit or `_`.

const SYNTAX = /[\\^$.*+?()[\]{}|/]/g;
const WORD = /[\p{L}\p{N}_]/u;

// { pattern, wholeWord, regex } for `options` ({ text, caseSensitive,
// wholeWord, regex }); { error } with a short message when the expression
// cannot be read; null when there is nothing to look for.
export function compileQuery({ text = '', caseSensitive = false, wholeWord = false, regex = false }) {
  if (text === '') return null;
  const source = regex ? text : text.replace(SYNTAX, '\\$&');
  try {
    const pattern = new RegExp(source, caseSensitive ? 'gu' : 'giu');
    return { pattern, wholeWord, regex, key: `${pattern.flags}/${source}/${wholeWord}` };
  } catch (error) {
    return { error: `Invalid expression: ${String(error.message).replace(/^Invalid regular expression: /, '')}` };
  }
}

function isLowSurrogate(text, at) {
  const code = text.charCodeAt(at);
  return at > 0 && code >= 0xdc00 && code <= 0xdfff;
}

// Whether the match [from, to) of `text` stands as a whole word: no word
// character joins it on either side.
function standsAlone(text, from, to) {
  const joinsBefore = from > 0 && WORD.test(charBefore(text, from)) && WORD.test(charAt(text, from));
  const joinsAfter = to < text.length && WORD.test(charBefore(text, to)) && WORD.test(charAt(text, to));
  return !joinsBefore && !joinsAfter;
}

function charAt(text, at) {
  return String.fromCodePoint(text.codePointAt(at));
}

function charBefore(text, at) {
  return String.fromCodePoint(text.codePointAt(isLowSurrogate(text, at - 1) ? at - 2 : at - 1));
}

// Stands for what is not text in a textblock (an image, a formula, a line
// break): no match takes it in.
export const NOT_TEXT = '\uFFFC';

// The matches of `query` in `text` ([from, to] pairs of offsets, in order,
// none empty, none over a NOT_TEXT), with the expression's groups when
// `groups` is set ([from, to, match]).
export function matchesIn(query, text, groups = false) {
  const found = [];
  const { pattern } = query;
  pattern.lastIndex = 0;
  for (let match = pattern.exec(text); match; match = pattern.exec(text)) {
    const from = match.index;
    const to = from + match[0].length;
    if (to === from) {
      pattern.lastIndex = from + (text.codePointAt(from) > 0xffff ? 2 : 1);
      continue;
    }
    if (match[0].includes(NOT_TEXT) || (query.wholeWord && !standsAlone(text, from, to))) {
      // A shorter match may start at the same place or later.
      pattern.lastIndex = from + 1;
      continue;
    }
    found.push(groups ? [from, to, match] : [from, to]);
  }
  return found;
}

// The text that takes the place of `match` (as matchesIn gives it with
// groups): `template` as written, or for a regular expression with `$1`…`$9`
// the groups, `$&` the whole match and `$$` a dollar sign.
export function replacementOf(query, template, match) {
  if (!query.regex) return template;
  return template.replace(/\$([1-9&$])/g, (written, which) => {
    if (which === '$') return '$';
    if (which === '&') return match[0];
    const index = Number(which);
    return index < match.length ? (match[index] ?? '') : written;
  });
}
