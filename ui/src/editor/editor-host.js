// The one Crepe editor inside the page's editor element, and the Markdown
// text it holds.
//
// What the editor writes back is the loaded text itself wherever the user
// changed nothing: a byte-order mark and front matter are split off before
// the editor sees the text and put back in front, and blocks that are still the loaded ones are taken
// from their source (faithful-markdown.js).
//
// Images (local ones shown, pasted ones kept beside the document) are set up
// by editor-images.js.

import { makeCrepe } from './crepe-editor.js';

import { configureImages, showImagesAgain, withImageOptions } from './editor-images.js';
import { keepSource } from '../markdown/faithful-markdown.js';
import { frontMatterContent, splitFrontMatter } from './front-matter.js';
import { splitByteOrderMark } from '../markdown/byte-order-mark.js';
import { reportChangesOf } from '../large-docs/change-report.js';
import { syncBlocksOf } from './block-sync.js';
import { countWordsOf } from '../status/word-count.js';
import { showCounts, StatusBar } from '../status/status-bar.js';
import { followOutlineOf } from '../outline/follow-outline.js';
import { findIn } from '../find/find-highlights.js';
import { completeFirstStateOf } from './first-state.js';
import { lightenTypingOf } from '../large-docs/typing-costs.js';
import { showToast } from '../app/toast.js';
import { definitionsFor, planPieces } from '../large-docs/load-plan.js';
import { firstScreenEnd, firstScreenSize, loadRest, readInPieces, watchUserInput } from '../large-docs/progressive-load.js';
import { lazyNodeViewsOf } from '../large-docs/lazy-node-views.js';
import { ParseUnits, parseUnits } from '../large-docs/parse-units.js';
import { startParser } from '../markdown/off-page-parse.js';
import { drawingLater, holdKatex } from './katex-on-demand.js';
import {
  DOCUMENT_LOADED,
  FIRST_SCREEN,
  afterPaint,
  markLoad,
  measureChangeReport,
  measurePhase,
  now,
  startLoadMarks,
} from '../large-docs/load-marks.js';

// Built with VITE_PENRILL_EDITOR=stock, the page hands the whole text to the
// editor at once and takes changes from Crepe's own listener, which
// serialises the whole document on every report: the baseline that
// benchmarks compare with.
let stockEditor = (import.meta.env || {}).VITE_PENRILL_EDITOR === 'stock';

// Lets tests compare the two paths in one page; takes effect at the next load.
export function setStockEditor(stock) {
  stockEditor = stock;
}

export const EditorHost = {
  hostElement: null,
  // Called with true when the document's text differs from the text last
  // loaded or saved, and with false when it is that text again.
  onDirty: () => {},
  editor: null,
  // The last text the editor was known to hold.
  lastMarkdown: '',
  // The text of the last load or save: the document is clean exactly when
  // its text is this one.
  savedMarkdown: '',
  // The loaded byte-order mark and front matter, written back in front of
  // the editor's text.
  byteOrderMark: '',
  frontMatter: '',
  // Answers the editor's Markdown with unchanged blocks from their source.
  source: null,
  // The text not yet in the editor while a long document is read in pieces,
  // and the blank space the text puts before it.
  rest: '',
  restGap: '',
};

// The worker that parses long documents is loaded while the page waits for
// its first document (a page without Worker parses on its own thread).
startParser();

// Crepe needs a real browser; tests replace it through setEditorFactory.
const newCrepe = makeCrepe;
let makeEditor = newCrepe;

export function setEditorFactory(factory) {
  makeEditor = factory;
}

// Loads queue behind each other so that two editors never live at once.
let loadQueue = Promise.resolve();
let pendingLoads = 0;
// Counts loads, so that a caller can tell whether the document was replaced
// while it waited.
let loadCount = 0;

// Makes the first editor, showing `text` (the start-up document's, or none).
export async function initEditor(hostElement, onDirty, text = '') {
  EditorHost.hostElement = hostElement;
  EditorHost.onDirty = onDirty;
  await loadMarkdown(text);
}

// Replaces the editor by a fresh one showing `text`, so undo history,
// selection and scrolling start afresh. Resolves when the new editor is ready.
export function loadMarkdown(text) {
  pendingLoads += 1;
  loadCount += 1;
  const load = loadQueue.then(() => replaceEditor(text)).finally(() => {
    pendingLoads -= 1;
  });
  loadQueue = load.catch(() => {});
  return load;
}

// Resolves once the latest load's whole text is in the editor (or its reading
// ended early: the load was replaced, or it failed).
let wholeLoad = Promise.resolve();
export async function wholeDocumentLoaded() {
  await loadsSettled();
  await wholeLoad;
}

