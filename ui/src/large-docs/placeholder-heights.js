// How tall a block of a long document will be once drawn, guessed from its
// kind and its text, so that the stand-in drawn for it while it is far from
// the visible part takes about its room (and the scrollbar about its size).
//
// The guess is calibrated on the blocks already drawn at the editor's current
// width: the height of a line, how many characters fill one, and for each
// kind of block how its drawn height compares with the plain guess.

// Font size of each heading level against the body text's (Crepe's theme
// draws them about so; the blocks drawn correct it where they show one).
const HEADING_SCALE = [2.25, 1.75, 1.5, 1.25, 1.1, 1];

// Lines of text a text block takes when `perLine` characters fill a line.
const wrapped = (length, perLine) => Math.max(1, Math.ceil(length / Math.max(8, perLine)));

export function kindOf(node) {
  const name = node.type.name;
  if (name === 'heading') return `heading${node.attrs.level ?? 1}`;
  if (name === 'paragraph' || name === 'code_block' || name === 'blockquote' || name === 'table' || name === 'hr') return name;
  if (name === 'bullet_list' || name === 'ordered_list') return 'list';
  if (name === 'image-block') return 'image';
  return 'other';
}

// The plain guess in px for `node`: a base (margins, a code block's frame)
// plus a height per line of its text.
function plainGuess(node, kind, measure) {
  const { lineHeight: line, charsPerLine: chars } = measure;
  if (kind.startsWith('heading')) {
    const scale = HEADING_SCALE[(node.attrs.level ?? 1) - 1] ?? 1;
    return line * scale * (0.8 + wrapped(node.textContent.length, chars / scale));
  }
  switch (kind) {
    case 'paragraph':
      return line * (0.7 + wrapped(node.textContent.length, chars));
    case 'code_block': {
      let lines = 1;
      const text = node.textContent;
      for (let at = text.indexOf('\n'); at >= 0; at = text.indexOf('\n', at + 1)) lines += 1;
      return line * (3 + 0.9 * lines);
    }
    case 'table':
      return line * (2 + 1.8 * node.childCount);
    case 'hr':
      return line * 1.5;
    case 'image':
      return line * 10;
    default: {
      // Lists, quotes and the rest: the lines of each text block inside,
      // a little narrower for the indent.
      let lines = 0;
      let blocks = 0;
      node.descendants((child) => {
        if (!child.isTextblock) return true;
        blocks += 1;
        lines += wrapped(child.textContent.length, chars * 0.9);
        return false;
      });
      return line * (0.7 + lines + 0.25 * blocks);
    }
  }
}

// The guess for `node` with `calibration` (from calibrate()).
export function estimateHeight(node, calibration) {
  const kind = kindOf(node);
  const guess = plainGuess(node, kind, calibration);
  return Math.max(1, Math.round(guess * (calibration.factors.get(kind) ?? 1)));
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};

// Measures the drawn top-level blocks of `view` (at most `most` of them):
// the body text's line height, the characters a line holds, and per kind of
// block the drawn height (top to the next block's top) against the plain
// guess. Without any drawn block (or layout) the guesses stay plain.
export function calibrate(view, { most = 300 } = {}) {
  const root = view.dom;
  const style = getComputedStyle(root);
  const fontSize = parseFloat(style.fontSize) || 16;
  const paragraph = [...root.children].find((el) => el.tagName === 'P' && el.pmViewDesc);
  const lineHeight = lineHeightOf(paragraph ? getComputedStyle(paragraph) : style, fontSize);
  const width = root.clientWidth - (parseFloat(style.paddingLeft) || 0) - (parseFloat(style.paddingRight) || 0);
  const measure = { lineHeight, charsPerLine: width > 0 ? width / (fontSize * 0.5) : 80, factors: new Map() };

  const drawn = [];
  for (const el of root.children) {
    if (drawn.length >= most) break;
    const desc = el.pmViewDesc;
    if (!desc || !desc.node || el.hasAttribute('data-penrill-placeholder') || el.classList.contains('ProseMirror-widget')) continue;
    drawn.push({ el, node: desc.node, top: el.getBoundingClientRect().top });
  }
  // Characters per line from paragraphs that wrap.
  const perLine = [];
  for (const { el, node } of drawn) {
    if (node.type.name !== 'paragraph') continue;
    const lines = Math.round(el.getBoundingClientRect().height / lineHeight);
    if (lines >= 2) perLine.push(node.textContent.length / (lines - 0.5));
  }
  if (perLine.length > 0) measure.charsPerLine = median(perLine);
  const ratios = new Map();
  for (let i = 0; i + 1 < drawn.length; i += 1) {
    const span = drawn[i + 1].top - drawn[i].top;
    if (!(span > 0)) continue;
    const kind = kindOf(drawn[i].node);
    const ratio = span / plainGuess(drawn[i].node, kind, measure);
    if (!ratios.has(kind)) ratios.set(kind, []);
    ratios.get(kind).push(ratio);
  }
  for (const [kind, values] of ratios) measure.factors.set(kind, Math.min(2.5, Math.max(0.4, median(values))));
  return measure;
}

function lineHeightOf(style, fontSize) {
  const value = parseFloat(style.lineHeight);
  if (!(value > 0)) return fontSize * 1.5;
  // A unitless line height is a factor of the font size.
  return /px$/.test(style.lineHeight) ? value : value * fontSize;
}
