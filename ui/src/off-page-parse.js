// Parses the pieces of a long document in workers, so that the page's
// thread only turns the parsed trees into editor blocks. Any failure of a
// worker (it cannot start, it fails on a text, the tree cannot be sent)
// answers null for the parses it holds: the caller then parses them on the
// page.

import { measurePhase, now } from './load-marks.js';

// parse: stands in for the worker, (text, syntax) => Promise of a tree (tests
// set it; a page without Worker has no other way). parsed and onPage: how
// many pieces were built from the worker's trees and how many were parsed
// on the page, for checks in the running program. workers: how many workers
// parse at most (poolSize below; tests change it).
export const OffPageParse = { parse: null, parsed: 0, onPage: 0, workers: 1 };

// Performance marks of the same, one per piece, for the running program.
export const PARSED_OFF_PAGE = 'penrill:piece-parsed-off-page';
export const PARSED_ON_PAGE = 'penrill:piece-parsed-on-page';

// Notes that a piece was built from the worker's tree (or parsed on the page).
export function noteParsed(offPage) {
  if (offPage) OffPageParse.parsed += 1;
  else OffPageParse.onPage += 1;
  globalThis.performance?.mark?.(offPage ? PARSED_OFF_PAGE : PARSED_ON_PAGE);
}

// The worker's parse of a piece (ms, as it timed it).
function noteWorkerParse(ms) {
  if (Number.isFinite(ms)) measurePhase('worker-parse', now() - ms);
}

// How many workers parse at most: remark's parse is the long pole of a
// long load, and a second core can take half of it while the page builds.
function poolSize() {
  const cores = Number(globalThis.navigator?.hardwareConcurrency);
  return Number.isFinite(cores) && cores >= 2 ? 2 : 1;
}
OffPageParse.workers = poolSize();

// The workers started so far. Each one keeps its parses' trees, so takes and
// drops go to the one that was asked; `pending`: the text it was asked to
// parse and has not answered or dropped yet; `sizes`: that text's length by
// id; `waiting`: the page's side of each parse taken and not answered yet.
const members = [];
let unavailable = false;
let nextId = 1;

// A member that fails gives up only its own parses: they answer null and are
// parsed on the page; the other workers go on.
function giveUp(member, error) {
  if (member.broken) return;
  if (error) console.warn('penrill: parsing in a worker failed; parsing on the page', error);
  member.broken = true;
  member.worker?.terminate();
  member.worker = null;
  for (const settle of member.waiting.values()) settle(null);
  member.waiting.clear();
  member.sizes.clear();
  member.pending = 0;
}

function settled(member, id) {
  member.pending -= member.sizes.get(id) ?? 0;
  member.sizes.delete(id);
}

function startMember() {
  if (typeof Worker !== 'function') {
    unavailable = true;
    return null;
  }
  const member = { worker: null, broken: false, pending: 0, sizes: new Map(), waiting: new Map() };
  members.push(member);
  try {
    member.worker = new Worker(new URL('./parse-worker.js', import.meta.url), { type: 'module' });
  } catch (error) {
    giveUp(member, error);
    return null;
  }
  member.worker.onmessage = (event) => {
    // The tree is copied onto the page when the message's data is read.
    const receiving = now();
    const { data } = event;
    measurePhase('receive-tree', receiving);
    const settle = member.waiting.get(data.id);
    if (!settle) return;
    member.waiting.delete(data.id);
    settled(member, data.id);
    if (data.error !== undefined) console.warn('penrill: the worker could not parse a piece', data.error);
    if (data.error === undefined) noteWorkerParse(data.ms);
    settle(data.error === undefined ? data.tree : null);
  };
  member.worker.onerror = (event) => giveUp(member, event?.message ?? 'worker error');
  member.worker.onmessageerror = () => giveUp(member, 'a parsed piece could not be received');
  return member;
}

const live = () => members.filter((member) => !member.broken);

// The worker for the next parse: the one with the least text still to parse.
// The others of the pool start with the first parse of a long document's
// rest, not with the page: the first screen needs the cores meanwhile.
function memberForParse() {
  if (unavailable) return null;
  if (members.length < OffPageParse.workers) startMember();
  let best = null;
  for (const member of live()) if (!best || member.pending < best.pending) best = member;
  return best;
}

// Starts the first worker ahead of its first parse: loading its script takes
// turns on the page's thread, which is busy while an editor is made.
export function startParser() {
  if (!OffPageParse.parse && members.length === 0 && !unavailable) startMember();
}

function send(member, message) {
  try {
    member.worker.postMessage(message);
    return true;
  } catch (error) {
    giveUp(member, error);
    return false;
  }
}

// What a parse that is not needed yet answers: it parses away from the page
// from the start, and take() gives a promise of its Markdown tree (null when
// it has to be parsed on the page); drop() says it will not be taken.
const NONE = { take: () => Promise.resolve(null), drop: () => {} };

// Starts parsing `text` with the syntax `syntax` (markdown-syntax.js). The
// tree stays in the worker until taken.
export function parseOffPage(text, syntax) {
  if (!syntax) return NONE;
  if (OffPageParse.parse) {
    const tree = OffPageParse.parse(text, syntax).catch(() => null);
    return { take: () => tree, drop: () => {} };
  }
  const member = memberForParse();
  if (!member) return NONE;
  const id = nextId;
  nextId += 1;
  if (!send(member, { id, text, syntax })) return NONE;
  member.sizes.set(id, text.length);
  member.pending += text.length;
  let tree = null;
  return {
    take() {
      if (tree) return tree;
      tree = new Promise((resolve) => {
        if (member.broken) {
          resolve(null);
          return;
        }
        member.waiting.set(id, resolve);
        if (!send(member, { take: id })) resolve(null);
      });
      return tree;
    },
    drop() {
      if (tree || member.broken) return;
      settled(member, id);
      send(member, { drop: [id] });
    },
  };
}
