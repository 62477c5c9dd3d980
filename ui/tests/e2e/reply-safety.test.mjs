// Replies built to break the page, in Chromium through the bridge: quotes,
// emphasis and lists nested thousands deep, streamed by the fake service;
// the page stays, each reply is drawn as Markdown up to its caps and as plain
// text after them. After a reload of the real page each stored session opens,
// and so does one whose file was edited by hand. Small replies that become a
// great deal (a table padded to a million cells, a code block the
// highlighter is slow on, thousands of setext headings) and long stored
// sessions are drawn only as far as their cost allows, each time they open.
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { chatReply, sessionFile, shootThemes, shots, sse, startConversation } from "./conversation-page.mjs";
import { chatBucket, dataDir, eventually, screenshot } from "./harness.mjs";

const nestedList = (depth) => Array.from({ length: depth }, (_, i) => `${"  ".repeat(i)}- item ${i}`).join("\n");
const replies = [
  ["quotes", ">".repeat(3_000)],
  ["emphasis", `${"*".repeat(4_500)}a${"*".repeat(4_500)}`],
  ["a list", `Before the list.\n\n${nestedList(400)}`],
];

/** A stored chat whose only reply was pasted in by hand: emphasis 4,500 deep inside quotes. */
const handEdited = {
  id: "hand-edited",
  text: `${"> ".repeat(20)}${"*".repeat(4_500)}x${"*".repeat(4_500)}`,
};

/** A table of `columns` empty header cells and `rows` rows of one letter, which GFM pads to every column. */
const paddedTable = (columns, rows) => `${"|".repeat(columns + 1)}\n${"|-".repeat(columns)}|\n${"a\n".repeat(rows)}`;
const cppLines = Array.from({ length: 300 }, (_, i) => `int value${i} = input.size() * ${i};\n`).join("");
const ordinaryStep = (i) =>
  [
    `## Step ${i}`,
    "",
    `The agent reads the files of step ${i} and proposes **small** changes with \`tests\`.`,
    "",
    ...Array.from({ length: 4 }, (_, j) => `- item ${j} of step ${i}`),
    "",
    "| file | lines |",
    "|---|---|",
    `| src/part${i}.ts | ${i * 7} |`,
    "",
    "```ts",
    ...Array.from({ length: 6 }, (_, j) => `const value${j} = input.length * ${j};`),
    "```",
    "",
  ].join("\n");
/** About a megabyte of ordinary Markdown. */
const megabyte = (() => {
  const steps = [];
  for (let i = 0, size = 0; size < 1_000_000; i += 1) {
    steps.push(ordinaryStep(i));
    size += steps.at(-1).length + 1;
  }
  return steps.join("\n");
})();

/** Stored chats of replies that become a great deal, or are long: their ids and their replies, one a turn. */
const costly = {
  "padded-table": [paddedTable(1_000, 1_000)],
  "slow-code": [`\`\`\`cpp\n${" a".repeat(30_000)}\n\`\`\`\n\n\`\`\`cpp\n${cppLines}\`\`\`\n`],
  "setext-headings": ["a\n=\n".repeat(5_000)],
  "eight-megabytes": Array.from({ length: 8 }, () => megabyte),
  "wide-tables": Array.from({ length: 120 }, () => paddedTable(250, 250)),
};

const at = Date.UTC(2026, 0, 5);
const storedChat = (id, title, replies) =>
  JSON.stringify({
    id,
    mode: "chat",
    title,
    createdAt: at,
    updatedAt: at,
    turns: replies.map((text, i) => ({
      id: `t${i + 1}`,
      prompt: `Question ${i + 1}?`,
      startedAt: at,
      endedAt: at,
      status: "done",
      kind: "normal",
      credits: 0,
      changes: [],
      blocks: [{ id: `b${i + 1}`, type: "text", text }],
    })),
    api: [],
    todos: [],
    pendingNotes: [],
    persona: null,
    pinnedAt: null,
  });
const chats = [[handEdited.id, "Edited by hand", [handEdited.text]], ...Object.entries(costly).map(([id, replies]) => [id, id, replies])];
const storedFiles = {
  ...Object.fromEntries(chats.map(([id, title, replies]) => [path.join("sessions", chatBucket, `${id}.json`), storedChat(id, title, replies)])),
  [path.join("sessions", chatBucket, "index.json")]: JSON.stringify(
    chats.map(([id, title, replies]) => ({ id, title, mode: "chat", createdAt: at, updatedAt: at, turnCount: replies.length, pinnedAt: null, personaAvatar: null })),
  ),
};

