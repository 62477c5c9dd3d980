// The long-session benchmark in the app's real window (WebKitGTK), as the
// test script of tests/smoke/conversation_window: draws the page, stores the
// 300-turn chat, opens it from the sidebar and scrolls it from top to bottom,
// telling the benchmark (bench/long_session_window_bench.py) each step, with
// pauses in which it reads the web process's memory.

import { invoke } from "../src/engine/ipc";
import { installBrowserGuards } from "../src/screens/chrome/guards";
import "./long_session_page";

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));
const quantile = (values: number[], q: number) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(q * values.length))] ?? 0;

async function main(): Promise<void> {
  const bench = window.vexloLongSession!;
  installBrowserGuards(false);
  bench.mount();
  while (!document.querySelector('[data-boot="ok"]')) await sleep(20);
  await bench.prepare();
  await invoke("e2e_prepared", {});
  await sleep(4_000);
  const opened = await bench.open();
  const scrolled = await bench.scroll(300);
  await invoke("e2e_measured", {
    ...opened,
    frames: scrolled.work.length,
    workP95: quantile(scrolled.work, 0.95),
    intervalP95: quantile(scrolled.intervals, 0.95),
  });
  await sleep(4_000);
  await invoke("e2e_done", {});
}

main().catch((error: unknown) => void invoke("e2e_failed", { message: String(error) }).catch(() => undefined));
