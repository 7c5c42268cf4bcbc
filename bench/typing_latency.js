// Typing latency in the real program, shared by the benchmarks that type:
// key presses sent through WebDriver, each timed from its keydown in the
// page to the frame after the editor's DOM changed.
import { setTimeout as sleep } from 'node:timers/promises';

// Records typing latency: for each keydown, the time until the frame after
// the next change of the editor's DOM, measured from the keydown event and
// kept with the epoch time of that frame (to compare with the send time).
// Installed once per page; each call starts a new record.
export const RECORD_TYPING = `
  const editor = document.querySelector('#editor .ProseMirror');
  window.__typing = [];
  if (!window.__typingRecorder) {
    window.__typingRecorder = true;
    let waiting = [];
    document.addEventListener('keydown', (event) => {
      waiting.push(performance.now());
    }, true);
    new MutationObserver(() => {
      if (waiting.length === 0) return;
      const batch = waiting;
      waiting = [];
      requestAnimationFrame(() => setTimeout(() => {
        const frame = performance.now();
        for (const start of batch) window.__typing.push({ page: frame - start, frame: performance.timeOrigin + frame });
      }, 0));
    }).observe(editor, { childList: true, subtree: true, characterData: true });
  }
  // The caret goes to the end of the first list item's paragraph in a
  // document that is one list, else to the end of the first paragraph.
  const paragraph = (window.__typeInList && editor.querySelector('li p')) || editor.querySelector('p');
  const range = document.createRange();
  range.selectNodeContents(paragraph);
  range.collapse(false);
  getSelection().removeAllRanges();
  getSelection().addRange(range);
  return performance.timeOrigin + performance.now();`;

// Types `count` keys of `text` in turn like a person: bursts of six keys
// about 90 ms apart, a pause after each burst in which the change report
// runs. The caret goes to the end of the first paragraph (of the first list
// item's with `inList`). Returns the latencies from the keydown (`page`) and
// from the send (`sent`), the change reports' durations, and the keys that
// made no frame.
export async function typeTimed(session, { count, text = 'abcdefghij', inList = false }) {
  const editor = await session.find('#editor .ProseMirror');
  await editor.click();
  const since = await session.execute(`window.__typeInList = ${inList};${RECORD_TYPING}`);
  const sent = [];
  for (let key = 0; key < count; key += 1) {
    sent.push(Date.now());
    await session.keys([], text[key % text.length]);
    await sleep(key % 6 === 5 ? 900 : 90);
  }
  await sleep(1500);
  const result = await session.execute(`
    return {
      typing: window.__typing,
      reports: performance.getEntriesByName('penrill:change-report')
        .filter((entry) => performance.timeOrigin + entry.startTime >= arguments[0])
        .map((entry) => entry.duration),
    };`, since);
  // Keys and frames pair up in order; a key without a frame is not counted.
  const fromSend = result.typing.map((entry, i) => (i < sent.length ? entry.frame - sent[i] : null)).filter((v) => v !== null);
  return {
    page: result.typing.map((entry) => entry.page),
    sent: fromSend,
    reports: result.reports,
    missing: count - result.typing.length,
  };
}

export function percentile(values, p) {
  if (values.length === 0) return null;
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}