export function loadGeneration() {
  return loadCount;
}

// Whether a load is queued or running.
export function isLoading() {
  return pendingLoads > 0;
}

// Resolves once no load is queued or running any more.
export async function loadsSettled() {
  while (pendingLoads > 0) await loadQueue;
}

// Has the editor's images look for their files again, from the folder of the
// document's current path (after a Save As into another folder).
export function resolveImagesAgain() {
  if (EditorHost.editor) showImagesAgain(EditorHost.editor);
}

// Whether an editor exists to take the document's text from.
export function hasEditor() {
  return EditorHost.editor !== null;
}

async function replaceEditor(text) {
  const previous = {
    text: currentMarkdown(),
    lastMarkdown: EditorHost.lastMarkdown,
    savedMarkdown: EditorHost.savedMarkdown,
    hadEditor: EditorHost.editor !== null,
  };
  const old = EditorHost.editor;
  if (old) {
    EditorHost.editor = null;
    EditorHost.source = null;
    await old.destroy();
  }
  try {
    await createEditor(text);
  } catch (error) {
    // The old editor is gone: bring its text back rather than leave an empty
    // editor that a later Save would write over the document's file.
    if (previous.hadEditor) {
      await createEditor(previous.text).catch(() => {});
      EditorHost.lastMarkdown = previous.lastMarkdown;
      EditorHost.savedMarkdown = previous.savedMarkdown;
    }
    throw error;
  }
}

