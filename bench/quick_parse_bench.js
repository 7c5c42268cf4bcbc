// The quick Markdown parse against remark's own (GFM and math), in the same
// process, over the large-document benchmark's texts cut into the units the
// page reads them in: how much of each text the quick parse takes, and the
// time of each parse over all units (median of ROUNDS, after a warm-up).
// Runs under node (cd ui && node ../bench/quick_parse_bench.js).
import { quickParse } from '../ui/src/markdown/quick-markdown.js';
import { parserFor } from '../ui/src/markdown/markdown-syntax.js';
import { cutAfter, planPieces } from '../ui/src/large-docs/load-plan.js';
import { DOCUMENTS } from './large_documents.js';

const ROUNDS = Number(process.env.ROUNDS ?? 5);
const UNIT = 4 * 1024;
const remark = parserFor([
  { name: 'gfm', options: {} },
  { name: 'math', options: {} },
]);

function unitsOf(text) {
  const plan = planPieces(text);
  const units = [];
  for (let at = 0; at < text.length; ) {
    const end = cutAfter(plan, at + UNIT, text.length);
    units.push(text.slice(at, end));
    at = end;
  }
  return units;
}

function timed(units, parse) {
  const times = [];
  for (let round = 0; round <= ROUNDS; round += 1) {
    const started = performance.now();
    for (const unit of units) parse(unit);
    if (round > 0) times.push(performance.now() - started);
  }
  times.sort((a, b) => a - b);
  return times[Math.floor(times.length / 2)];
}

console.log('document  units  taken by the quick parse (units / bytes)  quick      remark     quick/remark');
for (const name of (process.env.DOCS ?? '1mib,mix').split(',')) {
  const units = unitsOf(DOCUMENTS[name]());
  const taken = units.filter((unit) => quickParse(unit) !== null);
  const bytes = (list) => list.reduce((sum, unit) => sum + unit.length, 0);
  const quick = timed(units, (unit) => quickParse(unit) ?? remark.parse(unit));
  const stock = timed(units, (unit) => remark.parse(unit));
  const share = `${taken.length}/${units.length} units, ${((100 * bytes(taken)) / bytes(units)).toFixed(0)} % of bytes`;
  console.log(
    `${name.padEnd(8)}  ${String(units.length).padStart(5)}  ${share.padEnd(41)}` +
      `${quick.toFixed(0).padStart(5)} ms   ${stock.toFixed(0).padStart(5)} ms   ${(quick / stock).toFixed(3)}x`,
  );
}
