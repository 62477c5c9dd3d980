// The page's script in the app's real window (WebKitGTK) for the Xvfb check
// of the conversation view: draws the page with the browser guards, streams a
// reply of lists nested 400 deep, runs one code turn through the conversation
// probe, opens its diff, and tells the check how the nested reply was drawn,
// where the reply's link and the code block's copy button are, what the block
// holds and whether the monospaced font is in. `vexloWindowProject` (set
// before this script) names the project folder. Once the copy button was
// pressed it starts a reply, tells where its stop button is, waits for the
// page's tooltip over it, ends the reply and tells whether the tooltip went
// with the button.

import { invoke } from "../../src/engine/ipc";
import { installBrowserGuards } from "../../src/screens/chrome/guards";
import "./conversation-probe";

declare global {
  var vexloWindowProject: string | undefined;
}

const frame = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));

async function until<T>(find: () => T | null | undefined): Promise<T> {
  for (;;) {
    const found = find();
    if (found) return found;
    await frame();
  }
}

function rect(element: Element): { x: number; y: number } {
  const box = element.getBoundingClientRect();
  return { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) };
}

async function main(): Promise<void> {
  const probe = window.vexloConversation!;
  installBrowserGuards(false);
  probe.mount();
  await until(() => document.querySelector('[data-boot="ok"]'));
  await probe.signIn("code");
  await probe.openProject(globalThis.vexloWindowProject ?? "");

  // WebKit's stack is smaller than Chromium's: a reply nested deeper than the caps is drawn to them, the rest plain.
  const nestedText = Array.from({ length: 400 }, (_, i) => `${"  ".repeat(i)}- item ${i}`).join("\n");
  probe.startStream("nested lists");
  probe.append(nestedText.slice(0, 4_000));
  await frame();
  probe.append(nestedText.slice(4_000));
  await probe.endStream();
  const plainOf = (turn: Element) => [...turn.querySelectorAll(".md-plain")].map((piece) => piece.textContent).join("");
  // Drawn once its plain rest ends with the reply's last line.
  const nestedTurn = await until(() => {
    const turn = document.querySelector("[data-turn] [data-plain-reply]")?.closest("[data-turn]");
    return turn && plainOf(turn).endsWith("- item 399") ? turn : null;
  });
  const nested = {
    lists: nestedTurn.querySelectorAll(".md ul").length,
    plainTail: nestedText.endsWith(plainOf(nestedTurn)),
    signedIn: document.querySelector('[data-screen="signed-in"]') !== null,
  };

  await probe.send("show me the change");
  const tool = await until(() => document.querySelector<HTMLElement>('[data-tool="write_file"]'));
  tool.querySelector("button")!.click();
  await until(() => tool.querySelector(".diff-line"));
  const link = await until(() => document.querySelector<HTMLAnchorElement>(".md a[href^='https:']"));
  const block = await until(() => document.querySelector<HTMLElement>("[data-code-block]"));
  await document.fonts.ready;
  await frame();
  link.addEventListener(
    "click",
    () => setTimeout(() => void invoke("e2e_after_click", { href: location.href }).catch(() => undefined), 700),
    true,
  );
  await invoke("e2e_ready", {
    link: rect(link),
    copy: rect(block.querySelector("[data-copy]")!),
    code: block.querySelector("pre")!.textContent,
    href: location.href,
    mono: [...document.fonts].some((face) => face.family.replace(/"/g, "") === "VexloMono" && face.status === "loaded"),
    nested,
  });
}

/** Resolves with what `find` gives within `ms` milliseconds, else with null. */
async function within<T>(ms: number, find: () => T | null | undefined): Promise<T | null> {
  const end = performance.now() + ms;
  for (;;) {
    const found = find();
    if (found) return found;
    if (performance.now() > end) return null;
    await frame();
  }
}

/** The pointer rests on the stop button while the reply ends by itself. */
async function tooltipAfterStop(): Promise<void> {
  const probe = window.vexloConversation!;
  await until(() => document.querySelector('[data-copy="copied"]'));
  probe.startStream("a short task");
  const stop = await until(() => document.querySelector<HTMLElement>('[data-action="stop"]'));
  await invoke("e2e_stop", { stop: rect(stop) });
  const tip = () => [...document.querySelectorAll("[data-tooltip]")].find((el) => el.textContent === "Stop (Esc)");
  const shown = (await within(20_000, tip)) !== null;
  const titleWhileShown = stop.getAttribute("title");
  await probe.endStream();
  const gone = (await within(5_000, () => !document.querySelector('[data-action="stop"]') && !tip())) ?? false;
  await invoke("e2e_tooltip", { shown, titleWhileShown, gone });
}

main()
  .then(tooltipAfterStop)
  .catch((error: unknown) => void invoke("e2e_failed", { error: String(error) }).catch(() => undefined));