// A text given in two parts ({ head, rest }, as a long start-up document
// comes): `head` is the text's start, `rest()` resolves to what follows it.
// The editor is made with the first screen of `head` where that shows it as
// the whole text would, and the rest is asked for once that screen is
// painted: until it is in, the load is not over, so that saves, exports and
// replacements wait for the whole text.
async function createEditor(text) {
  startLoadMarks();
  const generation = loadCount;
  EditorHost.hostElement.replaceChildren();
  const screen = firstScreenSize(EditorHost.hostElement);
  let start = typeof text === 'string' ? startOf(text, screen) : startOfHead(text.head, screen);
  if (start === null) start = startOf(text.head + (await text.rest()), screen);
  const { mark, frontMatter, plan, headEnd } = start;
  EditorHost.byteOrderMark = mark;
  EditorHost.frontMatter = frontMatter;
  setRest('', 0);
  if (start.text !== null) {
    EditorHost.lastMarkdown = start.text;
    EditorHost.savedMarkdown = start.text;
  }
  // The rest is parsed in units, from now on or once the editor exists.
  const rest = plan !== null && headEnd < start.body.length;
  let units = rest && start.text !== null && ParseUnits.early ? parseUnits({ plan, body: start.body, from: headEnd }) : null;
  // A long document's first screen is painted before KaTeX is loaded for
  // its formulas, which show their source until then.
  const releaseFormulas = plan ? holdKatex() : () => null;
  let lightViews = null;
  const firstScreenShown = () => {
    const shownAt = now();
    lightViews?.shown();
    releaseFormulas()?.then(
      () => measurePhase('first-formulas', shownAt),
      () => {},
    );
  };
  const editor = makeEditor(
    withImageOptions({
      root: EditorHost.hostElement,
      defaultValue: start.body.slice(0, headEnd),
      ...(plan ? { formulasAfterPaint: true } : {}),
    }),
  );
  configureImages(editor);
  // The plan is the whole text's once that is in; its definitions are the
  // same (a text in two parts has none).
  let wholePlan = plan;
  const source = editor.editor
    ? keepSource(editor, {
        // A long document's huge tables are previews until entered.
        ...(plan ? { definitionsFor: (piece) => definitionsFor(wholePlan, piece), lightTables: true } : {}),
        // The stock path parses with remark alone, as the editor does.
        quick: !stockEditor,
      })
    : null;
  if (stockEditor || !source) {
    // Crepe's listener reports after its pause; the report's own work starts
    // when the listener does, which it tells its `updated` subscribers first.
    let reportStart = 0;
    editor.on((listener) => {
      listener.updated(() => {
        reportStart = now();
      });
      listener.markdownUpdated(() => reportChange(editor, reportStart));
    });
  } else {
    reportChangesOf(editor, (start) => reportChange(editor, start));
    syncBlocksOf(editor);
    completeFirstStateOf(editor);
    lightenTypingOf(editor);
    countWordsOf(editor, showCounts, () => StatusBar.shown);
    followOutlineOf(editor);
    // A replace all draws the blocks it changes as appended ones are drawn.
    findIn(editor, { building: (fn) => drawingLater(EditorHost.hostElement, () => (lightViews ? lightViews.building(fn) : fn())) });
    if (plan) {
      // The first screen's list items and tables are painted light, and
      // get their components right after.
      lightViews = lazyNodeViewsOf(editor, { root: EditorHost.hostElement });
      watchUserInput(EditorHost.hostElement);
    }
  }
  try {
    await editor.create();
  } catch (error) {
    units?.stop();
    releaseFormulas();
    throw error;
  }
  if (frontMatter !== '') showFrontMatter(frontMatter);
  const current = () => EditorHost.editor === editor && loadCount === generation;
  let body = start.body;
  let changedMeanwhile = false;
  if (start.text === null) {
    // The first screen is shown before the rest is asked for, so that moving
    // the rest into the page does not hold it up.
    Reading.editor = editor;
    Reading.changed = false;
    let wholeText;
    try {
      await new Promise(afterPaint);
      markLoad(FIRST_SCREEN, () => loadCount === generation);
      firstScreenShown();
      const asked = now();
      wholeText = text.head + (await text.rest());
      measurePhase('read-rest', asked);
    } catch (error) {
      await editor.destroy().catch(() => {});
      throw error;
    } finally {
      changedMeanwhile = Reading.changed;
      Reading.editor = null;
      Reading.changed = false;
    }
    // The whole text's plan cuts where the start's did: a cut depends on the
    // text before it alone. Were it otherwise, or did the text hold link
    // definitions (which the first screen's links need), the editor is made
    // anew for the whole text, with what was typed meanwhile in place of the
    // start it was typed in (the backend parts no such text; a start read
    // again may).
    const whole = startOf(wholeText, screen);
    if (whole.mark !== mark || whole.frontMatter !== frontMatter || whole.headEnd !== headEnd || whole.plan.definitions.size > 0) {
      const typed = changedMeanwhile ? (source ? source.markdown() : editor.getMarkdown()) : null;
      await editor.destroy();
      if (typed === null) return createEditor(wholeText);
      return remadeWithTyping(wholeText, mark + frontMatter, headEnd, typed);
    }
    body = whole.body;
    wholePlan = whole.plan;
    EditorHost.lastMarkdown = whole.text;
    EditorHost.savedMarkdown = whole.text;
    units = parseUnits({ plan: wholePlan, body, from: headEnd, syntax: source.syntax() });
  } else if (units) units.confirm(source.syntax());
  else if (rest) units = parseUnits({ plan, body, from: headEnd, syntax: source.syntax() });
  EditorHost.editor = editor;
  EditorHost.source = source;
  setRest(body, headEnd);
  // What the user changed while the rest was read is reported now.
  if (changedMeanwhile) reportChange(editor, now());
  let wholeIn;
  wholeLoad = new Promise((resolve) => {
    wholeIn = resolve;
  });
  const readRest = () => {
    if (!units) {
      markLoad(DOCUMENT_LOADED, current);
      wholeIn();
      return;
    }
    loadRest({
      crepe: editor,
      source,
      units,
      body,
      stillCurrent: current,
      // Appended blocks get light list and table views, and their formulas
      // are drawn once they come near.
      building: (fn) => drawingLater(EditorHost.hostElement, () => (lightViews ? lightViews.building(fn) : fn())),
      progress: (end) => {
        setRest(body, end);
      },
    })
      .then(
        (done) => {
          if (done) markLoad(DOCUMENT_LOADED, current);
        },
        (error) => failedRest(editor, error),
      )
      .finally(wholeIn);
  };
  if (start.text === null) {
    readRest();
    return;
  }
  afterPaint(() => {
    markLoad(FIRST_SCREEN, current);
    firstScreenShown();
    readRest();
  });
}

// Makes the editor for `wholeText` with `typed` (the edited body of the
// first screen, which began after `prefix` and held `shownLength`
// characters) in place of that screen's text. The document is compared with
// the text read, so it is dirty.
async function remadeWithTyping(wholeText, prefix, shownLength, typed) {
  const body = wholeText.slice(prefix.length);
  setRest(body, shownLength);
  await createEditor(prefix + withRest(typed, EditorHost.rest, EditorHost.restGap));
  EditorHost.savedMarkdown = wholeText;
  if (EditorHost.editor) reportChange(EditorHost.editor, now());
}

// The editor made with the start of a text in two parts while the rest is
// read, and whether the user changed it meanwhile.
export const Reading = { editor: null, changed: false };

// Whether the text of the document shown is still partly being read: a
// close then waits for it, so that changes made meanwhile are asked about.
export function readingRest() {
  return Reading.editor !== null;
}

