import { renderToStaticMarkup } from "react-dom/server";
import { afterEach, describe, expect, it, vi } from "vitest";

import { MarkdownCacheContext, ParsedCache } from "./markdownCache";
import { keepRepliesParsed, MarkdownView } from "./MarkdownView";

describe("ParsedCache", () => {
  it("serves a value only for the text and variant it was made from", () => {
    const cache = new ParsedCache<string>({ entries: 10, bytes: 1_000 });
    cache.set("t1/x1#0", "# Hi", "en", "parsed", 10);
    expect(cache.get("t1/x1#0", "# Hi", "en")).toBe("parsed");
    expect(cache.get("t1/x1#0", "# Hi!", "en")).toBeUndefined();
    expect(cache.get("t1/x1#0", "# Hi", "tr")).toBeUndefined();
    expect(cache.get("t2/x1#0", "# Hi", "en")).toBeUndefined();
    // A new text at the same place replaces the old one.
    cache.set("t1/x1#0", "# Hi!", "en", "again", 10);
    expect(cache.size).toBe(1);
    expect(cache.get("t1/x1#0", "# Hi", "en")).toBeUndefined();
    expect(cache.get("t1/x1#0", "# Hi!", "en")).toBe("again");
  });

  it.each([
    ["entries", { entries: 3, bytes: 1_000 }, 10, ["a", "b", "c", "d"], ["b", "c", "d"]],
    ["bytes", { entries: 10, bytes: 250 }, 100, ["a", "b", "c", "d"], ["c", "d"]],
    // A short text that became a great deal counts for what it became.
    ["bytes, by what a short text became", { entries: 10, bytes: 2_500 }, 1_000, ["a", "b", "c", "d"], ["c", "d"]],
  ])("drops the least recently used past its limit of %s", (_limit, limits, bytes, keys, kept) => {
    const cache = new ParsedCache<string>(limits);
    for (const key of keys) cache.set(key, "0123456789", "", key, bytes);
    expect(keys.filter((key) => cache.has(key, "0123456789", ""))).toEqual(kept);
  });

  it("keeps what was used last, and never keeps a value larger than its whole budget", () => {
    const cache = new ParsedCache<string>({ entries: 2, bytes: 200 });
    cache.set("a", "x", "", "a", 2);
    cache.set("b", "x", "", "b", 2);
    cache.get("a", "x", "");
    cache.set("c", "x", "", "c", 2);
    expect(["a", "b", "c"].filter((key) => cache.has(key, "x", ""))).toEqual(["a", "c"]);
    cache.set("huge", "y".repeat(101), "", "huge", 2);
    expect(cache.has("huge", "y".repeat(101), "")).toBe(false);
    cache.set("wide", "y", "", "wide", 201);
    expect(cache.has("wide", "y", "")).toBe(false);
    expect(cache.size).toBe(2);
  });
});

describe("what a parsed reply holds", () => {
  const labels = { copy: "Copy", copied: "Copied" };
  const paddedTable = (columns: number, rows: number) => `${"|".repeat(columns + 1)}\n${"|-".repeat(columns)}|\n${"a\n".repeat(rows)}`;

  it("is counted by what the text became, not by its characters", () => {
    const table = paddedTable(200, 4);
    const words = "word ".repeat(table.length).slice(0, table.length);
    const bytes = (text: string) => {
      const cache = new ParsedCache<unknown>();
      renderToStaticMarkup(
        <MarkdownCacheContext value={cache}>
          <MarkdownView text={text} labels={labels} cacheKey="t1/x1" />
        </MarkdownCacheContext>,
      );
      return cache.bytesOf("t1/x1#0");
    };
    expect(words.length).toBe(table.length);
    // Five rows of 200 cells against one paragraph of as many characters.
    expect(bytes(table)).toBeGreaterThan(20 * bytes(words));
  });

  it("is kept parsed in the background only up to half of the cache", async () => {
    const cache = new ParsedCache<unknown>({ entries: 1_000, bytes: 2_000_000 });
    const replies = Array.from({ length: 120 }, (_, i) => ({ key: `t${i}/x`, text: paddedTable(250, 250) }));
    await new Promise<void>((done) => keepRepliesParsed(cache, replies, labels, done));
    const held = replies.map((reply) => cache.bytesOf(`${reply.key}#0`));
    expect(held[0]).toBeGreaterThan(0);
    expect(cache.size).toBeLessThan(replies.length);
    expect(held.reduce((sum, bytes) => sum + bytes, 0)).toBeLessThanOrEqual(cache.limits.bytes / 2 + Math.max(...held));
  });
});

