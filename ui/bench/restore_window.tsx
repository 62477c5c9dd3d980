// The restore benchmark in the app's real window (WebKitGTK), as the test
// script of tests/smoke/conversation_window: draws the page, signs in to the
// fake service, opens the data tab and restores the backup the scripted file
// dialog answers with, the automatic update check coming as it begins, then
// tells the benchmark (bench/restore_window_bench.py) the time from the click
// on "Restore" to the success toast and, inside it, each command from the
// page's message to the native side to its reply's arrival.

import { Ipc, invoke } from "../src/engine/ipc";
import { signIn } from "../src/engine/signIn";
import { automaticUpdateCheck } from "../src/engine/updateClient";
import { appStore } from "../src/engine/store";
import { openDialog } from "../src/engine/toasts";
import { AppRoot } from "../src/screens/AppRoot";
import { installBrowserGuards } from "../src/screens/chrome/guards";
import { replacePageRoot } from "../tests/e2e/pageRoot";
import { restoreFigures } from "./spans.mjs";

type Call = { id: number; cmd: string; start: number; end: number | null; chars: number };

const nextFrame = () => new Promise<number>((resolve) => requestAnimationFrame(resolve));
const until = async (done: () => boolean) => {
  while (!done()) await nextFrame();
};
const statsShown = (text: string) => document.querySelector("[data-stats]")?.textContent === text;

/** Stamps every call the page sends at its message to the native side and at its reply's arrival. */
function stampCalls(): Call[] {
  const calls: Call[] = [];
  const open = new Map<number, Call>();
  const handler = (window as { webkit?: { messageHandlers?: { vexlo?: { postMessage(text: string): void } } } }).webkit?.messageHandlers?.vexlo;
  if (!handler) throw new Error("no message handler: not in the app's window");
  const post = handler.postMessage.bind(handler);
  handler.postMessage = (text: string) => {
    const match = /^\{"id":(\d+),"cmd":"([a-z_0-9]+)"/.exec(text.slice(0, 80));
    if (match) {
      const call = { id: Number(match[1]), cmd: match[2]!, start: performance.now(), end: null, chars: text.length };
      open.set(call.id, call);
      calls.push(call);
    }
    post(text);
  };
  const receive = Ipc.prototype.receive;
  Ipc.prototype.receive = function (this: Ipc, message) {
    // Replies come as text, or as objects when their value is a long text.
    const head = typeof message === "string" ? message.slice(0, 64) : "";
    const match = head.includes('"kind":"reply"') ? /"id":(\d+)/.exec(head) : null;
    const id = typeof message === "string" ? (match ? Number(match[1]) : null) : message.kind === "reply" ? message.id : null;
    const call = id !== null ? open.get(id) : undefined;
    if (call) {
      open.delete(call.id);
      call.end = performance.now();
    }
    receive.call(this, message);
  };
  return calls;
}

async function main(): Promise<void> {
  installBrowserGuards(false);
  const calls = stampCalls();
  replacePageRoot(<AppRoot />);
  await until(() => appStore.getState().booted);
  const failed = await signIn("restore-bench@example.com", "secret");
  if (failed !== null) throw new Error(failed);
  openDialog({ kind: "settings", tab: "data" });
  await until(() => statsShown("0 chat(s), 0 character(s) on this computer."));
  const button = document.querySelector<HTMLButtonElement>('[data-action="restore-backup"]');
  if (!button) throw new Error("no restore button");
  const from = calls.length;
  const clickAt = performance.now();
  button.click();
  // The automatic update check, which comes a few seconds after the start: here, as the restore begins.
  void automaticUpdateCheck();
  const restored = () => [...document.querySelectorAll('[data-toast="success"]')].find((toast) => toast.textContent?.includes("Restored"));
  await until(() => restored() !== undefined);
  const toastAt = performance.now();
  const toast = restored()!.textContent;
  // Counts are written with thousands separators ("1,000").
  await until(() => /^[1-9][\d,]* chat\(s\)/.test(document.querySelector("[data-stats]")?.textContent ?? ""));
  const inClick = calls.slice(from).filter((c): c is Call & { end: number } => c.end !== null && c.start <= toastAt);
  await invoke("e2e_measured", {
    ...restoreFigures(inClick, toastAt - clickAt),
    toast,
    stats: document.querySelector("[data-stats]")?.textContent,
    spans: inClick.map((c) => `${c.cmd} ${(c.start - clickAt).toFixed(0)}..${(c.end - clickAt).toFixed(0)}`),
  });
  await invoke("e2e_done", {});
}

main().catch((error: unknown) => void invoke("e2e_failed", { message: String(error) }).catch(() => undefined));
