import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, it } from "vitest";

import { MarkdownCacheContext, ParsedCache } from "./markdownCache";
import { MarkdownView } from "./MarkdownView";

describe("ParsedCache", () => {
  it("serves a value only for the text and variant it was made from", () => {
    const cache = new ParsedCache<string>({ entries: 10, chars: 1_000 });
    cache.set("t1/x1#0", "# Hi", "en", "parsed");
    expect(cache.get("t1/x1#0", "# Hi", "en")).toBe("parsed");
    expect(cache.get("t1/x1#0", "# Hi!", "en")).toBeUndefined();
    expect(cache.get("t1/x1#0", "# Hi", "tr")).toBeUndefined();
    expect(cache.get("t2/x1#0", "# Hi", "en")).toBeUndefined();
    // A new text at the same place replaces the old one.
    cache.set("t1/x1#0", "# Hi!", "en", "again");
    expect(cache.size).toBe(1);
    expect(cache.get("t1/x1#0", "# Hi", "en")).toBeUndefined();
    expect(cache.get("t1/x1#0", "# Hi!", "en")).toBe("again");
  });

  it.each([
    ["entries", { entries: 3, chars: 1_000 }, ["a", "b", "c", "d"], ["b", "c", "d"]],
    ["characters", { entries: 10, chars: 25 }, ["a", "b", "c", "d"], ["c", "d"]],
  ])("drops the least recently used past its limit of %s", (_limit, limits, keys, kept) => {
    const cache = new ParsedCache<string>(limits);
    for (const key of keys) cache.set(key, "0123456789", "", key);
    expect(keys.filter((key) => cache.has(key, "0123456789", ""))).toEqual(kept);
  });

  it("keeps what was used last, and never keeps a text longer than its whole budget", () => {
    const cache = new ParsedCache<string>({ entries: 2, chars: 100 });
    cache.set("a", "x", "", "a");
    cache.set("b", "x", "", "b");
    cache.get("a", "x", "");
    cache.set("c", "x", "", "c");
    expect(["a", "b", "c"].filter((key) => cache.has(key, "x", ""))).toEqual(["a", "c"]);
    cache.set("huge", "y".repeat(101), "", "huge");
    expect(cache.has("huge", "y".repeat(101), "")).toBe(false);
    expect(cache.size).toBe(2);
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
});
