// Loaded into the real page by the long-session benchmark (Chromium through
// the bridge, or the app's own window): draws the page's root from these
// sources, stores the 300-turn chat through the real store commands, and
// measures opening it from the sidebar and scrolling it from top to bottom.

import { currentBucket } from "../src/engine/persistence/buckets";
import { saveDocument } from "../src/engine/persistence/saving";
import { listSessions } from "../src/engine/persistence/sessions";
import { appStore } from "../src/engine/store";
import { AppRoot } from "../src/screens/AppRoot";
import { replacePageRoot } from "../tests/e2e/pageRoot";
import { LONG_SESSION_ID, LONG_TURNS, longSession } from "./long_session_fixture";

const nextFrame = () => new Promise<number>((resolve) => requestAnimationFrame(resolve));
const painted = async () => {
  await nextFrame();
  await nextFrame();
};
const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

/**
 * Watches the main thread while `work` runs (and `settleMs` after): the
 * longest task, from the browser's long-task entries where it has them, else
 * from the longest gap between ticks of a 1 ms timer (WebKit).
 */
async function longestTask<T>(work: () => Promise<T>, settleMs: number): Promise<{ result: T; longestMs: number; source: string }> {
  const entries: number[] = [];
  const supported = typeof PerformanceObserver !== "undefined" && PerformanceObserver.supportedEntryTypes?.includes("longtask");
  const observer = supported ? new PerformanceObserver((list) => list.getEntries().forEach((entry) => entries.push(entry.duration))) : null;
  observer?.observe({ type: "longtask" });
  let gap = 0;
  let last = performance.now();
  let ticking = !supported;
  const tick = () => {
    const now = performance.now();
    gap = Math.max(gap, now - last);
    last = now;
    if (ticking) setTimeout(tick, 1);
  };
  if (ticking) setTimeout(tick, 1);
  const result = await work();
  await sleep(settleMs);
  ticking = false;
  observer?.disconnect();
  // The long-task API reports tasks over 50 ms only.
  return supported ? { result, longestMs: Math.max(0, ...entries), source: "long tasks (reported over 50 ms)" } : { result, longestMs: gap, source: "timer gaps" };
}

function lastTurnShown(scroller: HTMLElement | null): boolean {
  const turn = document.querySelector<HTMLElement>(`[data-turn="lt${LONG_TURNS - 1}"]`);
  if (!scroller || !turn || turn.querySelector("[data-markdown-loading]")) return false;
  const view = scroller.getBoundingClientRect();
  const box = turn.getBoundingClientRect();
  return box.height > 0 && box.top < view.bottom && box.bottom > view.top;
}

const bench = {
  mount(): void {
    replacePageRoot(<AppRoot />);
  },

  /** Signs the page in (in the store only), in chat mode, and stores the chat; resolves once its row is in the sidebar. */
  async prepare(): Promise<void> {
    appStore.setState({ authed: true, user: { id: "bench", email: "bench@example.com" }, mode: "chat" });
    await painted();
    await saveDocument(currentBucket(appStore.getState()), longSession());
    await listSessions();
    while (!document.querySelector(`[data-session-row="${LONG_SESSION_ID}"] button`)) await nextFrame();
    await painted();
  },

  /** Clicks the chat's row: ms until its last turn is drawn in view, and the longest task until 1.5 s after. */
  async open(): Promise<{ lastTurnMs: number; longestTaskMs: number; source: string; drawnTurns: number }> {
    const row = document.querySelector<HTMLElement>(`[data-session-row="${LONG_SESSION_ID}"] button`)!;
    const { result, longestMs, source } = await longestTask(async () => {
      const start = performance.now();
      row.click();
      while (!lastTurnShown(document.querySelector<HTMLElement>("[data-conversation]"))) await nextFrame();
      // The frame that draws it.
      await nextFrame();
      return performance.now() - start;
    }, 1_500);
    return { lastTurnMs: result, longestTaskMs: longestMs, source, drawnTurns: document.querySelectorAll("[data-turn]").length };
  },

  /**
   * Scrolls from the top to the bottom, `step` pixels a frame: each frame's
   * main-thread time (from the frame's start, through the scroll event, the
   * redraw, layout and paint, to the first task after it) and the intervals
   * between frames.
   */
  async scroll(step: number): Promise<{ work: number[]; intervals: number[] }> {
    const scroller = document.querySelector<HTMLElement>("[data-conversation]")!;
    scroller.scrollTop = 0;
    await sleep(300);
    await painted();
    const work: number[] = [];
    const intervals: number[] = [];
    await new Promise<void>((done) => {
      let previous = 0;
      let still = 0;
      const frame = (time: number) => {
        if (previous !== 0) intervals.push(time - previous);
        previous = time;
        const channel = new MessageChannel();
        channel.port1.onmessage = () => work.push(performance.now() - time);
        channel.port2.postMessage(null);
        const before = scroller.scrollTop;
        scroller.scrollTop += step;
        // At the bottom once a few frames no longer move it.
        still = scroller.scrollTop === before ? still + 1 : 0;
        if (still < 5) requestAnimationFrame(frame);
        else setTimeout(done, 50);
      };
      requestAnimationFrame(frame);
    });
    return { work, intervals };
  },
};

declare global {
  interface Window {
    vexloLongSession?: typeof bench;
  }
}

window.vexloLongSession = bench;
