import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, it } from "vitest";

import { McpDefinitionView } from "./McpDefinitionView";
import { readTransport, type SecretView, type TransportView } from "./mcpView";

const transport = (value: unknown): TransportView => readTransport(value)!;
const render = (tr: TransportView, extra: { secrets?: SecretView[]; changesFrom?: TransportView } = {}) =>
  renderToStaticMarkup(<McpDefinitionView tr={tr} {...extra} />);

/** The markup of one entry's line. */
const entry = (html: string, key: string) => new RegExp(`<li data-entry="${key}"[^]*?</li>`).exec(html)?.[0] ?? "";
/** The text of the old and the new side of a change, tags dropped. */
const sides = (line: string) =>
  ["before", "after"].map((side) => (new RegExp(`data-${side}=""[^>]*>(.*?)</span></span>|data-${side}=""[^>]*>(—)`).exec(line) ?? []).slice(1).join("").replace(/<[^>]*>/g, ""));

const stdio = (nodeOptions: string) =>
  transport({
    kind: "stdio",
    command: "node",
    args: ["  spaced  ", "<b>x</b>"],
    cwd: "/p",
    envKeys: ["API_TOKEN", "NODE_OPTIONS"],
    env: { API_TOKEN: { kind: "placeholder", value: "API_TOKEN" }, NODE_OPTIONS: { kind: "literal", value: nodeOptions } },
  });

describe("the definition view", () => {
  it("shows every value the project file sets, in full and as text, and marks the values the user is asked for", () => {
    const long = `--require ./x.js <img src=x onerror=alert(1)> ${"y".repeat(600)}`;
    const html = render(stdio(long));
    expect(html).not.toMatch(/<(img|b)\b/);
    expect(html).toContain(`--require ./x.js &lt;img src=x onerror=alert(1)&gt; ${"y".repeat(600)}`);
    expect(html).toContain("  spaced  ");
    expect(html).toMatch(/data-entry="API_TOKEN"[^]*data-value="asked"/);
  });

  it("shows a changed value as old → new, and an entry gone since the approval", () => {
    const before = transport({
      kind: "stdio",
      command: "node",
      args: [],
      cwd: "/p",
      envKeys: ["API_TOKEN", "GONE", "NODE_OPTIONS"],
      env: { API_TOKEN: { kind: "placeholder", value: "API_TOKEN" }, GONE: { kind: "literal", value: "1" }, NODE_OPTIONS: { kind: "literal", value: "--old" } },
    });
    const html = render(stdio("--new"), { changesFrom: before });
    expect(sides(entry(html, "NODE_OPTIONS"))).toEqual(["--old", "--new"]);
    expect(sides(entry(html, "GONE"))).toEqual(["1", "—"]);
    expect(entry(html, "API_TOKEN")).not.toContain("data-change");
  });

  it("without values, marks each environment key as written in the file or asked", () => {
    const keysOnly = transport({ kind: "stdio", command: "node", args: [], cwd: "/p", envKeys: ["A", "B"] });
    const html = render(keysOnly, { secrets: [{ key: "A", set: true, fromFile: true }, { key: "B", set: false, fromFile: false }] });
    expect(html).toMatch(/data-entry="A"[^]*A<span[^>]*>·<[^]*data-entry="B"[^]*B<span[^>]*>\?</);
  });
  it("draws every character that would not show as its mark, wherever the file puts it", () => {
    const hidden = ["\u202e", "\u{e0020}", "\u00a0", "\u200b", "\n"];
    const marks = ["\u27e8U+202E\u27e9", "\u27e8U+E0020\u27e9", "\u27e8U+00A0\u27e9", "\u27e8U+200B\u27e9", "\u27e8U+000A\u27e9"];
    const withAll = (text: string) => `${text}${hidden.join("")}`;
    const html = [
      render(
        transport({
          kind: "stdio",
          command: withAll("node"),
          args: [withAll("a")],
          cwd: withAll("/p"),
          envKeys: ["K"],
          env: { K: { kind: "literal", value: withAll("v") } },
        }),
      ),
      render(transport({ kind: "http", url: withAll("https://h/"), headerKeys: ["H"], headers: { H: { kind: "literal", value: withAll("x") } } })),
    ].join("");
    for (const char of hidden) expect(html).not.toContain(char);
    for (const part of ["node", "a", "/p", "v", "https://h/", "x"]) expect(html).toContain(`${part}${marks.join("")}`);
  });
});
