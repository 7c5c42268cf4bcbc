// Parses the pieces of a long document in a worker, so that the page's
// thread only turns the parsed trees into editor blocks. Any failure of the
// worker (it cannot start, it fails on a text, the tree cannot be sent)
// answers null: the caller then parses on the page.

import { measurePhase, now } from '../large-docs/load-marks.js';

// parse: stands in for the worker, (text, syntax) => Promise of the parse as
// the worker answers it, { tree, tops } (tests set it; a page without Worker
// has no other way). parsed and onPage: how
// many pieces were built from the worker's trees and how many were parsed
// on the page, for checks in the running program.
export const OffPageParse = { parse: null, parsed: 0, onPage: 0 };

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

let worker = null;
let broken = false;
let nextId = 1;
// The page's side of each parse taken and not answered yet, by id.
const waiting = new Map();

function giveUp(error) {
  if (error) console.warn('penrill: parsing in a worker failed; parsing on the page', error);
  broken = true;
  worker?.terminate();
  worker = null;
  for (const settle of waiting.values()) settle(null);
  waiting.clear();
}

function started() {
  if (worker || broken) return worker;
  if (typeof Worker !== 'function') {
    broken = true;
    return null;
  }
  try {
    worker = new Worker(new URL('./parse-worker.js', import.meta.url), { type: 'module' });
  } catch (error) {
    giveUp(error);
    return null;
  }
  worker.onmessage = (event) => {
    // The tree is copied onto the page when the message's data is read.
    const receiving = now();
    const { data } = event;
    measurePhase('receive-tree', receiving);
    const settle = waiting.get(data.id);
    if (!settle) return;
    waiting.delete(data.id);
    if (data.error !== undefined) console.warn('penrill: the worker could not parse a piece', data.error);
    if (data.error === undefined) noteWorkerParse(data.ms);
    settle(data.error === undefined ? { tree: data.tree, tops: data.tops ?? null } : null);
  };
  worker.onerror = (event) => giveUp(event?.message ?? 'worker error');
  worker.onmessageerror = () => giveUp('a parsed piece could not be received');
  return worker;
}

// Starts the worker ahead of its first parse: loading its script takes turns
// on the page's thread, which is busy while an editor is made.
export function startParser() {
  if (!OffPageParse.parse) started();
}

function send(message) {
  try {
    worker.postMessage(message);
    return true;
  } catch (error) {
    giveUp(error);
    return false;
  }
}

// What a parse that is not needed yet answers: it parses away from the page
// from the start, and take() gives a promise of its Markdown tree, { tree,
// tops } (tops: see parse-worker.js; null when it has to be parsed on the
// page); drop() says it is not needed (any more).
const NONE = { take: () => Promise.resolve(null), drop: () => {} };

// Starts parsing `text` with the syntax `syntax` (markdown-syntax.js). The
// tree stays in the worker until taken.
export function parseOffPage(text, syntax) {
  if (!syntax) return NONE;
  if (OffPageParse.parse) {
    const tree = OffPageParse.parse(text, syntax).catch(() => null);
    return { take: () => tree, drop: () => {} };
  }
  if (!started()) return NONE;
  const id = nextId;
  nextId += 1;
  if (!send({ id, text, syntax })) return NONE;
  let tree = null;
  return {
    take() {
      if (tree) return tree;
      tree = new Promise((resolve) => {
        if (!worker) {
          resolve(null);
          return;
        }
        waiting.set(id, resolve);
        if (!send({ take: id })) resolve(null);
      });
      return tree;
    },
    // A parse taken and not answered yet is given up too: its promise
    // answers null and the worker neither parses nor sends it.
    drop() {
      if (!worker) return;
      if (tree) {
        const settle = waiting.get(id);
        if (!settle) return;
        waiting.delete(id);
        settle(null);
      }
      send({ drop: [id] });
    },
  };
}
