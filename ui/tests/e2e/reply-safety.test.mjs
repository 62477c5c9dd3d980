// Replies built to break the page, in Chromium through the bridge: quotes,
// emphasis and lists nested thousands deep, streamed by the fake service;
// the page stays, each reply is drawn as Markdown up to its caps and as plain
// text after them. After a reload of the real page each stored session opens,
// and so does one whose file was edited by hand.
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { chatReply, sessionFile, shootThemes, shots, sse, startConversation } from "./conversation-page.mjs";
import { chatBucket, dataDir, eventually } from "./harness.mjs";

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
const at = Date.UTC(2026, 0, 5);
const handEditedFiles = {
  [path.join("sessions", chatBucket, `${handEdited.id}.json`)]: JSON.stringify({
    id: handEdited.id,
    mode: "chat",
    title: "Edited by hand",
    createdAt: at,
    updatedAt: at,
    turns: [
      {
        id: "t1",
        prompt: "What was it?",
        startedAt: at,
        endedAt: at,
        status: "done",
        kind: "normal",
        credits: 0,
        changes: [],
        blocks: [{ id: "b1", type: "text", text: handEdited.text }],
      },
    ],
    api: [],
    todos: [],
    pendingNotes: [],
    persona: null,
    pinnedAt: null,
  }),
  [path.join("sessions", chatBucket, "index.json")]: JSON.stringify([
    { id: handEdited.id, title: "Edited by hand", mode: "chat", createdAt: at, updatedAt: at, turnCount: 1, pinnedAt: null, personaAvatar: null },
  ]),
};

describe("replies built to break the page", () => {
  let suite;
  let view;
  const stored = [];

  before(async () => {
    suite = await startConversation({
      files: { "settings.json": JSON.stringify({ theme: "dark", lang: "en", langExplicit: true }), ...handEditedFiles },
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
  const signedIn = () => view.page.locator('[data-screen="signed-in"]').waitFor({ timeout: 5_000 });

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
    await page.screenshot({ path: path.join(shots, "reply-hand-edited-dark.png") });
  });
});
