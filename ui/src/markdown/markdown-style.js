// The Markdown conventions a document already follows, as remark-stringify
// settings, so that blocks written anew look like the rest of the document:
// its bullet, ordered-list delimiter, thematic break, code fence, heading
// and hard-break style. Emphasis and strong markers are kept per mark by the editor itself.

import { defaultHandlers } from 'mdast-util-to-markdown';

// Only the first occurrence of each construct counts; the walk stops once
// every one was seen. `known` is the style found in the text before this
// one (a document read in pieces): what it settles stays.
const KINDS = { bullet: 'bullet', bulletOrdered: 'ordered', rule: 'rule', fences: 'code', setext: 'heading', hardBreak: 'break' };

export function markdownStyle(tree, text, known = {}) {
  const style = { ...known };
  const seen = new Set(Object.keys(KINDS).filter((key) => key in known).map((key) => KINDS[key]));
  const kinds = Object.keys(KINDS).length;
  const at = (node) => node.position?.start?.offset;
  const visit = (node) => {
    if (seen.size >= kinds) return;
    const offset = at(node);
    if (Number.isInteger(offset)) {
      if (node.type === 'list' && node.children?.length) {
        const item = at(node.children[0]);
        if (Number.isInteger(item)) {
          if (!node.ordered && !seen.has('bullet') && '-*+'.includes(text[item])) {
            seen.add('bullet');
            style.bullet = text[item];
            // "-   item": content at the next tab stop.
            if (/^[-*+] {3}\S/.test(text.slice(item, item + 5))) style.listItemIndent = 'tab';
          }
          if (node.ordered && !seen.has('ordered')) {
            const delimiter = /^\d+([.)])/.exec(text.slice(item, item + 12));
            if (delimiter) {
              seen.add('ordered');
              style.bulletOrdered = delimiter[1];
            }
          }
        }
      } else if (node.type === 'thematicBreak' && !seen.has('rule') && '-*_'.includes(text[offset])) {
        seen.add('rule');
        style.rule = text[offset];
        const marks = text.slice(offset, node.position.end.offset).split('').filter((c) => c === style.rule);
        style.ruleRepetition = Math.max(3, marks.length);
        style.ruleSpaces = /\s/.test(text.slice(offset, node.position.end.offset).trim());
      } else if (node.type === 'code' && !seen.has('code')) {
        seen.add('code');
        const opening = text[offset];
        if (opening === '`' || opening === '~') {
          style.fences = true;
          style.fence = opening;
        } else {
          style.fences = false;
        }
      } else if (node.type === 'break' && !seen.has('break')) {
        seen.add('break');
        style.hardBreak = text[offset] === '\\' ? 'backslash' : 'spaces';
      } else if (node.type === 'heading' && node.depth <= 2 && !seen.has('heading')) {
        seen.add('heading');
        style.setext = !text.slice(offset, node.position.end.offset).trimStart().startsWith('#');
      }
    }
    if (node.children) for (const child of node.children) visit(child);
  };
  visit(tree);
  return style;
}

// The serialiser's extension that writes hard breaks as two spaces at the
// line end in a document whose first hard break is written so (the
// `hardBreak` setting); where a line end cannot stand, the serialiser's own
// space stays.
export const hardBreakStyle = {
  handlers: {
    break(node, parent, state, info) {
      const written = defaultHandlers.break(node, parent, state, info);
      return written === '\\\n' && state.options.hardBreak === 'spaces' ? '  \n' : written;
    },
  },
};