describe("MarkdownView with the conversation's cache", () => {
  const labels = { copy: "Copy", copied: "Copied" };
  const render = (cache: ParsedCache<unknown>, text: string, cacheKey = "t1/x1") =>
    renderToStaticMarkup(
      <MarkdownCacheContext value={cache}>
        <MarkdownView text={text} labels={labels} cacheKey={cacheKey} />
      </MarkdownCacheContext>,
    );

  it("draws a reply from its kept parse the same as parsed anew, and parses a changed text again", () => {
    const cache = new ParsedCache<unknown>();
    const text = "## Step\n\n- one\n- two\n\n```ts\nconst x = 1;\n```";
    const fresh = renderToStaticMarkup(<MarkdownView text={text} labels={labels} />);
    expect(render(cache, text)).toBe(fresh);
    expect(cache.size).toBe(1);
    const kept = cache.get("t1/x1#0", text, "Copy\u0000Copied");
    expect(kept).toBeDefined();
    expect(render(cache, text)).toBe(fresh);
    expect(cache.get("t1/x1#0", text, "Copy\u0000Copied")).toBe(kept);
    expect(render(cache, `${text}\n\nMore.`)).toContain("More.");
    expect(cache.get("t1/x1#0", text, "Copy\u0000Copied")).toBeUndefined();
  });

  it("keeps nothing of a live reply", () => {
    const cache = new ParsedCache<unknown>();
    renderToStaticMarkup(
      <MarkdownCacheContext value={cache}>
        <MarkdownView text="Streaming **in**" labels={labels} live cacheKey="t1/x1" />
      </MarkdownCacheContext>,
    );
    expect(cache.size).toBe(0);
  });

  /** 400 paragraphs: many parts, more than two first frames' worth even when kept parsed. */
  const long = Array.from({ length: 400 }, (_, i) => `Paragraph ${i} with **bold** words and \`code\`.\n\n`).join("");

  it("draws a long reply kept parsed a few parts a task, not all of it in the frame it shows again", async () => {
    const cache = new ParsedCache<unknown>();
    await new Promise<void>((done) => keepRepliesParsed(cache, [{ key: "t1/x1", text: long }], labels, done));
    expect(cache.size).toBeGreaterThan(4);
    const html = render(cache, long);
    expect(html).toContain("<p>Paragraph 0 with <strong>bold</strong>");
    expect(html).toContain('<div class="md-plain"');
    expect(html).toContain("Paragraph 399 with **bold**");
  });

  describe("in the background", () => {
    afterEach(() => {
      vi.useRealTimers();
      vi.restoreAllMocks();
    });

    it("parses a reply a part a task when a part takes a task's time", () => {
      vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
      // Every reading of the clock is 5 ms later: a task ends after one step of work.
      let clock = 0;
      vi.spyOn(performance, "now").mockImplementation(() => (clock += 5));
      const cache = new ParsedCache<unknown>();
      keepRepliesParsed(cache, [{ key: "t1/x1", text: long }], labels);
      let tasks = 0;
      while (cache.size === 0 && tasks < 10) {
        vi.advanceTimersToNextTimer();
        tasks += 1;
      }
      expect(cache.size).toBe(1);
      vi.advanceTimersToNextTimer();
      expect(cache.size).toBe(2);
    });
  });
});
