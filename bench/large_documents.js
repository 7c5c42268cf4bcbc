// Generated Markdown documents for the large-document benchmark: the same
// seed always gives the same text. Each document starts with START_MARKER in
// its first heading and ends with END_MARKER in its last paragraph, so that a
// script can tell from the page when the first and the last block are shown.

export const START_MARKER = 'Generated notes';
export const END_MARKER = 'End of the generated document';

// A small seeded generator (mulberry32): numbers in [0, 1).
function seededRandom(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const WORDS = (
  'the a of to and in that it is was for on are as with they be at one have this from by ' +
  'note notes idea draft plan review meeting summary project budget schedule change release ' +
  'server client page editor document folder file table list value result reason question ' +
  'answer morning evening week month quarter team person customer feature fault test build ' +
  'quickly slowly carefully later again often never always perhaps clearly simply mostly'
).split(' ');

function pick(random, items) {
  return items[Math.floor(random() * items.length)];
}

function between(random, low, high) {
  return low + Math.floor(random() * (high - low + 1));
}

function words(random, count) {
  const out = [];
  for (let i = 0; i < count; i += 1) out.push(pick(random, WORDS));
  return out.join(' ');
}

// A sentence with now and then emphasis, strong text, inline code, a link or
// inline math.
function sentence(random, n) {
  const parts = [words(random, between(random, 4, 9))];
  const roll = random();
  if (roll < 0.15) parts.push(`*${words(random, 2)}*`);
  else if (roll < 0.28) parts.push(`**${words(random, 2)}**`);
  else if (roll < 0.38) parts.push(`\`${pick(random, WORDS)}_${n}()\``);
  else if (roll < 0.52) parts.push(`[${words(random, 2)}](https://example.org/notes/${n}/${between(random, 1, 99)})`);
  else if (roll < 0.56) parts.push(`$x_${n % 10}^2 + y = ${between(random, 1, 9)}$`);
  parts.push(words(random, between(random, 3, 8)));
  const text = parts.join(' ');
  return text[0].toUpperCase() + text.slice(1) + '.';
}

function paragraph(random, n) {
  const sentences = [];
  for (let i = between(random, 2, 5); i > 0; i -= 1) sentences.push(sentence(random, n));
  return sentences.join(' ') + '\n\n';
}

function bulletList(random, n, items) {
  let text = '';
  for (let i = 0; i < items; i += 1) {
    text += `- ${sentence(random, n)}\n`;
    if (random() < 0.2) text += `  - ${words(random, between(random, 3, 7))}\n`;
  }
  return text + '\n';
}

function orderedList(random, n, items) {
  let text = '';
  for (let i = 1; i <= items; i += 1) text += `${i}. ${words(random, between(random, 3, 10))}\n`;
  return text + '\n';
}

function taskList(random, items) {
  let text = '';
  for (let i = 0; i < items; i += 1) text += `- [${random() < 0.4 ? 'x' : ' '}] ${words(random, between(random, 2, 6))}\n`;
  return text + '\n';
}

function table(random, n, columns, rows) {
  const cells = (make) => `| ${Array.from({ length: columns }, make).join(' | ')} |\n`;
  let text = cells((_, c) => `${pick(random, WORDS)} ${c + 1}`);
  text += cells(() => '---');
  for (let r = 0; r < rows; r += 1) {
    text += cells((_, c) => (c === 0 ? `row ${n}.${r}` : random() < 0.5 ? String(between(random, 0, 9999)) : words(random, 2)));
  }
  return text + '\n';
}

function codeBlock(random, n) {
  if (random() < 0.5) {
    return `\`\`\`js\nconst value${n} = compute(${n});\nfor (const item of list${n}) {\n  console.log(item, value${n});\n}\n\`\`\`\n\n`;
  }
  return `\`\`\`python\ndef step_${n}(items):\n    return [item * ${n} for item in items]\n\`\`\`\n\n`;
}

function mathBlock(n) {
  return `$$\n\\sum_{i=1}^{${n}} i = \\frac{${n}(${n}+1)}{2}\n$$\n\n`;
}

function build(size, seed, section) {
  const random = seededRandom(seed);
  const parts = [`# ${START_MARKER}\n\n`, paragraph(random, 0)];
  let total = Buffer.byteLength(parts.join(''));
  for (let n = 1; total < size; n += 1) {
    const piece = section(random, n);
    parts.push(piece);
    total += Buffer.byteLength(piece);
  }
  parts.push(`${END_MARKER}.\n`);
  return parts.join('');
}

// Notes-like Markdown of about `size` bytes: headings, paragraphs with
// emphasis and links, lists, and now and then a table, a code block, math
// or a quotation.
export function notesDocument(size, seed = 12) {
  return build(size, seed, (random, n) => {
    let text = `${n % 5 === 0 ? '##' : '###'} ${words(random, between(random, 2, 5))} ${n}\n\n`;
    for (let i = between(random, 2, 5); i > 0; i -= 1) text += paragraph(random, n);
    if (n % 3 === 0) text += bulletList(random, n, between(random, 3, 6));
    if (n % 7 === 0) text += orderedList(random, n, between(random, 3, 5));
    if (n % 11 === 0) text += taskList(random, between(random, 2, 4));
    if (n % 8 === 0) text += table(random, n, 3, between(random, 2, 5));
    if (n % 6 === 0) text += codeBlock(random, n);
    if (n % 10 === 0) text += mathBlock(n);
    if (n % 12 === 0) text += `> ${sentence(random, n)}\n\n`;
    return text;
  });
}

// List- and table-heavy Markdown of about `size` bytes: long bullet, nested,
// ordered and task lists and wide tables, with little prose between them.
export function listTableDocument(size, seed = 34) {
  return build(size, seed, (random, n) => {
    let text = `## ${words(random, between(random, 2, 4))} ${n}\n\n`;
    text += paragraph(random, n);
    text += bulletList(random, n, between(random, 8, 20));
    text += table(random, n, between(random, 4, 6), between(random, 8, 16));
    if (n % 2 === 0) text += orderedList(random, n, between(random, 6, 12));
    if (n % 3 === 0) text += taskList(random, between(random, 4, 10));
    return text;
  });
}

// One long bullet list of about `size` bytes after a heading and a
// paragraph, as a checklist or a log kept as a list: the list is one
// top-level block, which the page reads in pieces cut between its items.
export function oneListDocument(size, seed = 56) {
  const random = seededRandom(seed);
  const head = `# ${START_MARKER}\n\n${paragraph(random, 0)}`;
  const items = [];
  let total = Buffer.byteLength(head);
  for (let n = 1; total < size; n += 1) {
    const item = `- ${sentence(random, n)}\n`;
    items.push(item);
    total += Buffer.byteLength(item);
  }
  return `${head}${items.join('')}\n${END_MARKER}.\n`;
}

// A release change log of about `size` bytes, shaped like a large project's:
// a lint comment, an HTML table of links to every version, then for each
// version an HTML anchor, its heading, notable changes and a long list of
// commits, each a linked hash, an area in bold, a summary and a linked pull
// request.
export function changelogDocument(size = 843 << 10, seed = 90) {
  const random = seededRandom(seed);
  const hex = () => Array.from({ length: 10 }, () => '0123456789abcdef'[Math.floor(random() * 16)]).join('');
  const commit = () => {
    const hash = hex();
    const pull = between(random, 40000, 57999);
    const area = pick(random, ['build', 'crypto', 'deps', 'doc', 'esm', 'fs', 'http', 'module', 'stream', 'test', 'tools']);
    return (
      `* \\[[\`${hash}\`](https://github.com/example/project/commit/${hash})] - **${area}**: ` +
      `${words(random, between(random, 4, 10))} (${pick(random, ['Ada Lee', 'Ben Ode', 'Cy Park', 'Di Roy'])}) ` +
      `[#${pull}](https://github.com/example/project/pull/${pull})\n`
    );
  };
  const release = (version) => {
    let text = `<a id="${version}"></a>\n\n## 2025-0${between(random, 1, 9)}-1${between(random, 0, 9)}, Version ${version} (Current), @releaser\n\n`;
    text += `### Notable Changes\n\n${paragraph(random, version.length)}### Commits\n\n`;
    for (let i = between(random, 40, 80); i > 0; i -= 1) text += commit();
    return `${text}\n`;
  };
  const releases = [];
  let total = 0;
  for (let n = 0; total < size; n += 1) {
    const piece = release(`20.${Math.floor(n / 3)}.${n % 3}`);
    releases.push(piece);
    total += Buffer.byteLength(piece) + 60;
  }
  const versions = releases.map((_, n) => `20.${Math.floor(n / 3)}.${n % 3}`).reverse();
  const links = (list) => list.map((version) => `<a href="#${version}">${version}</a><br/>\n`).join('');
  const half = Math.ceil(versions.length / 2);
  const table =
    `<table>\n<tr>\n<th>LTS</th>\n<th>Current</th>\n</tr>\n<tr>\n<td>\n${links(versions.slice(0, half))}</td>\n` +
    `<td>\n${links(versions.slice(half))}</td>\n</tr>\n</table>\n\n`;
  const head = `# ${START_MARKER}: project 20 change log\n\n<!--lint disable maximum-line-length no-literal-urls prohibited-strings-->\n\n`;
  return `${head}${table}* Other Versions\n  * [19.x](CHANGELOG_V19.md)\n  * [18.x](CHANGELOG_V18.md)\n\n${releases.reverse().join('')}${END_MARKER}.\n`;
}

// Small files that nest far deeper, or run far wider, than any note: a
// heading, the hostile block, and a last paragraph.
const hostile = (block) => `# ${START_MARKER}\n\n${block}\n\n${END_MARKER}.\n`;

// 10,000 nested list items on one line.
export const deepListDocument = () => hostile(`${'- '.repeat(10000)}innermost item`);

// 10,000 nested block quotes.
export const deepQuoteDocument = () => hostile(`${'>'.repeat(10000)} innermost quote`);

// A table of `columns` columns and `rows` rows (200 by 2,000: about 1.8 MB).
export function wideTableDocument(columns = 200, rows = 2000) {
  const line = (cell) => `|${Array.from({ length: columns }, (_, c) => cell(c)).join('|')}|`;
  const lines = [line((c) => `h${c}`), line(() => '---')];
  for (let r = 0; r < rows; r += 1) lines.push(line((c) => String((r * columns + c) % 9973)));
  return hostile(lines.join('\n'));
}

// One paragraph of `size` bytes on a single line.
export function longLineDocument(size = 1536 * 1024, seed = 78) {
  const random = seededRandom(seed);
  const parts = [];
  let total = 0;
  for (let n = 0; total < size; n += 1) {
    const part = sentence(random, n);
    parts.push(part);
    total += part.length + 1;
  }
  return hostile(parts.join(' '));
}

// The benchmark's documents by name; the hostile ones (HOSTILE) are measured
// against the 1 MiB notes.
export const DOCUMENTS = {
  '128kib': () => notesDocument(128 << 10),
  '1mib': () => notesDocument(1 << 20),
  '10mib': () => notesDocument(10 << 20),
  mix: () => listTableDocument(1 << 20),
  list: () => oneListDocument(1 << 20),
  changelog: () => changelogDocument(),
  'deep-list': deepListDocument,
  'deep-quote': deepQuoteDocument,
  'wide-table': () => wideTableDocument(),
  'long-line': () => longLineDocument(),
};
export const HOSTILE = ['deep-list', 'deep-quote', 'wide-table', 'long-line'];
