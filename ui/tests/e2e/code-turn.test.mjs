// Code turns in Chromium through the bridge: scripted agent replies make the
// real tools write, edit and run in a temporary project, and the tool views,
// diffs, changed files and the side panel show it; a stored session shows
// rewound changes, a binary snapshot and a reasoning block left open.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { eventuallyEqual } from "./harness.mjs";
import { agentReply, done, projectKey, sessionFile, shootThemes, sse, startConversation, toolCall } from "./conversation-page.mjs";

const lines = (n, word) => Array.from({ length: n }, (_, i) => `${word} ${i + 1}`).join("\n") + "\n";
/** Lines of two kinds in a random order of their own: too many edits to count exactly. */
function shuffledLines(n, seed) {
  const random = () => (seed = (seed * 1_103_515_245 + 12_345) % 2_147_483_648) / 2_147_483_648;
  return Array.from({ length: n }, () => (random() < 0.5 ? "x" : "y")).join("\n") + "\n";
}
const longLine = `const banner = "<script>alert(1)</script>${"x".repeat(3_000)}";\n`;
const day = 86_400_000;

/** A code session stored while its last turn ran: a rewound first turn, then a binary file replaced. */
function storedSession(t0) {
  return {
    id: "stored-work",
    mode: "code",
    title: "Stored work",
    createdAt: t0,
    updatedAt: t0,
    api: [],
    todos: [],
    pendingNotes: [],
    turns: [
      {
        id: "u1",
        prompt: "make old.ts",
        startedAt: t0,
        endedAt: t0 + 4_000,
        status: "done",
        credits: 2,
        kind: "normal",
        rewound: true,
        blocks: [{ type: "text", id: "x1", text: "Changed `old.ts`." }],
        changes: [{ path: "old.ts", before: { kind: "text", content: "let v = 1;\n" }, after: "let v = 2;\nlet w = 3;\n" }],
      },
      {
        id: "u2",
        prompt: "replace the logo",
        startedAt: t0 + 10_000,
        status: "running",
        credits: 0,
        kind: "normal",
        blocks: [
          { type: "notice", id: "n1", level: "warn", code: "mcp_changed", text: "A server's tools changed." },
          { type: "reasoning", id: "r1", text: "The logo is a PNG; an SVG is smaller.", startedAt: t0 + 10_000, ms: null },
          {
            type: "tool",
            id: "c1",
            name: "write_file",
            argsRaw: '{"path":"logo.svg","content":"<svg>…"}',
            args: { path: "logo.svg", content: "<svg>…" },
            status: "done",
            approval: "auto",
            startedAt: t0 + 11_000,
            endedAt: t0 + 15_000,
            result: "Wrote logo.svg",
            isError: false,
          },
        ],
        changes: [{ path: "logo.svg", before: { kind: "binary", base64: "iVBORw0KGgo=" }, after: "<svg>\n  <rect/>\n</svg>\n" }],
      },
    ],
  };
}

