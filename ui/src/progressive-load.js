// Reads a long document into the editor in pieces: the editor starts with
// the first screenful, and the rest follows in pieces between which the page
// stays free for typing and painting. Appending a piece is no edit: it stays
// out of the undo history and is never reported as a change.

import { editorViewCtx } from '@milkdown/kit/core';
import { Fragment } from '@milkdown/kit/prose/model';

import { withHeadingIds } from './block-sync.js';
import { loadingKey } from './change-report.js';
import { cutAfter } from './load-plan.js';
import { measurePhase, now } from './load-marks.js';

// firstScreen: text enough to fill a tall window (shorter documents load at
// once); pieces: how long one may hold the page, the size of the first one
// and the bounds of the sizes that follow; ahead: how many pieces are parsed
// ahead of the one being built; quietMs: how long after the
// user's last key, click or scroll the next piece waits, and longestWait
// the most it waits for that. Tests make them small.
export const PieceSizes = {
  firstScreen: 6 * 1024,
  pieceMs: 50,
  firstPiece: 16 * 1024,
  smallest: 8 * 1024,
  largest: 1024 * 1024,
  growth: 0.5,
  ahead: 3,
  quietMs: 1000,
  longestWait: 10000,
};

// When the user last typed, clicked or scrolled in the editor.
export const UserInput = { last: -Infinity };
const watched = new WeakSet();

// Notes the user's input in `element` (once per element).
export function watchUserInput(element) {
  if (!element || watched.has(element)) return;
  watched.add(element);
  const noted = () => {
    UserInput.last = now();
  };
  for (const type of ['keydown', 'pointerdown', 'wheel', 'input']) {
    element.addEventListener(type, noted, { capture: true, passive: true });
  }
}

// Whether `body` is long enough to be read in pieces.
export function readInPieces(body) {
  return body.length > PieceSizes.firstScreen;
}

// Where the first screen's text ends in `body`.
export function firstScreenEnd(plan, body) {
  return cutAfter(plan, PieceSizes.firstScreen, body.length);
}

const after = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const nextTask = () => after(0);

// A piece holds the page for a while and each one makes the page lay out
// the whole document again: while the user types or scrolls, the next one
// waits until they pause (at most longestWait, so that reading ends).
async function userPause(stillCurrent) {
  const started = now();
  for (;;) {
    const quiet = now() - UserInput.last;
    const waited = now() - started;
    if (quiet >= PieceSizes.quietMs || waited >= PieceSizes.longestWait || !stillCurrent()) return;
    await after(Math.min(PieceSizes.quietMs - quiet, PieceSizes.longestWait - waited));
  }
}

// Appends body[from..] to `crepe` piece by piece. `source` parses the pieces
// (faithful-markdown.js: parseAhead away from the page, parsePiece into
// editor blocks), `stillCurrent()` says whether the editor is still
// the page's, `progress(end)` is told how much of `body` is in. Resolves
// true once all of it is in, false when the editor was replaced first.
// `building(fn)` runs the appending (light views for the appended blocks).
export async function loadRest({ crepe, source, plan, body, from, stillCurrent, progress, building = (fn) => fn() }) {
  // Pieces are cut and handed to the parser (a worker, where there is one)
  // up to `ahead` pieces before the one the page builds, so that the worker
  // parses the next ones while the page builds, lays out and paints this one,
  // and the page rarely waits for it.
  const queue = [];
  let planned = from;
  let size = PieceSizes.firstPiece;
  // Pieces grow or shrink so that each takes about pieceMs to build, but
  // are never less than a part (growth) of the text before them: the page
  // lays out the whole document again after every piece, so many small
  // pieces on a long document would cost more than the pieces themselves.
  let fitting = 0;
  const planAhead = () => {
    while (queue.length < Math.max(1, PieceSizes.ahead) && planned < body.length) {
      const start = planned;
      let end = cutAfter(plan, start + size, body.length);
      size = sizeAfter(end, fitting);
      // A short rest goes with this piece rather than cost a layout of the
      // whole document on its own.
      if (body.length - end < size / 2) end = body.length;
      const text = body.slice(start, end);
      const ready = source.parseAhead ? source.parseAhead(text).catch(() => null) : Promise.resolve(null);
      queue.push({ end, text, ready });
      planned = end;
    }
  };
  planAhead();
  let finished = now();
  while (queue.length > 0) {
    await nextTask();
    await userPause(stillCurrent);
    if (!stillCurrent()) return false;
    // Between pieces: the page lays out and paints what came in, and waits.
    measurePhase('between-pieces', finished);
    const waiting = now();
    const ready = await queue[0].ready;
    measurePhase('wait-for-parse', waiting);
    if (!stillCurrent()) return false;
    const { end, text } = queue.shift();
    const at = end - text.length;
    planAhead();
    const started = now();
    const piece = source.parsePiece(text, ready);
    measurePhase('build-piece', started);
    let inserted = piece.nodes;
    if (piece.nodes.length > 0) {
      const appending = now();
      inserted = crepe.editor.action((ctx) => building(() => append(ctx, piece.nodes, source)));
      measurePhase('append-piece', appending);
    }
    const committing = now();
    piece.commit(body.slice(0, end), inserted);
    progress(end);
    measurePhase('commit-piece', committing);
    finished = now();
    fitting = Math.round(((end - at) * PieceSizes.pieceMs) / Math.max(1, finished - started));
  }
  return true;
}

// The size of the piece after `end`: about what builds in pieceMs (`fitting`,
// from the last piece built), but not less than `growth` times the text in.
function sizeAfter(end, fitting) {
  const growing = Math.round(end * PieceSizes.growth);
  return Math.max(PieceSizes.smallest, Math.min(PieceSizes.largest, Math.max(fitting, growing)));
}

// Adds `nodes` at the end of the document, with their heading ids, and
// returns them as added. The empty paragraph the editor keeps at the end for
// the cursor goes when it is not the user's: the appended blocks follow on
// from the loaded ones.
function append(ctx, nodes, source) {
  const view = ctx.get(editorViewCtx);
  const { state } = view;
  const { doc } = state;
  const end = doc.content.size;
  const last = doc.lastChild;
  const spare = last && last.type.name === 'paragraph' && last.content.size === 0 && !source.isLoaded(last);
  const from = spare ? end - last.nodeSize : end;
  const blocks = withHeadingIds(ctx, doc, nodes);
  const tr = state.tr.replaceWith(from, end, Fragment.fromArray(blocks));
  view.dispatch(tr.setMeta(loadingKey, true).setMeta('addToHistory', false));
  return blocks;
}
