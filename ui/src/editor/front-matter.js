// Front matter: a YAML block between "---" lines or a TOML block between
// "+++" lines at the very start of a document (after its byte-order mark,
// which is split off first). The editor never sees it; it is kept byte for
// byte and put back in front of the text on save.

// The opening fence, the content, and the closing fence with its line end.
// A YAML block may also close with "...". As in Pandoc, the line after the
// opening fence must not be blank and the block not empty, so that a
// document that merely starts with a thematic break stays a document.
const FENCES = [
  /^---[ \t]*\r?\n[^\r\n]*\S[^\r\n]*\r?\n(?:[\s\S]*?\r?\n)?(?:---|\.\.\.)[ \t]*(?:\r?\n|$)/,
  /^\+\+\+[ \t]*\r?\n[^\r\n]*\S[^\r\n]*\r?\n(?:[\s\S]*?\r?\n)?\+\+\+[ \t]*(?:\r?\n|$)/,
];

// Splits `text` into its front matter (empty when there is none) and the
// body that the editor shows; frontMatter + body === text.
export function splitFrontMatter(text) {
  for (const fence of FENCES) {
    const match = fence.exec(text);
    if (match) return { frontMatter: match[0], body: text.slice(match[0].length) };
  }
  return { frontMatter: '', body: text };
}

// The front matter without its fences, for showing it.
export function frontMatterContent(frontMatter) {
  return frontMatter
    .replace(/^(?:---|\+\+\+)[ \t]*\r?\n/, '')
    .replace(/(?:^|\r?\n)(?:---|\.\.\.|\+\+\+)[ \t]*(?:\r?\n)?$/, '');
}
