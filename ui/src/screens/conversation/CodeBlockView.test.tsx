// @vitest-environment happy-dom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { renderToStaticMarkup } from "react-dom/server";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { MAX_HIGHLIGHT_CHARS } from "../blocks/highlight";
import { HIGHLIGHT_BLOCK_CHARS } from "./codeHighlight";
import { MarkdownView } from "./MarkdownView";

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined;
}

const labels = { copy: "Copy", copied: "Copied" };
const lines = (count: number) => Array.from({ length: count }, (_, i) => `int value${i} = input.size() * ${i};\n`).join("");
const fence = (language: string, code: string) => `\`\`\`${language}\n${code}\`\`\`\n`;

describe("a code block's highlighting", () => {
  let host: HTMLElement;
  let root: Root;

  beforeEach(() => {
    globalThis.IS_REACT_ACT_ENVIRONMENT = false;
    host = document.createElement("div");
    document.body.append(host);
    root = createRoot(host);
  });
  afterEach(() => {
    root.unmount();
    host.remove();
    vi.restoreAllMocks();
  });

  const code = () => host.querySelector<HTMLElement>("[data-code-block] pre code")!;
  const draw = async (text: string) => {
    globalThis.IS_REACT_ACT_ENVIRONMENT = true;
    await act(async () => root.render(<MarkdownView text={text} labels={labels} />));
    globalThis.IS_REACT_ACT_ENVIRONMENT = false;
  };

  it("draws the first chunk highlighted with the block, and the rest in the tasks after it", async () => {
    // A clock that moves only as it is read: the block's time budget is not
    // what this is about, and a starved machine would spend it.
    let clock = 0;
    vi.spyOn(performance, "now").mockImplementation(() => (clock += 0.01));
    const source = lines(300);
    // Drawn once, as in the first frame: the first chunk only.
    const first = renderToStaticMarkup(<MarkdownView text={fence("cpp", source)} labels={labels} />);
    expect(first).toContain('data-highlight="pending"');
    const firstCode = first.slice(first.indexOf("<code"));
    expect(firstCode.slice(0, MAX_HIGHLIGHT_CHARS * 3)).toContain('class="hljs-type"');
    expect(firstCode.slice(-MAX_HIGHLIGHT_CHARS)).not.toContain("hljs-");

    await draw(fence("cpp", source));
    await vi.waitFor(() => expect(code().dataset["highlight"]).toBe("done"), { timeout: 20_000 });
    expect(code().querySelectorAll("span.hljs-type").length).toBe(300);
    expect(code().textContent).toBe(source);
    expect(code().className).toBe("hljs language-cpp");
  });

  it("stops at the block's budgets and leaves the rest plain", async () => {
    const source = lines(Math.ceil((HIGHLIGHT_BLOCK_CHARS * 1.3) / lines(1).length));
    await draw(fence("cpp", source));
    await vi.waitFor(() => expect(code().dataset["highlight"]).toBe("cut"), { timeout: 20_000 });
    const highlighted = [...code().children].reduce((sum, span) => sum + (span.textContent?.length ?? 0), 0);
    // Its characters or its time, whichever runs out first on this machine.
    expect(highlighted).toBeGreaterThan(0);
    expect(highlighted).toBeLessThanOrEqual(HIGHLIGHT_BLOCK_CHARS);
    expect(code().lastChild?.nodeType).toBe(Node.TEXT_NODE);
    expect(code().textContent).toBe(source);
  });

  it.each([
    ["a line longer than a chunk", fence("cpp", `${" a".repeat(30_000)}\n`), "done"],
    ["a language the highlighter does not know", fence("nosuchlang", lines(3)), undefined],
    ["no language", fence("", lines(3)), undefined],
  ])("leaves %s plain", async (_name, text, state) => {
    await draw(text);
    expect(code().dataset["highlight"]).toBe(state);
    expect(code().querySelector("[class^='hljs-']")).toBeNull();
  });
});
