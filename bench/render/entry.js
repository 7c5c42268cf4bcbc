// renderHtmlDocument on a 1 MiB notes-like document, timed inside the web
// view, beside markdown-it's own render of the same text (the baseline).
import { markdownRenderer, renderHtmlDocument } from '../../ui/src/export/html-render.js';

// The same notes-like text as bench/app_bench.py makes.
function notesMarkdown(size) {
  let text = '';
  for (let n = 0; new TextEncoder().encode(text).length < size; n += 1) {
    const prose =
      'Some running prose with *emphasis*, **strong text**, `inline code` and a ' +
      `[link](https://example.org/${n}). It goes on for a few more words to fill ` +
      'a line or two, as notes do.\n\n';
    text += `## Section ${n}\n\n${prose.repeat(6)}`;
    if (n % 4 === 0) text += '- first item\n- second item with more words in it\n- third\n\n';
    if (n % 8 === 0) text += `\`\`\`js\nconst value${n} = compute(${n});\nconsole.log(value${n});\n\`\`\`\n\n`;
    if (n % 16 === 0) text += `| name | value |\n| --- | --- |\n| alpha | ${n} |\n| beta | two |\n\n`;
  }
  return text;
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

globalThis.runRenderBench = (runs) => {
  const markdown = notesMarkdown(1 << 20);
  const document = [];
  const baseline = [];
  // One untimed round of each warms the engine up.
  renderHtmlDocument(markdown, 'notes.md');
  markdownRenderer.render(markdown);
  for (let run = 0; run < runs; run += 1) {
    let start = performance.now();
    markdownRenderer.render(markdown);
    baseline.push(performance.now() - start);
    start = performance.now();
    renderHtmlDocument(markdown, 'notes.md');
    document.push(performance.now() - start);
  }
  return JSON.stringify({ bytes: markdown.length, runs, document: median(document), baseline: median(baseline) });
};
