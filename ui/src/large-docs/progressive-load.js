// Reads a long document into the editor in pieces: the editor starts with
// the first screenful, and the rest follows in pieces between which the page
// stays free for typing and painting. Appending a piece is no edit: it stays
// out of the undo history and is never reported as a change.

import { editorViewCtx } from '@milkdown/kit/core';
import { Fragment } from '@milkdown/kit/prose/model';

import { withHeadingIds } from '../editor/block-sync.js';
import { loadingKey } from './change-report.js';
import { cutAfter } from './load-plan.js';
import { continuesList, itemsAfter, joinedAttrs } from './list-join.js';
import { measurePhase, now } from './load-marks.js';

// firstScreen: the first screen's text where the editor's size is not known
// (shorter documents load at once); screen: what a screenful of the editor
// holds at most, as the space its text is set in (the theme's padding around
// it) and the size of one character of body text set solid (16 px text at
// line height 1.5, a narrow average width); pieces: how long one may hold
// the page, the size of the first one
// and the bounds of the sizes that follow (how far the text is parsed ahead
// is parse-units.js's concern); sliceMs: how long building units may hold
// the page before it lets input and painting in; quietMs: how long after the user's last key,
// click or scroll the next piece waits, and longestWait the most it waits
// for that. Tests make them small.
export const PieceSizes = {
  firstScreen: 6 * 1024,
  screen: { paddingX: 240, paddingY: 60, charWidth: 7, lineHeight: 24, least: 1024 },
  pieceMs: 50,
  sliceMs: 30,
  firstPiece: 16 * 1024,
  smallest: 8 * 1024,
  largest: 1024 * 1024,
  growth: 0.5,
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

// How much text may show in the first screen of `host`, the element the
// editor fills: as much as its size holds of plain body text with no break
// (headings, lists and margins make a screenful hold less). The editor is
// made with about this much, so that it parses, draws and lays out one
// screen rather than several; a first screen of markup that shows much less
// than it takes (long link addresses) is filled by the next piece, which
// follows at once. PieceSizes.firstScreen where the host has no size (not
// laid out).
export function firstScreenSize(host) {
  const { paddingX, paddingY, charWidth, lineHeight, least } = PieceSizes.screen;
  const width = host?.clientWidth ?? 0;
  const height = host?.clientHeight ?? 0;
  if (!(width > 0 && height > 0)) return PieceSizes.firstScreen;
  const perLine = Math.ceil(Math.max(0, width - paddingX) / charWidth);
  const lines = Math.ceil(Math.max(0, height - paddingY) / lineHeight);
  return Math.max(least, perLine * lines);
}

// Where the first screen's text ends in `body`: at the first cut after
// `size` (firstScreenSize).
export function firstScreenEnd(plan, body, size = PieceSizes.firstScreen) {
  return cutAfter(plan, size, body.length);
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

// Appends the rest of `body` to `crepe` piece by piece. `units`
// (parse-units.js) gives the rest as units parsed away from the page, in
// order; `source` builds them into editor blocks and joins the blocks of a
// piece (faithful-markdown.js). `stillCurrent()` says whether the editor is
// still the page's, `progress(end)` is told how much of `body` is in.
// Resolves true once all of it is in, false when the editor was replaced
// first. `building(fn)` runs the appending (light views for the appended
// blocks).
export async function loadRest({ crepe, source, units, body, stillCurrent, progress, building = (fn) => fn() }) {
  try {
    return await appendUnits({ crepe, source, units, body, stillCurrent, progress, building });
  } finally {
    units.stop();
  }
}

async function appendUnits({ crepe, source, units, body, stillCurrent, progress, building }) {
  let size = PieceSizes.firstPiece;
  // Pieces grow or shrink so that appending one takes about pieceMs, but
  // are never less than a part (growth) of the text before them: the page
  // lays out the whole document again after every piece, so many small
  // pieces on a long document would cost more than the pieces themselves.
  let fitting = 0;
  let finished = now();
  while (!units.done) {
    const at = units.at;
    // A short rest goes with this piece rather than cost a layout of the
    // whole document on its own.
    const target = body.length - (at + size) < size / 2 ? body.length : at + size;
    // The units of the piece are built as the worker answers them, in slices
    // of sliceMs at most, so that the page stays free meanwhile.
    const built = [];
    let end = at;
    let slice = -Infinity;
    while (end < target && !units.done) {
      if (now() - slice >= PieceSizes.sliceMs) {
        await nextTask();
        await userPause(stillCurrent);
        if (!stillCurrent()) return false;
        slice = now();
      }
      const unit = units.next();
      const waiting = now();
      const tree = await unit.tree;
      measurePhase('wait-for-parse', waiting);
      if (!stillCurrent()) return false;
      const started = now();
      built.push(source.buildUnit(unit, tree));
      measurePhase('build-unit', started);
      end = unit.end;
    }
    measurePhase('between-pieces', finished);
    const started = now();
    const piece = source.joinUnits(built);
    let added = { inserted: piece.nodes, joined: null };
    if (piece.nodes.length > 0) {
      added = crepe.editor.action((ctx) => building(() => append(ctx, piece, source)));
      measurePhase('append-piece', started);
    }
    const committing = now();
    piece.commit(body.slice(0, end), added.inserted, added.joined);
    progress(end);
    measurePhase('commit-piece', committing);
    finished = now();
    fitting = Math.round(((end - at) * PieceSizes.pieceMs) / Math.max(1, finished - started));
    size = sizeAfter(end, fitting);
  }
  return true;
}

// The size of the piece after `end`: about what builds in pieceMs (`fitting`,
// from the last piece built), but not less than `growth` times the text in.
function sizeAfter(end, fitting) {
  const growing = Math.round(end * PieceSizes.growth);
  return Math.max(PieceSizes.smallest, Math.min(PieceSizes.largest, Math.max(fitting, growing)));
}

// Adds the nodes of `piece` at the end of the document, with their heading
// ids. Returns them as added (`inserted`) and, when the first of them are
// items of the list the document ends with, which went on that list,
// `joined`: { into, node }, the list before and after. The empty paragraph
// the editor keeps at the end for the cursor goes when it is not the
// user's: the appended blocks follow on from the loaded ones.
function append(ctx, piece, source) {
  const view = ctx.get(editorViewCtx);
  const { state } = view;
  const { doc } = state;
  const end = doc.content.size;
  const last = doc.lastChild;
  const spare = last && last.type.name === 'paragraph' && last.content.size === 0 && !source.isLoaded(last);
  const from = spare ? end - last.nodeSize : end;
  const blocks = withHeadingIds(ctx, doc, piece.nodes);
  const index = doc.childCount - (spare ? 2 : 1);
  const list = index >= 0 ? doc.child(index) : null;
  const joining = piece.continues !== null && continuesList(list, blocks[0]);
  const tr = state.tr.replaceWith(from, end, Fragment.fromArray(joining ? blocks.slice(1) : blocks));
  if (joining) {
    // The items go in after the list's last one; the list keeps its view
    // unless it becomes loose.
    tr.insert(from - 1, itemsAfter(list, blocks[0]));
    const attrs = joinedAttrs(list, blocks[0], piece.continues.loose);
    if (attrs !== list.attrs) tr.setNodeMarkup(from - list.nodeSize, undefined, attrs);
  }
  view.dispatch(tr.setMeta(loadingKey, true).setMeta('addToHistory', false));
  if (!joining) return { inserted: blocks, joined: null };
  return { inserted: [piece.nodes[0], ...blocks.slice(1)], joined: { into: list, node: view.state.doc.child(index) } };
}