// How a load of `text` starts: its byte-order mark, front matter and body,
// the plan of a long body and where its first screen ends (the whole body for
// a short one).
function startOf(text, screen) {
  const { mark, text: unmarked } = splitByteOrderMark(text);
  const { frontMatter, body } = splitFrontMatter(unmarked);
  // A long document is read in pieces (the stand-in editors of tests take
  // their text whole).
  const plan = !stockEditor && makeEditor === newCrepe && readInPieces(body) ? planPieces(body) : null;
  const headEnd = plan ? firstScreenEnd(plan, body, screen) : body.length;
  return { text, mark, frontMatter, body, plan, headEnd };
}

// The same for the start of a longer text, with `text` null (not known
// yet), or null when that start cannot show the first screen as the whole
// text would: its front matter may go on past it, or no cut falls in it.
function startOfHead(head, screen) {
  const start = startOf(head, screen);
  const frontMatterMayFollow = start.frontMatter === '' && /^\uFEFF*(?:---|\+\+\+)/.test(head);
  if (start.plan === null || frontMatterMayFollow || start.headEnd >= start.body.length) return null;
  return { ...start, text: null };
}

// The rest of a long document could not be put into the editor: the editor
// keeps what it shows, every save still writes the text not shown as it is,
// and the user is told.
function failedRest(editor, error) {
  console.error('penrill: reading the rest of the document failed', error);
  if (editor === EditorHost.editor) showToast('Only the start of this document could be shown; saving keeps the rest as it is.');
}

// A quiet, collapsed view of the front matter above the document.
function showFrontMatter(frontMatter) {
  const document = EditorHost.hostElement.ownerDocument;
  const details = document.createElement('details');
  details.className = 'front-matter';
  const summary = document.createElement('summary');
  summary.textContent = 'Front matter';
  const content = document.createElement('pre');
  content.spellcheck = false;
  content.textContent = frontMatterContent(frontMatter);
  details.append(summary, content);
  EditorHost.hostElement.prepend(details);
}

// Crepe reports after a pause in editing. The document is dirty exactly when
// its text differs from the last loaded or saved text, so undoing back to it
// makes the document clean again.
function reportChange(editor, start) {
  if (editor !== EditorHost.editor) {
    if (editor === Reading.editor) Reading.changed = true;
    return;
  }
  const markdown = currentMarkdown();
  EditorHost.lastMarkdown = markdown;
  EditorHost.onDirty(markdown !== EditorHost.savedMarkdown);
  measureChangeReport(start);
}

// A save wrote `text`: it becomes the text the document is compared with.
// When the editor already holds more than was written (typing went on while
// the file was written), the document is dirty again.
export function markSaved(text) {
  EditorHost.savedMarkdown = text;
  if (!EditorHost.editor) return;
  EditorHost.lastMarkdown = currentMarkdown();
  if (EditorHost.lastMarkdown !== text) EditorHost.onDirty(true);
}

// Whether the document's text is other than the one last loaded or saved,
// looked at now: what the user typed and the editor has not reported yet
// (it reports after a pause) counts as well.
export function holdsUnsavedText() {
  if (Reading.changed) return true;
  return hasEditor() && currentMarkdown() !== EditorHost.savedMarkdown;
}

// The document's Markdown: the byte-order mark and the front matter, then
// the editor's text with every block the user did not touch as it was
// loaded. While a load runs there is no live editor; the text being loaded
// stands in for it, and with no editor at all the answer is empty (callers
// check hasEditor first).
export function currentMarkdown() {
  const editor = EditorHost.editor;
  if (editor) {
    const body = EditorHost.source ? EditorHost.source.markdown() : editor.getMarkdown();
    return EditorHost.byteOrderMark + EditorHost.frontMatter + withRest(body, EditorHost.rest, EditorHost.restGap);
  }
  return pendingLoads > 0 ? EditorHost.lastMarkdown : '';
}

// While a long document is read, the text not yet in the editor follows the
// editor's own, parted from it by a blank line so that no edited block runs
// into it.
// The text from `end` on is not in the editor yet.
function setRest(text, end) {
  EditorHost.rest = text.slice(end);
  let gap = end;
  while (gap > 0 && /\s/.test(text[gap - 1])) gap -= 1;
  EditorHost.restGap = text.slice(gap, end);
}

// The editor's text followed by the text still to come, parted by the blank
// space that parts them in the file: a cut inside a tight list is one line
// end, not a blank line that would make the list loose.
function withRest(body, rest, gap) {
  if (rest === '' || body === '') return body + rest;
  const lineEnd = /\r\n/.test(rest) ? '\r\n' : '\n';
  return `${body.replace(/\s+$/, '')}${gap.includes('\n') ? gap : lineEnd + lineEnd}${rest}`;
}
