// Performance marks of each document load and measures of each change
// report, for benchmarks to read from the page's performance timeline.

export const FIRST_SCREEN = 'penrill:first-screen';
export const DOCUMENT_LOADED = 'penrill:document-loaded';
export const CHANGE_REPORT = 'penrill:change-report';
const LOAD_PHASE = 'penrill:load-';

const timeline = () => globalThis.performance;

// A new load starts: the previous load's marks and reports no longer count.
export function startLoadMarks() {
  const perf = timeline();
  if (!perf) return;
  perf.clearMarks?.(FIRST_SCREEN);
  perf.clearMarks?.(DOCUMENT_LOADED);
  perf.clearMeasures?.(CHANGE_REPORT);
  const phases = new Set();
  for (const entry of perf.getEntriesByType?.('measure') ?? []) {
    if (entry.name.startsWith(LOAD_PHASE)) phases.add(entry.name);
  }
  for (const name of phases) perf.clearMeasures?.(name);
}

export function now() {
  return timeline()?.now() ?? Date.now();
}

// Calls `callback` once what the editor holds now has been painted: after the
// next frame's rendering (a task queued from the frame callback runs after
// its paint). Without frames (a hidden or test page) a plain task stands in.
export function afterPaint(callback) {
  const frame = globalThis.requestAnimationFrame;
  if (typeof frame === 'function') frame(() => setTimeout(callback, 0));
  else setTimeout(callback, 0);
}

// Marks `name` unless `stillCurrent` says the load was replaced meanwhile.
export function markLoad(name, stillCurrent = () => true) {
  if (stillCurrent()) timeline()?.mark(name);
}

// One phase of a load (`penrill:load-` + name), from `start` to now, so that
// a profile of a long load can tell where its time goes.
export function measurePhase(name, start) {
  measure(LOAD_PHASE + name, start);
}

// One change report: from the moment its change was applied to now.
export function measureChangeReport(start) {
  measure(CHANGE_REPORT, start);
}

function measure(name, start) {
  const perf = timeline();
  if (!perf?.measure) return;
  try {
    perf.measure(name, { start, end: perf.now() });
  } catch {
    // A timeline without measure options records nothing rather than fail.
  }
}
