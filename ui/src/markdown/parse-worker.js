// A worker that parses Markdown into Markdown trees, away from the page's
// thread. It keeps each tree until the page takes it, so that a tree is
// copied onto the page only when the page is about to build it (copying
// costs the page's thread, and the page may be busy showing its first
// screen meanwhile).
//
// Messages: { id, text, syntax } parses `text` (in the order asked) and runs
// the transforms that `syntax` lists (markdown-transforms.js);
// { take: id } answers { id, tree, tops, ms } or { id, error } once that
// parse is done; { drop: [ids] } forgets those parses, done or not.

import { parseMarkdown, topSpans, transformsIn } from './markdown-syntax.js';

// The transforms' module (markdown-transforms.js, with the editor's own
// plugins) is loaded when a parse first asks for transforms, so that the
// worker itself starts small while the page shows its first screen.
const Transforms = { module: null, loading: null };

function loadTransforms() {
  Transforms.loading ??= import('./markdown-transforms.js').then(
    (module) => {
      Transforms.module = module;
    },
    (error) => {
      Transforms.module = {
        transformerPending: () => null,
        transformerFor: () => {
          throw error;
        },
      };
    },
  );
  return Transforms.loading;
}

// ms: how long the parse took, for profiles of long loads. A tree that went
// through transforms comes with `tops`, the source ranges of its top-level
// nodes as parsed. The transforms' processor has to be made first
// (`prepare`).
export function answer({ id, text, syntax }) {
  try {
    const started = performance.now();
    let tree = parseMarkdown(text, syntax);
    const transforms = transformsIn(syntax);
    if (transforms.length === 0) return { id, tree, ms: performance.now() - started };
    const tops = topSpans(tree);
    if (!Transforms.module) throw new Error('the Markdown transforms are not loaded yet');
    tree = Transforms.module.transformerFor(transforms).runSync(tree, text);
    return { id, tree, tops, ms: performance.now() - started };
  } catch (error) {
    return { id, error: String(error?.message ?? error) };
  }
}

// Null when `job` can be answered now, or a promise that resolves when it can.
export function prepare(job) {
  const transforms = transformsIn(job.syntax);
  if (transforms.length === 0) return null;
  if (!Transforms.module) return loadTransforms().then(() => Transforms.module.transformerPending(transforms));
  return Transforms.module.transformerPending(transforms);
}

// The worker's state: parses not begun (in order), answers not taken yet,
// and ids taken before their parse was done. `post(reply)` sends a reply;
// `later(fn)` runs fn in a task of its own, so that takes and drops are
// read between parses: parses run for `sliceMs` at most in one task.
export function parseQueue(post, later, sliceMs = 20) {
  const jobs = [];
  const done = new Map();
  const taken = new Set();
  let running = false;
  // Waiting for the processor of the next job's transforms to be made.
  let preparing = false;

  const send = (reply) => {
    try {
      post(reply);
    } catch (error) {
      post({ id: reply.id, error: String(error?.message ?? error) });
    }
  };
  const work = () => {
    running = false;
    const started = performance.now();
    while (jobs.length > 0) {
      const pending = prepare(jobs[0]);
      if (pending) {
        preparing = true;
        pending.then(() => {
          preparing = false;
          schedule();
        });
        return;
      }
      const job = jobs.shift();
      const reply = answer(job);
      if (taken.delete(job.id)) send(reply);
      else done.set(job.id, reply);
      if (performance.now() - started >= sliceMs) break;
    }
    schedule();
  };
  const schedule = () => {
    if (running || preparing || jobs.length === 0) return;
    running = true;
    later(work);
  };

  return {
    receive(data) {
      if (data.take !== undefined) {
        const reply = done.get(data.take);
        if (reply) {
          done.delete(data.take);
          send(reply);
        } else if (jobs.some((job) => job.id === data.take)) {
          taken.add(data.take);
        } else {
          send({ id: data.take, error: 'no such parse' });
        }
      } else if (data.drop !== undefined) {
        const dropped = new Set(data.drop);
        for (const id of dropped) {
          done.delete(id);
          taken.delete(id);
        }
        for (let i = jobs.length - 1; i >= 0; i -= 1) if (dropped.has(jobs[i].id)) jobs.splice(i, 1);
      } else {
        jobs.push(data);
        schedule();
      }
    },
    // How many parses are waiting or kept (for tests).
    get size() {
      return jobs.length + done.size;
    },
  };
}

if (typeof WorkerGlobalScope !== 'undefined' && globalThis instanceof WorkerGlobalScope) {
  const queue = parseQueue((reply) => globalThis.postMessage(reply), (fn) => setTimeout(fn, 0));
  globalThis.onmessage = ({ data }) => queue.receive(data);
}
