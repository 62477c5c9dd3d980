// The conversation view in Chromium through the bridge, with chat replies
// from the fake service: safe Markdown, code blocks and the copy button,
// notices with their actions, following a streamed reply, editing the last
// prompt, and the start screens.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { chatBucket, dataDir, eventuallyEqual } from "./harness.mjs";
import { chatReply, chatText, shootThemes, sse, startConversation } from "./conversation-page.mjs";

/** Polls a condition of the test's own records. */
async function until(condition, ms = 10_000) {
  const end = Date.now() + ms;
  while (!condition()) {
    if (Date.now() > end) throw new Error("timed out");
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

const reply = [
  "Links: [x](javascript:alert(1)) [m](mailto:a@b.c) [site](https://example.com/docs) ![chart](https://example.com/chart.png)",
  "",
  "Some <b>bold</b> words.",
  "",
  "<div>",
  "hello",
  "</div>",
  "",
  "<script>",
  "window.hacked = 1",
  "</script>",
  "",
  "| tool | use |",
  "|---|---|",
  "| grep | search |",
  "",
  "```",
  "plain text block",
  "```",
  "",
  "```ts",
  "const answer: number = 42;",
  "```",
].join("\n");

describe("the conversation view with chat replies", () => {
  let suite;
  let service;
  let bridge;
  let view;
  let project;

  before(async () => {
    project = mkdtempSync(path.join(tmpdir(), "vexlo-chat-project-"));
    writeFileSync(path.join(project, "VEXLO.md"), "# Notes\n");
    const dialogs = path.join(mkdtempSync(path.join(tmpdir(), "vexlo-dialogs-")), "script.json");
    writeFileSync(dialogs, JSON.stringify([project]));
    suite = await startConversation({
      env: { VEXLO_DIALOG_SCRIPT: dialogs },
      files: { "settings.json": JSON.stringify({ theme: "dark", lang: "en", langExplicit: true, defaultMode: "acceptEdits" }) },
      clock: true,
    });
    ({ service, bridge, view } = suite);
    await view.probe("signIn", "chat");
  });

  after(async () => {
    await suite?.stop();
    if (project) rmSync(project, { recursive: true, force: true });
  });

  const lastTurn = () => view.page.locator("[data-turn]").last();

  async function chat(prompt, ...replies) {
    await service.control("script", replies);
    await view.probe("send", prompt);
    await lastTurn().locator("[data-reply]").waitFor();
  }

  it("draws a reply's Markdown safely: no HTML, inert links, images as links, the page never leaves", async () => {
    const { page } = view;
    await chat("show me", chatText(reply));
    const md = page.locator("[data-turn] .md").last();
    assert.equal(await md.locator("img, b, script").count(), 0);
    const text = await md.innerText();
    assert.match(text, /bold/);
    assert.match(text, /hello/);
    assert.match(text, /window\.hacked = 1/);
    assert.equal(await page.evaluate(() => window.hacked), undefined);
    assert.equal(await md.locator(".table-wrap table td").first().innerText(), "grep");

    const before = view.opened().length;
    await md.getByText("x", { exact: true }).click();
    await md.getByText("m", { exact: true }).click();
    await md.getByText("m", { exact: true }).press("Enter");
    await md.getByText("site", { exact: true }).click();
    await md.getByText("chart", { exact: true }).click();
    await until(() => view.opened().length >= before + 2);
    assert.deepEqual(view.opened().slice(before), ["https://example.com/docs", "https://example.com/chart.png"]);
    assert.equal(new URL(page.url()).pathname, "/");
    const own = new URL(bridge.url).host;
    assert.deepEqual(view.requests.filter((url) => new URL(url).host !== own), []);
  });

  it("heads code blocks with their language, highlights only a named one, and copies a block", async () => {
    const { page } = view;
    const blocks = page.locator("[data-turn] [data-code-block]");
    assert.equal(await blocks.nth(0).locator("[data-code-language]").innerText(), "kod");
    assert.equal(await blocks.nth(0).locator("[class*='hljs-']").count(), 0);
    assert.equal(await blocks.nth(1).locator("[data-code-language]").innerText(), "ts");
    assert.ok((await blocks.nth(1).locator(".hljs-keyword").count()) > 0);

    const now = await page.evaluate(() => Date.now());
    await page.clock.pauseAt(now + 1_000);
    const button = blocks.nth(1).locator("[data-copy]");
    await button.click();
    await page.waitForSelector("[data-code-block] [data-copy='copied']");
    assert.equal(await button.innerText(), "Copied");
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), "const answer: number = 42;\n");
    await page.clock.runFor(1_499);
    await eventuallyEqual(() => button.getAttribute("data-copy"), "copied");
    await page.clock.runFor(1);
    await page.waitForSelector("[data-code-block] [data-copy='copied']", { state: "detached" });
    assert.equal(await button.innerText(), "Copy");
    await page.clock.resume();
    await shootThemes(view, "conversation-chat");
  });

  it("shows each failure's notice with its one action, and Retry without Regenerate", async () => {
    const { page, probe } = view;
    const shownDialog = () => probe("dialog");
    await chat("too fast", { method: "POST", path: "/api/chat", status: 429, body: { error: { code: "rate_limited" } } });
    const rate = lastTurn();
    assert.equal(await rate.locator("[data-notice]").getAttribute("data-notice"), "rate_limited");
    assert.equal(await rate.locator('[data-action="retry"]').count(), 1);
    assert.equal(await rate.locator('[data-action="regenerate"]').count(), 0);

    await chat("more", {
      method: "POST",
      path: "/api/chat",
      status: 402,
      body: { error: { code: "weekly_limit_reached", resetsAt: "2030-01-06T10:00:00Z" } },
    });
    await lastTurn().locator('[data-notice="limit_reached"] [data-action="notice-plans"]').click();
    assert.deepEqual(await shownDialog(), { kind: "settings", tab: "plan" });
    // The settings dialog covers the conversation: Escape closes it.
    await page.keyboard.press("Escape");
    await page.waitForSelector('[data-dialog="settings"]', { state: "detached" });

    await chat("again", chatReply(sse("delta", { text: "Part" }), sse("error", { code: "email_unverified" })));
    await lastTurn().locator('[data-notice="email_unverified"] [data-action="notice-verify"]').click();
    assert.deepEqual(await shownDialog(), { kind: "verify" });
    // The verification dialog covers the conversation: Escape closes it.
    await page.keyboard.press("Escape");
    await page.waitForSelector('[data-dialog="verify"]', { state: "detached" });
    await shootThemes(view, "conversation-notices");
  });

  it("writes the notices in Turkish when the page speaks Turkish", async () => {
    await view.probe("settings", { lang: "tr" });
    await view.probe("newSession", "chat");
    await chat("hızlı", { method: "POST", path: "/api/chat", status: 429, body: { error: { code: "rate_limited" } } });
    await chat("yine", chatReply(sse("error", { code: "email_unverified" })));
    assert.match(await lastTurn().locator("[data-notice]").innerText(), /E-posta adresin doğrulanmamış/);
    await shootThemes(view, "conversation-notices", ["tr"]);
    await view.probe("settings", { lang: "en" });
  });

  it("keeps the chat on screen when the data folder refuses its save, and says why and where", async () => {
    const data = dataDir(bridge.dir);
    const bucket = path.join(data, "sessions", chatBucket);
    const stored = () => readdirSync(bucket).filter((name) => name !== "index.json").length;
    const cases = [
      ["en", "the system doesn't allow writing there", (folder, cause) =>
        `Couldn't save this chat in ${folder}: ${cause}. It stays on screen and is saved in full once saving works again.`],
      ["tr", "sistem oraya yazmaya izin vermiyor", (folder, cause) =>
        `Bu sohbet ${folder} içine kaydedilemedi: ${cause}. Ekranda kalıyor; kaydetme yeniden çalıştığında tamamı kaydedilecek.`],
    ];
    const before = stored();
    execFileSync("chattr", ["+i", bucket]);
    try {
      for (const [lang, cause, toast] of cases) {
        await view.probe("settings", { lang });
        await view.probe("newSession", "chat");
        await chat(`refused ${lang}`, chatText("Kept."));
        await view.page.waitForSelector('[data-toast="error"]');
        assert.equal(await view.page.textContent('[data-toast="error"]'), toast(data, cause));
        assert.match(await lastTurn().innerText(), new RegExp(`refused ${lang}[\\s\\S]*Kept\\.`));
        await shootThemes(view, "save-refused", [lang]);
        await view.page.locator('[data-toast="error"] button[aria-label="close"]').click();
      }
      assert.equal(stored(), before);
    } finally {
      execFileSync("chattr", ["-i", bucket]);
      await view.probe("settings", { lang: "en" });
    }
  });

  // The conversation's scroller: where it stands, and a scroll the view has seen.
  const scroller = () => view.page.locator("[data-conversation]");
  const metrics = () => scroller().evaluate((el) => ({ top: el.scrollTop, bottom: el.scrollHeight - el.clientHeight }));
  const atBottom = () =>
    view.page.waitForFunction(() => {
      const el = document.querySelector("[data-conversation]");
      return el !== null && el.scrollTop === el.scrollHeight - el.clientHeight;
    });
  // A scroll is seen by the view at its scroll event, a frame later: wait for that event before appending.
  const scroll = ({ by = 0, fromBottom }) =>
    scroller().evaluate(
      (el, { by, fromBottom }) =>
        new Promise((resolve) => {
          el.addEventListener("scroll", resolve, { once: true });
          el.scrollTop = fromBottom === undefined ? el.scrollTop + by : el.scrollHeight - el.clientHeight - fromBottom;
        }),
      { by, fromBottom },
    );
  let part = 0;
  /** Streams `n` more lines into the reply of `startStream`, and waits until the view shows the last. */
  const appendLines = async (n) => {
    part += 1;
    for (let i = 0; i < n; i += 1) await view.probe("append", `Line ${i} of part ${part}, long enough to wrap a little.\n\n`);
    // The view draws at most once a frame, later on a busy page: wait until it shows the last line.
    await scroller().getByText(`Line ${n - 1} of part ${part},`).waitFor();
  };

  it("follows a streamed reply, holds when scrolled up, follows again near the bottom, and keeps its place across sessions", async () => {
    const { page, probe } = view;
    await probe("newSession", "chat");
    await probe("startStream", "a long answer");
    await scroller().waitFor();
    await page.locator('[data-thinking="live"]').waitFor();
    await appendLines(60);
    let m = await metrics();
    assert.ok(m.bottom > 1_000 && m.top === m.bottom, JSON.stringify(m));

    await scroll({ by: -300 });
    const held = (await metrics()).top;
    await appendLines(10);
    m = await metrics();
    assert.equal(m.top, held);
    assert.ok(m.bottom - m.top >= 300);

    await scroll({ fromBottom: 40 });
    await appendLines(10);
    m = await metrics();
    assert.equal(m.top, m.bottom);

    await scroll({ by: -500 });
    const before = await metrics();
    const id = (await probe("session")).id;
    await probe("newSession", "chat");
    await page.locator("[data-empty]").waitFor();
    await probe("openSession", id);
    // Shown again, the content grows back to its full height a little at a time;
    // the view must come to rest at its place, not at the bottom it was cut to.
    await page.waitForFunction(
      ({ top, bottom }) => {
        const el = document.querySelector("[data-conversation]");
        return el !== null && el.scrollHeight - el.clientHeight === bottom && el.scrollTop === top;
      },
      before,
    );
    await probe("endStream");
  });

  it("offers a way back to the latest while scrolled up during a reply, and shows a turn sent while scrolled up", async () => {
    const { page, probe } = view;
    await probe("newSession", "chat");
    await probe("startStream", "another long answer");
    await scroller().waitFor();
    await appendLines(60);
    const jump = page.locator('[data-action="jump-latest"]');
    assert.equal(await jump.count(), 0);
    await scroll({ by: -600 });
    await jump.waitFor();
    await shootThemes(view, "conversation-jump-latest", [null, "tr"]);
    await jump.click();
    await jump.waitFor({ state: "detached" });
    await atBottom();
    // Back at the bottom, the view follows the reply again.
    await appendLines(10);
    let m = await metrics();
    assert.equal(m.top, m.bottom);

    await scroll({ by: -600 });
    await jump.waitFor();
    await probe("endStream");
    // No reply is coming in: nothing to jump to.
    await jump.waitFor({ state: "detached" });
    m = await metrics();
    assert.ok(m.bottom - m.top >= 500, JSON.stringify(m));
    await chat("and then?", chatText("The answer comes into view."));
    await atBottom();
    assert.ok(await lastTurn().getByText("The answer comes into view.").isVisible());
    // The view follows the bottom again: the next reply stays in view too.
    await chat("once more?", chatText("Still in view."));
    await atBottom();
  });

  it("edits the last chat prompt in place: Escape cancels, Enter sends the new text as the last turn", async () => {
    const { page, probe } = view;
    await probe("newSession", "chat");
    await chat("first question", chatText("First answer."));
    await page.locator('[data-action="edit-last"]').click();
    const editor = page.locator("[data-edit-prompt] textarea");
    await editor.press("Escape");
    await page.locator("[data-edit-prompt]").waitFor({ state: "detached" });
    await page.evaluate(() => window.dispatchEvent(new Event("vexlo:edit-last")));
    await editor.fill("better question");
    await service.control("script", [chatText("Better answer.")]);
    await editor.press("Enter");
    await page.getByText("Better answer.").waitFor();
    const turns = (await probe("session")).turns;
    assert.deepEqual(
      turns.map((turn) => turn.prompt),
      ["better question"],
    );
  });

  it("shows the start screens: chat suggestions fill the composer, a code project is picked, /init runs", async () => {
    const { page, probe } = view;
    await probe("newSession", "chat");
    await page.locator('[data-empty="chat"] [data-persona-chip="none"]').waitFor();
    const filled = page.evaluate(
      () => new Promise((resolve) => window.addEventListener("vexlo:prefill-composer", (e) => resolve(e.detail), { once: true })),
    );
    await page.locator('[data-suggestion="explain"]').click();
    assert.equal(await filled, "Explain in simple terms: ");
    await shootThemes(view, "start-chat", ["en", "tr"]);

    await probe("newSession", "code");
    await page.locator('[data-empty="code"] [data-action="pick-folder"]').waitFor();
    await shootThemes(view, "start-code-no-project", ["en", "tr"]);
    await page.locator('[data-action="pick-folder"]').click();
    await page.locator('[data-suggestion="init"]').waitFor();
    assert.equal(await page.locator("[data-instructions]").getAttribute("data-instructions"), "yes");
    await shootThemes(view, "start-code", ["en", "tr"]);

    await page.locator('[data-suggestion="init"]').click();
    await lastTurn().locator("[data-reply] .md").waitFor();
    assert.equal(await lastTurn().locator("[data-prompt]").innerText(), "/init");
    await probe("newSession", "chat");
    await eventuallyEqual(() => page.locator("[data-side-panel]").count(), 0);
  });
});
