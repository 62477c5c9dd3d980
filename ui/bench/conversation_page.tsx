// Loaded into the real page by the conversation benchmark: draws the page's
// root from these sources with React's profiling build, shows the generated
// session, and measures scrolling, a streamed reply and opening the rewrite.

import { Profiler } from "react";
import { createRoot } from "react-dom/profiling";

import { endRun, startRun } from "../src/engine/run/runControl";
import { appStore } from "../src/engine/store";
import { applyLiveEvent, finishTurn, startTurn } from "../src/engine/run/turnRecords";
import { AppRoot } from "../src/screens/AppRoot";
import { replacePageRoot } from "../tests/e2e/pageRoot";
import { benchSession, REWRITE_PATH, streamPieces } from "./conversation_fixture";

/** Render and commit times of each update while recording, in ms. */
let commits: number[] | null = null;

const nextFrame = () => new Promise<number>((resolve) => requestAnimationFrame(resolve));
/** Resolves after the frame that follows the current work has been drawn. */
const painted = async () => {
  await nextFrame();
  await nextFrame();
};

/** Frame intervals (ms) while `work` runs. */
async function frameIntervals(work: () => Promise<void>): Promise<number[]> {
  const intervals: number[] = [];
  let running = true;
  let last = await nextFrame();
  const loop = (time: number) => {
    intervals.push(time - last);
    last = time;
    if (running) requestAnimationFrame(loop);
  };
  requestAnimationFrame(loop);
  await work();
  running = false;
  return intervals;
}

/** Long tasks (over 50 ms) seen while `work` runs. */
async function longTasks(work: () => Promise<void>): Promise<number[]> {
  const seen: number[] = [];
  const observer = new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) seen.push(entry.duration);
  });
  observer.observe({ type: "longtask" });
  await work();
  await painted();
  observer.disconnect();
  return seen;
}

const bench = {
  mount(): void {
    replacePageRoot(
      <Profiler id="page" onRender={(_id, _phase, _actual, _base, startTime) => commits?.push(performance.now() - startTime)}>
        <AppRoot />
      </Profiler>,
      createRoot,
    );
  },

  /** Milliseconds from putting the session in the store (of a page signed in, in code mode) to its first drawn frame. */
  async show(): Promise<number> {
    const session = benchSession();
    appStore.setState({
      authed: true,
      user: { id: "bench", email: "bench@example.com" },
      mode: "code",
      project: { key: "p0000000000000000", name: "bench", path: "/bench", branch: "main", hasInstructions: true },
      instructions: "# Bench\n",
    });
    await painted();
    const start = performance.now();
    appStore.setState({ session });
    while (!document.querySelector("[data-turn]")) await nextFrame();
    await painted();
    return performance.now() - start;
  },

  /** Frame intervals while scrolling from top to bottom, `step` pixels a frame. */
  async scroll(step: number): Promise<number[]> {
    const scroller = document.querySelector<HTMLElement>("[data-conversation]")!;
    scroller.scrollTop = 0;
    await painted();
    return frameIntervals(async () => {
      while (scroller.scrollTop + scroller.clientHeight < scroller.scrollHeight - 1) {
        scroller.scrollTop += step;
        await nextFrame();
      }
    });
  },

  /** A reply of `count` pieces, one every `everyMs`: frame intervals, commit times, long tasks. */
  async stream(count: number, everyMs: number): Promise<{ frames: number[]; commits: number[]; longTasks: number[] }> {
    if (!startRun()) throw new Error("a run exists");
    const sessionId = appStore.getState().session.id;
    const turnId = startTurn(sessionId, "Write it all up.");
    await painted();
    const pieces = streamPieces(count);
    commits = [];
    let frames: number[] = [];
    const tasks = await longTasks(async () => {
      frames = await frameIntervals(async () => {
        for (const text of pieces) {
          applyLiveEvent(sessionId, turnId, { type: "delta", text });
          await new Promise((resolve) => setTimeout(resolve, everyMs));
        }
        await painted();
      });
    });
    const recorded = commits;
    commits = null;
    finishTurn(sessionId, turnId, "done");
    await endRun();
    await painted();
    return { frames, commits: recorded, longTasks: tasks };
  },

  /** Milliseconds from the click on the rewrite's tool view to its drawn diff. */
  async expandRewrite(): Promise<number> {
    const find = () => [...document.querySelectorAll<HTMLElement>('[data-tool="write_file"]')].find((el) => el.textContent?.includes(REWRITE_PATH));
    // Only the turns near the view are drawn: scroll down until the rewrite's is.
    const scroller = document.querySelector<HTMLElement>("[data-conversation]")!;
    scroller.scrollTop = 0;
    await painted();
    let view = find();
    while (!view && scroller.scrollTop + scroller.clientHeight < scroller.scrollHeight - 1) {
      scroller.scrollTop += 600;
      await painted();
      view = find();
    }
    if (!view) throw new Error("the rewrite is not on screen");
    view.scrollIntoView({ block: "start" });
    await painted();
    const start = performance.now();
    view.querySelector("button")!.click();
    while (!view.querySelector(".diff-line")) await nextFrame();
    await painted();
    return performance.now() - start;
  },
};

declare global {
  interface Window {
    vexloBench?: typeof bench;
  }
}

window.vexloBench = bench;
