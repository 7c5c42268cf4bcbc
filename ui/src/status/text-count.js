// Counting words and characters as a reader would, in any script: words are
// the word-like segments of Intl.Segmenter (which splits Chinese and Japanese
// by dictionary, where no spaces part the words), characters are
// user-perceived characters (an emoji with its skin tone is one), without the
// line breaks that part blocks and lines. Engines differ in which segments
// they call word-like (some leave out numbers), so a segment holding a
// letter or a digit is a word as well.

const words = new Intl.Segmenter(undefined, { granularity: 'word' });
const graphemes = new Intl.Segmenter(undefined, { granularity: 'grapheme' });

const WORD_CHARACTER = /[\p{L}\p{N}]/u;

export const NO_COUNT = Object.freeze({ words: 0, characters: 0 });

// Words per minute behind the reading time.
const READING_SPEED = 200;

export function countText(text) {
  if (text === '') return NO_COUNT;
  let wordCount = 0;
  for (const segment of words.segment(text)) if (segment.isWordLike || WORD_CHARACTER.test(segment.segment)) wordCount += 1;
  let characters = 0;
  for (const { segment } of graphemes.segment(text)) if (segment !== '\n' && segment !== '\r\n' && segment !== '\r') characters += 1;
  return { words: wordCount, characters };
}

export function addCounts(a, b) {
  return { words: a.words + b.words, characters: a.characters + b.characters };
}

export function readingMinutes(wordCount) {
  return wordCount === 0 ? 0 : Math.max(1, Math.round(wordCount / READING_SPEED));
}

const grouped = new Intl.NumberFormat('en-US');
const plural = (n, one, many) => `${grouped.format(n)} ${n === 1 ? one : many}`;

// "1,234 words · 7,890 characters · 6 min" for the document, or
// "120 of 1,234 words · 600 of 7,890 characters" while a selection counts.
export function statusText(document, selection = null) {
  if (selection) {
    return (
      `${grouped.format(selection.words)} of ${plural(document.words, 'word', 'words')} · ` +
      `${grouped.format(selection.characters)} of ${plural(document.characters, 'character', 'characters')}`
    );
  }
  return (
    `${plural(document.words, 'word', 'words')} · ${plural(document.characters, 'character', 'characters')} · ` +
    `${readingMinutes(document.words)} min`
  );
}
