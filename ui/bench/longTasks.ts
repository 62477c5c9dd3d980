// Shared by the page benchmarks' modules: waiting for frames, and the
// longest task while some work is done and until the page is quiet.

export const nextFrame = () => new Promise<number>((resolve) => requestAnimationFrame(resolve));
export const painted = async () => {
  await nextFrame();
  await nextFrame();
};

/** Calls `work` and then waits until no long task has been reported for `quietMs` (at most `capMs` in all): the longest task meanwhile. */
export async function watchTasks<T>(work: () => Promise<T>, quietMs: number, capMs: number): Promise<{ result: T; longestTask: number }> {
  const tasks: number[] = [];
  let lastTaskEnd = performance.now();
  const observer = new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) {
      tasks.push(entry.duration);
      lastTaskEnd = Math.max(lastTaskEnd, entry.startTime + entry.duration);
    }
  });
  observer.observe({ type: "longtask" });
  const start = performance.now();
  const result = await work();
  lastTaskEnd = Math.max(lastTaskEnd, performance.now());
  while (performance.now() - lastTaskEnd < quietMs && performance.now() - start < capMs) await new Promise((resolve) => setTimeout(resolve, 100));
  observer.disconnect();
  return { result, longestTask: Math.max(0, ...tasks) };
}

