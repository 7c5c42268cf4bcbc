// Path arithmetic on the page, done as the backend's rename and move form
// their targets, so the page can tell where an entry went.

// A name that is not UTF-8 reaches the page only as its shown text (U+FFFD for
// the bad bytes), which names another file: every operation on it is refused
// with this message, here as in the backend.
const UNDECODABLE_NAME = ': its name is not valid UTF-8';

export function undecodableNameMessage(verb, name) {
  return `penrill cannot ${verb} ${name}${UNDECODABLE_NAME}`;
}

export function isUndecodableNameMessage(text) {
  return typeof text === 'string' && text.startsWith('penrill cannot ') && text.endsWith(UNDECODABLE_NAME);
}

function components(path) {
  return path.split('/').filter((piece) => piece !== '' && piece !== '.');
}

// Drops final "/" and "/." pieces, keeping a root "/" and a leading ".".
function trimTrailing(path) {
  let trimmed = path;
  for (;;) {
    while (trimmed.length > 1 && trimmed.endsWith('/')) trimmed = trimmed.slice(0, -1);
    if (trimmed.length >= 2 && trimmed.endsWith('/.')) {
      trimmed = trimmed.slice(0, -1);
      continue;
    }
    return trimmed;
  }
}

// `base` joined with `tail`: a `tail` that begins with "/" stands alone, an
// empty `base` gives `tail`, and "/" is added only where `base` lacks one.
export function joinPath(base, tail) {
  if (tail.startsWith('/') || base === '') return tail;
  return base.endsWith('/') ? base + tail : `${base}/${tail}`;
}

// `path` without its last component; null for "/" and "", "" for a bare name.
export function parentPath(path) {
  if (components(path).length === 0 && path.split('/')[0] !== '.') return null;
  const trimmed = trimTrailing(path);
  const slash = trimmed.lastIndexOf('/');
  if (slash < 0) return '';
  return trimTrailing(trimmed.slice(0, slash + 1));
}

// The last component of `path`; null for "/", "", "." and a final "..".
export function lastComponent(path) {
  const pieces = components(path);
  const last = pieces[pieces.length - 1];
  return last === undefined || last === '..' ? null : last;
}

// Where `path` lives after the file or folder at `from` went to `to`: `to`
// itself, `to` with the rest of the path when `path` lies inside `from`, or
// null when the move did not touch it. Paths compare as written.
export function pathAfterMove(path, from, to) {
  if (path === from) return to;
  const prefix = from.endsWith('/') ? from : `${from}/`;
  if (from === '' || !path.startsWith(prefix)) return null;
  return (to.endsWith('/') ? to : `${to}/`) + path.slice(prefix.length);
}
