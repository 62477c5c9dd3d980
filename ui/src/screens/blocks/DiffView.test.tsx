// @vitest-environment happy-dom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { renderToStaticMarkup } from "react-dom/server";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { DIFF_CHUNK_ROWS, DiffView } from "./DiffView";
import { MAX_HIGHLIGHT_CHARS } from "./highlight";

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined;
}

const lines = (count: number, line: string) => `${line}\n`.repeat(count);
/** `unit` repeated to `length` characters. */
const filled = (unit: string, length: number) => unit.repeat(Math.ceil(length / unit.length)).slice(0, length);
const highlightedRows = (root: ParentNode) => [...root.querySelectorAll(".diff-line .code")].filter((code) => code.querySelector("[class^='hljs-']"));

/** The diff of a new file as the first frame draws it. */
function firstFrame(path: string, text: string): HTMLElement {
  const container = document.createElement("div");
  container.innerHTML = renderToStaticMarkup(<DiffView path={path} oldText={null} newText={text} />);
  return container;
}

/** Expects `rows` rows drawn in the frame, fewer than half of them highlighted, but some. */
function expectFirstSliceOnly(frame: HTMLElement, rows: number): void {
  expect(frame.querySelectorAll(".diff-line")).toHaveLength(rows);
  const highlighted = highlightedRows(frame).length;
  expect(highlighted).toBeGreaterThan(0);
  expect(highlighted).toBeLessThan(rows / 2);
}

describe("a diff's highlighting", () => {
  let host: HTMLElement;
  let root: Root;

  beforeEach(() => {
    globalThis.IS_REACT_ACT_ENVIRONMENT = false;
    // Every run of rows is near the view as soon as it is observed.
    vi.stubGlobal(
      "IntersectionObserver",
      class {
        constructor(private readonly report: (entries: { isIntersecting: boolean }[]) => void) {}
        observe() {
          queueMicrotask(() => this.report([{ isIntersecting: true }]));
        }
        disconnect() {}
      },
    );
    host = document.createElement("div");
    document.body.append(host);
    root = createRoot(host);
  });
  afterEach(() => {
    root.unmount();
    host.remove();
    vi.unstubAllGlobals();
  });

  it("draws rows plain past the first slice of highlighting", () => {
    // A grammar slow on long lines: tens of milliseconds a line.
    const text = lines(DIFF_CHUNK_ROWS, '"'.repeat(MAX_HIGHLIGHT_CHARS));
    const container = firstFrame("run.sh", text);
    expectFirstSliceOnly(container, DIFF_CHUNK_ROWS);
    expect(container.querySelector(".diff-line:last-child .code")?.textContent).toBe('"'.repeat(MAX_HIGHLIGHT_CHARS));
  });

  it("draws rows highlighted before in slices too, not all in the first frame", async () => {
    // Rows of about 1,500 characters of highlighted HTML each, quick to highlight: a slice holds 14.
    const rows = 40;
    const text = lines(rows, `echo "${"x".repeat(1_400)}"`);
    globalThis.IS_REACT_ACT_ENVIRONMENT = true;
    await act(async () => root.render(<DiffView path="build.sh" oldText={null} newText={text} />));
    globalThis.IS_REACT_ACT_ENVIRONMENT = false;
    await vi.waitFor(() => expect(highlightedRows(host)).toHaveLength(rows), { timeout: 20_000 });
    // The same change drawn again (its card shown once more): the first frame holds one slice's rows.
    expectFirstSliceOnly(firstFrame("build.sh", text), rows);
  });

  it("highlights every row it draws in the tasks after, and leaves a longer line plain", async () => {
    const long = filled("k = 1 ", MAX_HIGHLIGHT_CHARS + 1);
    const rows = DIFF_CHUNK_ROWS + 50;
    const text = `${lines(rows - 1, filled("k = 1 ", 120))}${long}\n`;
    globalThis.IS_REACT_ACT_ENVIRONMENT = true;
    await act(async () => root.render(<DiffView path="settings.toml" oldText={null} newText={text} />));
    globalThis.IS_REACT_ACT_ENVIRONMENT = false;
    await vi.waitFor(() => expect(host.querySelectorAll(".diff-line")).toHaveLength(rows));
    await vi.waitFor(() => expect(highlightedRows(host)).toHaveLength(rows - 1), { timeout: 20_000 });
    const last = host.querySelector(".diff-line:last-child .code")!;
    expect(last.children).toHaveLength(0);
    expect(last.textContent).toBe(long);
  });
});