describe("replies built to break the page", () => {
  let suite;
  let view;
  const stored = [];

  before(async () => {
    suite = await startConversation({
      files: { "settings.json": JSON.stringify({ theme: "dark", lang: "en", langExplicit: true }), ...storedFiles },
    });
    ({ view } = suite);
    await view.probe("signIn", "chat");
  });
  after(() => suite?.stop());

  /** The reply as drawn: how deep its lists go, its plain rest and the note before that. */
  const drawn = (turn) =>
    turn.evaluate((el) => ({
      lists: el.querySelectorAll(".md ul").length,
      plain: [...el.querySelectorAll(".md-plain")].map((node) => node.textContent).join(""),
      note: el.querySelector("[data-plain-note]")?.textContent ?? null,
    }));
  const signedIn = () => view.page.locator('[data-screen="signed-in"]').waitFor();

  it("streams each nested reply without losing the page, drawing the rest of it as plain text", async () => {
    const { page } = view;
    for (const [name, text] of replies) {
      await view.probe("newSession", "chat");
      const half = Math.floor(text.length / 2);
      await suite.service.control("script", [
        chatReply(sse("delta", { text: text.slice(0, half) }), sse("delta", { text: text.slice(half) }), sse("usage", { credits: 1 }), sse("done", { finishReason: "stop" })),
      ]);
      await view.probe("send", `Send ${name}`);
      await signedIn();
      const turn = page.locator("[data-turn]").last();
      const shown = await drawn(turn);
      assert.equal(shown.note, "The rest of this reply is shown as plain text.", name);
      assert.ok(shown.plain.length > 0 && text.endsWith(shown.plain), name);
      // Quotes and emphasis pass the caps on their first line; the list on its 33rd level.
      assert.equal(shown.plain.length === text.length, name !== "a list", name);
      assert.equal(shown.lists, name === "a list" ? 32 : 0, name);
      assert.equal((await view.probe("session")).turns.at(-1).status, "done", name);
      const id = (await view.probe("session")).id;
      stored.push([name, id, text]);
      await eventually(() => {
        const file = path.join(dataDir(suite.bridge.dir), sessionFile(null, id));
        return existsSync(file) && readFileSync(file, "utf8").includes(JSON.stringify(text).slice(1, 200));
      }, `the stored ${name}`);
      if (name === "a list") {
        // Where the Markdown ends and the plain text begins.
        await turn.locator("[data-plain-note]").evaluate((el) => el.scrollIntoView({ block: "center" }));
        await shootThemes(view, "reply-nested-list", [null, "tr"]);
      }
    }
    // The page goes on: the composer still sends.
    await suite.service.control("script", [chatReply(sse("delta", { text: "Still here." }), sse("done", { finishReason: "stop" }))]);
    await view.probe("send", "Are you there?");
    await page.locator("[data-turn] .md", { hasText: "Still here." }).waitFor();
  });

  it("falls back to a reply's plain text, with a note, when it cannot be drawn", async () => {
    const { page } = view;
    const doc = await view.probe("session");
    const at = Date.now();
    const turn = (id, blocks) => ({ id, prompt: "Broken?", startedAt: at, endedAt: at, status: "done", kind: "normal", credits: 0, changes: [], blocks });
    await view.probe("showSession", {
      ...doc,
      id: "broken-blocks",
      turns: [
        // A text block whose text is no text: that reply falls back alone.
        turn("t-broken", [{ id: "b1", type: "text", text: { not: "text" } }]),
        turn("t-fine", [{ id: "b2", type: "text", text: "A **fine** reply." }]),
      ],
    });
    await page.locator('[data-turn="t-fine"] strong', { hasText: "fine" }).waitFor();
    await signedIn();
    assert.equal(await page.locator('[data-turn="t-broken"] [data-plain-note]').innerText(), "This reply could not be drawn; it is shown as plain text.");
  });

  describe("replies that become a great deal, and long stored chats", () => {
    const note = "The rest of this reply is shown as plain text.";
    /** Opens the stored chat `id` from the sidebar; its last turn once its Markdown view is drawn. */
    const open = async (id) => {
      const { page } = view;
      await page.locator(`[data-session-row="${id}"] button`).first().click();
      const last = page.locator(`[data-conversation="${id}"] [data-turn="t${costly[id].length}"]`);
      await last.locator(".md").waitFor();
      await signedIn();
      return last;
    };
    /** The reply as drawn once every part of its Markdown is: its tables, headings and code, and its plain rest. */
    const drawnAll = async (turn) => {
      await turn.locator(".md > .md-plain").first().waitFor({ state: "detached" });
      return turn.evaluate((el) => ({
        tables: el.querySelectorAll(".md table").length,
        headerCells: el.querySelectorAll(".md th").length,
        cells: el.querySelectorAll(".md td").length,
        headings: el.querySelectorAll(".md h1").length,
        plain: [...el.querySelectorAll("[data-plain-reply] .md-plain")].map((node) => node.textContent).join(""),
        note: el.querySelector("[data-plain-note]")?.textContent ?? null,
      }));
    };

    it("draws a table padded to a million cells as plain text from its delimiter row on, each time its chat opens", async () => {
      const text = costly["padded-table"][0];
      for (const visit of [1, 2]) {
        const shown = await drawnAll(await open("padded-table"));
        assert.deepEqual(shown, { tables: 0, headerCells: 0, cells: 0, headings: 0, plain: text.slice(text.indexOf("\n") + 1), note }, `visit ${visit}`);
        await view.probe("newSession", "chat");
      }
    });

    it("highlights code a chunk at a time, and leaves a line too long for it plain", async () => {
      const turn = await open("slow-code");
      const blocks = turn.locator("[data-code-block] code");
      await eventually(async () => (await blocks.nth(1).getAttribute("data-highlight")) === "done", "the highlighted block");
      assert.equal(await blocks.nth(0).getAttribute("data-highlight"), "done");
      assert.equal(await blocks.nth(0).locator("[class^='hljs-']").count(), 0);
      assert.equal(await blocks.nth(0).textContent(), `${" a".repeat(30_000)}\n`);
      assert.equal(await blocks.nth(1).locator(".hljs-type").count(), 300);
      assert.equal(await blocks.nth(1).textContent(), cppLines);
      await blocks.nth(1).evaluate((el) => el.scrollIntoView({ block: "center" }));
      await shootThemes(view, "reply-code-chunks");
    });

    it("draws setext headings only as far as the reply's cost, part by part", async () => {
      const text = costly["setext-headings"][0];
      const shown = await drawnAll(await open("setext-headings"));
      assert.equal(shown.note, note);
      assert.ok(shown.headings > 100 && shown.headings < 5_000, `${shown.headings} headings`);
      // The Markdown ends at a heading, or at the line of text of the next one.
      assert.ok(text.endsWith(shown.plain));
      assert.ok([0, 2].includes(text.length - shown.plain.length - 4 * shown.headings), `${shown.headings} headings`);
    });

    it("opens a chat of eight replies of a megabyte, drawing the last as Markdown part by part up to its cost", async () => {
      const turn = await open("eight-megabytes");
      const shown = await drawnAll(turn);
      assert.equal(shown.note, note);
      assert.ok(shown.tables > 10, `${shown.tables} tables`);
      assert.ok(megabyte.endsWith(shown.plain) && shown.plain.length > megabyte.length / 2);
      // The page goes on: another chat opens.
      await drawnAll(await open("padded-table"));
    });

    it("opens a chat of 120 small replies of wide tables, each drawn as a table only as far as its cost", async () => {
      const turn = await open("wide-tables");
      const shown = await drawnAll(turn);
      assert.equal(shown.tables, 1);
      assert.equal(shown.headerCells, 250);
      assert.ok(shown.cells > 0 && shown.cells % 250 === 0 && shown.cells < 250 * 10, `${shown.cells} cells`);
      assert.equal(shown.note, note);
      // Where the table ends and the plain text begins.
      await turn.locator("[data-plain-note]").evaluate((el) => el.scrollIntoView({ block: "center" }));
      await shootThemes(view, "reply-wide-tables", [null, "tr"]);
    });
  });

  it("opens each stored session after a reload of the page, and one whose file was edited by hand", async () => {
    const { page } = view;
    await page.goto(suite.bridge.url);
    await signedIn();
    for (const [name, id, text] of [...stored, ["hand-edited", handEdited.id, handEdited.text]]) {
      await page.locator(`[data-session-row="${id}"] button`).first().click();
      await page.locator(`[data-conversation="${id}"]`).waitFor();
      await signedIn();
      // The nested reply is each session's first turn (the list's session went on after it);
      // its Markdown view loads on first use, so the turn is read once it is drawn.
      const first = page.locator("[data-turn]").first();
      await first.locator("[data-plain-note]").waitFor();
      const shown = await drawn(first);
      assert.equal(shown.note, "The rest of this reply is shown as plain text.", name);
      assert.ok(text.endsWith(shown.plain), name);
    }
    await screenshot(page, path.join(shots, "reply-hand-edited-dark.png"));
  });
});