describe("code turns in the conversation view", () => {
  let suite;
  let service;
  let view;
  let project;

  before(async () => {
    project = mkdtempSync(path.join(tmpdir(), "vexlo-code-project-"));
    writeFileSync(path.join(project, "same.txt"), "same\n");
    writeFileSync(path.join(project, "crlf.txt"), "a\r\nb\r\n");
    writeFileSync(path.join(project, "big.txt"), lines(5_000, "old"));
    writeFileSync(path.join(project, "mixed.txt"), shuffledLines(20_000, 3));
    suite = await startConversation({
      files: {
        "settings.json": JSON.stringify({ theme: "dark", lang: "en", langExplicit: true, defaultMode: "acceptEdits" }),
        "allowlist.json": JSON.stringify({ [projectKey(project)]: [{ kind: "command", prefix: "cat" }] }),
        [sessionFile(project, "stored-work")]: JSON.stringify(storedSession(Date.now() - day)),
      },
    });
    ({ service, view } = suite);
    await view.probe("signIn", "code");
    await view.probe("openProject", project);
  });

  after(async () => {
    await suite?.stop();
    if (project) rmSync(project, { recursive: true, force: true });
  });

  const tool = (name, text) => view.page.locator(`[data-tool="${name}"]`, { hasText: text }).last();
  const header = (locator) => locator.locator("button").first();
  const openTool = async (locator) => {
    if ((await header(locator).getAttribute("aria-expanded")) !== "true") await header(locator).click();
    return locator;
  };

  it("shows what the agent did: counts, highlighted rows, output and results, cut and plain diffs", async () => {
    const { page, probe } = view;
    await service.control("script", [
      agentReply(
        toolCall("t1", "todo_write", {
          todos: [
            { content: "Write a.ts", status: "completed" },
            { content: "Run it", status: "in_progress" },
            { content: "Review the diff", status: "pending" },
          ],
        }),
        toolCall("w1", "write_file", { path: "a.ts", content: "const a = 1;\nexport { a };\n" }),
        toolCall("w2", "write_file", { path: "run.ps1", content: "Write-Host 'hi'\n$x = 1\n" }),
        toolCall("w3", "write_file", { path: "long.ts", content: longLine }),
        toolCall("r1", "run_command", { command: "cat a.ts" }),
        toolCall("r2", "run_command", { command: "cat missing.txt" }),
        done("tool_calls"),
      ),
      agentReply(
        toolCall("w4", "write_file", { path: "same.txt", content: "same\n" }),
        toolCall("w5", "write_file", { path: "crlf.txt", content: "a\nb\n" }),
        toolCall("w6", "write_file", { path: "big.txt", content: lines(5_000, "new") }),
        done("tool_calls"),
      ),
      agentReply(sse("delta", { text: "All **done**." }), done()),
    ]);
    await probe("send", "build it");
    await page.getByText("All done.").waitFor();

    const created = tool("write_file", "a.ts");
    assert.equal(await created.getAttribute("data-status"), "done");
    assert.equal(await created.locator("[data-counts]").innerText(), "+2 \u22120");
    await openTool(created);
    const rows = created.locator(".diff-line");
    assert.deepEqual(await rows.evaluateAll((els) => els.map((el) => el.className)), ["diff-line add", "diff-line add"]);
    assert.ok((await rows.first().locator(".hljs-keyword").count()) > 0);
    assert.equal(await created.locator(".diff-hunk").count(), 0);

    const ok = await openTool(tool("run_command", "cat a.ts"));
    assert.equal(await ok.getByText("Output", { exact: true }).count(), 1);
    assert.equal(await ok.getByText("Result", { exact: true }).count(), 0);
    assert.match(await ok.locator("[data-output]").innerText(), /export \{ a \};/);
    assert.equal(await header(ok).getByText(/Exit code/).count(), 0);

    const failed = await openTool(tool("run_command", "cat missing.txt"));
    assert.equal(await failed.getAttribute("data-status"), "error");
    assert.equal(await header(failed).getByText("Exit code 1").count(), 1);
    assert.equal(await failed.getByText("Output", { exact: true }).count(), 1);
    assert.match(await failed.locator("[data-result]").innerText(), /^Exit code: 1\n/);

    const big = await openTool(tool("write_file", "big.txt"));
    assert.equal(await big.locator("[data-counts]").innerText(), "+5000 \u22125000");
    // Runs of rows are drawn as they come near the visible part of the frame.
    const frame = big.locator("[data-diff] > div");
    assert.ok((await big.locator(".diff-line").count()) < 2_000);
    await frame.evaluate(async (el) => {
      while (el.scrollTop + el.clientHeight < el.scrollHeight - 1) {
        el.scrollTop += 1_000;
        await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
      }
    });
    assert.equal(await big.locator(".diff-line, .diff-hunk").count(), 2_001);
    assert.equal(await big.locator(".diff-hunk").last().innerText(), "…");

    const script = await openTool(tool("write_file", "run.ps1"));
    assert.equal(await script.locator("[class*='hljs-']").count(), 0);
    const long = await openTool(tool("write_file", "long.ts"));
    assert.equal(await long.locator(".diff-line script").count(), 0);
    assert.match(await long.locator(".diff-line .code").innerText(), /<script>alert\(1\)<\/script>x{100}/);
    assert.equal(await long.locator(".diff-line [class*='hljs-']").count(), 0);

    for (const name of ["same.txt", "crlf.txt"]) {
      const same = await openTool(tool("write_file", name));
      assert.equal(await same.locator("[data-diff]").innerText(), "(değişiklik yok / no changes)");
    }
    assert.equal(await page.locator("[data-changes]").last().locator("[data-change]").count(), 6);
    await header(big).click();
    await page.locator("[data-conversation]").evaluate((el) => el.scrollTo(0, el.scrollHeight));
    await shootThemes(view, "conversation-code-tools");
  });

  it("merges the session's changes in the side panel and counts the tasks", async () => {
    const { page, probe } = view;
    await service.control("script", [
      agentReply(toolCall("e1", "edit_file", { path: "a.ts", old_string: "const a = 1;", new_string: "const a = 2;" }), done("tool_calls")),
      agentReply(sse("delta", { text: "Edited." }), done()),
    ]);
    await probe("send", "edit it");
    await page.getByText("Edited.").waitFor();
    const panel = page.locator("[data-side-panel]");
    assert.equal(await panel.locator("[data-todo-count]").innerText(), "1/3");
    assert.deepEqual(await panel.locator("[data-todos] [data-task]").evaluateAll((els) => els.map((el) => el.dataset.task)), [
      "completed",
      "in_progress",
      "pending",
    ]);
    const entries = panel.locator("[data-panel-change]");
    assert.equal(await panel.locator('[data-panel-change="a.ts"]').count(), 1);
    const merged = panel.locator('[data-panel-change="a.ts"]');
    assert.equal(await merged.locator("[data-counts]").innerText(), "+2 \u22120");
    await merged.locator("button").click();
    await merged.locator("[data-diff]", { hasText: "const a = 2;" }).waitFor();
    await panel.locator('[data-panel-change="same.txt"] button').click();
    await eventuallyEqual(() => merged.locator("[data-diff]").count(), 0);
    assert.equal(await entries.count(), 6);
    assert.equal(await panel.locator("[data-instructions]").getAttribute("data-instructions"), "no");
    await shootThemes(view, "side-panel");

    const shown = (await probe("session")).id;
    await probe("newSession", "chat");
    await eventuallyEqual(() => page.locator("[data-side-panel]").count(), 0);
    await probe("newSession", "code");
    await probe("openSession", shown);
    await page.locator("[data-side-panel]").waitFor();
    await probe("settings", { panelOpen: false });
    await eventuallyEqual(() => page.locator("[data-side-panel]").count(), 0);
    await probe("settings", { panelOpen: true });
  });

  it("counts an edit of every other line exactly, and says so when an edit is too large to count exactly", async () => {
    const { page, probe } = view;
    const alternate = lines(3_000, "line")
      .split("\n")
      .map((line, index) => (index % 2 === 1 ? `changed ${index}` : line))
      .join("\n");
    writeFileSync(path.join(project, "alternate.txt"), lines(3_000, "line"));
    await service.control("script", [
      agentReply(
        toolCall("a1", "write_file", { path: "alternate.txt", content: alternate }),
        toolCall("m1", "write_file", { path: "mixed.txt", content: shuffledLines(20_000, 5) }),
        done("tool_calls"),
      ),
      agentReply(sse("delta", { text: "Rewritten." }), done()),
    ]);
    await probe("send", "rewrite them");
    await page.getByText("Rewritten.").waitFor();
    const exact = tool("write_file", "alternate.txt");
    assert.equal(await exact.locator("[data-counts]").innerText(), "+1500 \u22121500");
    assert.equal(await exact.locator("[data-counts]").getAttribute("data-approximate"), null);
    const mixed = await openTool(tool("write_file", "mixed.txt"));
    const counts = mixed.locator("[data-counts]");
    assert.equal(await counts.getAttribute("data-approximate"), "");
    assert.match(await counts.innerText(), /^\u2248 \+\d+ \u2212\d+$/);
    assert.equal(await counts.getAttribute("title"), "Approximate: this change is too large to compare line by line.");
    assert.equal(await mixed.locator("[data-diff] [data-approximate]").innerText(), "Approximate: this change is too large to compare line by line.");
    await page.locator("[data-conversation]").evaluate((el) => el.scrollTo(0, el.scrollHeight));
    await shootThemes(view, "tool-approximate-diff", [null, "tr"]);
    await header(mixed).click();
  });

  it("shows a stored session's rewound changes struck through, a binary file's lines as added and reasoning that ended", async () => {
    const { page, probe } = view;
    await probe("openSession", "stored-work");
    const first = page.locator('[data-turn="u1"]');
    await first.waitFor();
    assert.equal(await first.locator('[data-action="rewind"]').count(), 0);
    assert.equal(await first.locator("[data-changes]").getByText("Rewound", { exact: true }).count(), 1);
    assert.match(await first.locator('[data-change="old.ts"] .font-mono').first().getAttribute("class"), /line-through/);

    const second = page.locator('[data-turn="u2"]');
    assert.equal(await second.locator('[data-thinking="done"]').innerText(), "Thought for 5 s");
    assert.equal(await second.locator('[data-change="logo.svg"] [data-counts]').innerText(), "+3 \u22120");
    await second.locator('[data-action="rewind"]').click();
    assert.deepEqual(await probe("dialog"), { kind: "rewind", turnIndex: 1 });
    await page.keyboard.press("Escape");
    await page.locator('[data-dialog="rewind"]').waitFor({ state: "detached" });
    await second.locator('[data-notice="mcp_changed"] [data-action="notice-mcp"]').click();
    assert.deepEqual(await probe("dialog"), { kind: "settings", tab: "mcp" });

    const panel = page.locator("[data-side-panel]");
    assert.equal(await panel.locator('[data-panel-change="old.ts"]').getAttribute("data-rewound"), "");
    assert.equal(await panel.locator('[data-panel-change="logo.svg"]').getAttribute("data-rewound"), null);
    await shootThemes(view, "conversation-rewound");
  });

  it("passes the wheel over a code block, a command's output and a diff on to the conversation, and draws monospaced text without ligatures", async () => {
    const { page, probe } = view;
    // The settings the last test opened close first.
    await page.keyboard.press("Escape");
    await page.locator("[data-dialog]").waitFor({ state: "detached" });
    await probe("newSession", "code");
    const filler = Array.from({ length: 40 }, (_, i) => `Paragraph ${i} of the explanation, long enough to fill a line of the column.`).join("\n\n");
    await service.control("script", [
      agentReply(
        toolCall("k1", "run_command", { command: "cat a.ts" }),
        toolCall("k2", "write_file", { path: "wheel.ts", content: "const w = 1 != 2;\n" }),
        done("tool_calls"),
      ),
      agentReply(sse("delta", { text: `${filler}\n\n\`\`\`python\nprint(3.0 != 4)\n\`\`\`\n\n${filler}` }), done()),
    ]);
    await probe("send", "explain at length");
    await page.getByText("Paragraph 39 of the explanation").last().waitFor();
    const scroller = page.locator("[data-conversation]");
    const code = page.locator("[data-code-block] pre").last();
    const output = (await openTool(tool("run_command", "cat a.ts"))).locator("[data-output]");
    const diff = (await openTool(tool("write_file", "wheel.ts"))).locator("[data-diff]");

    for (const [name, target] of [["a code block", code], ["a command's output", output], ["a diff", diff]]) {
      await target.evaluate((el) => el.scrollIntoView({ block: "center" }));
      const before = await scroller.evaluate((el) => el.scrollTop);
      const box = await target.boundingBox();
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      // Down: the reply goes on far below each of them.
      await page.mouse.wheel(0, 240);
      await page
        .waitForFunction((top) => document.querySelector("[data-conversation]").scrollTop > top, before)
        .catch(() => assert.fail(`the wheel over ${name} did not scroll the conversation`));
    }

    const features = (locator) => locator.evaluate((el) => [getComputedStyle(el).fontVariantLigatures, getComputedStyle(el).fontFeatureSettings]);
    const exact = ["none", '"calt" 0, "liga" 0'];
    assert.deepEqual(await features(code), exact);
    assert.deepEqual(await features(code.locator("span").first()), exact);
    assert.deepEqual(await features(output), exact);
    assert.deepEqual(await features(diff.locator(".diff-line .code").first()), exact);
    assert.deepEqual(await features(tool("run_command", "cat a.ts").locator(".font-mono").first()), exact);
    // Reply prose keeps the text face's stylistic set but not its contextual
    // alternates, whose layout cost grows with the square of a run without spaces.
    assert.match((await features(page.locator("body")))[1], /"calt"(?! 0)/);
    assert.deepEqual(await features(page.locator("[data-turn] .md p").last()), ["normal", '"calt" 0, "cv05"']);
  });
});
