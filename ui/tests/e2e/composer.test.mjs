// The composer in Chromium through the bridge: file mentions from the real
// project list, slash commands, queueing and stopping, the permission modes,
// the notices above the text box, and its keys.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { shots } from "./conversation-page.mjs";
import { eventually, eventuallyEqual, screenshot, settled } from "./harness.mjs";
import { agentReply, chatReply, compose, done, sentBodies, shootThemes, sse, startRunPage, toolCall } from "./run-page.mjs";

const busyHint = "Work is in progress in another session. You can send when it finishes.";
const slowReply = (text) => agentReply(sse("delta", { text }), { sleep_ms: 600_000 }, done());

describe("the composer", () => {
  let suite, service, view, page;
  before(async () => {
    const projectFiles = { "README.md": "# readme\n", "lib/deep/app.ts": "x\n", "app/readme.md": "x\n", "src/app/x.ts": "x\n" };
    suite = await startRunPage({ projectFiles });
    ({ service, view, page } = suite);
  });
  after(() => suite?.stop());

  const rows = () => page.locator('[role="option"]').evaluateAll((els) => els.map((el) => el.dataset.suggestion));
  const typeFresh = async (text) => {
    await page.fill("#composer", "");
    await page.click("#composer");
    await page.keyboard.type(text);
  };
  const agentRequests = async () => (await sentBodies(service)).length;
  const stopped = async () => {
    await page.click('[data-action="stop"]');
    await suite.idle();
  };

  it("lists project files for an @ that starts a word, ranked by name, and keeps the list open on a folder", async () => {
    await typeFresh("see @app");
    await page.waitForSelector('[role="listbox"]');
    assert.deepEqual(await rows(), ["app/", "src/app/", "lib/deep/app.ts", "app/readme.md", "src/app/x.ts"]);
    assert.equal(await page.getAttribute('[role="option"]:first-child', "aria-selected"), "true");
    await page.keyboard.press("ArrowUp");
    await eventuallyEqual(() => page.getAttribute('[data-suggestion="src/app/x.ts"]', "aria-selected"), "true");
    await shootThemes(view, "composer-files");

    await typeFresh("x@");
    assert.equal(await page.locator('[role="listbox"]').count(), 0);

    await typeFresh("open @sr");
    assert.equal((await rows())[0], "src/");
    await page.keyboard.press("Tab");
    await eventuallyEqual(() => page.inputValue("#composer"), "open @src/");
    assert.deepEqual(await rows(), ["src/", "src/app/", "src/app/x.ts"]);
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("Enter");
    await eventuallyEqual(() => page.inputValue("#composer"), "open @src/app/x.ts ");
    assert.equal(await page.locator('[role="listbox"]').count(), 0);
    // Escape ends the mention with a space and does no more.
    await typeFresh("@READ");
    await page.keyboard.press("Escape");
    await eventuallyEqual(() => page.inputValue("#composer"), "@READ ");
    assert.equal(await page.locator('[role="listbox"]').count(), 0);
  });

  it("lists slash commands by prefix, warns of unknown ones and sends paths as prompts", async () => {
    await typeFresh("/c");
    assert.deepEqual(await rows(), ["clear", "compact"]);
    await shootThemes(view, "composer-commands", [null, "tr"]);
    for (const text of ["/x", "/compact please"]) {
      await typeFresh(text);
      assert.equal(await page.locator('[role="listbox"]').count(), 0, text);
    }
    const sent = await agentRequests();
    await typeFresh("/foo");
    await page.keyboard.press("Enter");
    await page.getByText("Unknown command: /foo").waitFor();
    assert.equal(await page.inputValue("#composer"), "");

    await service.control("script", agentReply(sse("delta", { text: "A path." }), done()));
    await compose(page, "/Users/me");
    await page.getByText("A path.").waitFor();
    const bodies = await sentBodies(service);
    assert.equal(bodies.length, sent + 1);
    assert.equal(bodies.at(-1).messages.at(-1).content, "/Users/me");
  });

  it("queues what is sent during a run, and Stop empties the queue", async () => {
    await service.control("script", slowReply("working"));
    await compose(page, "slow task");
    await page.getByText("working").waitFor();
    await typeFresh("then this");
    await page.keyboard.press("Enter");
    await page.getByText("Queued: 1 message(s)").waitFor();
    assert.equal(await page.getAttribute('[data-action="stop"]', "title"), "Stop (Esc)");
    // The Escape that closes the list stops nothing.
    await typeFresh("@READ");
    await page.keyboard.press("Escape");
    await eventuallyEqual(() => page.locator('[role="listbox"]').count(), 0);
    assert.equal((await suite.state()).running, true);
    await page.fill("#composer", "");
    const before = suite.aborts();
    await stopped();
    assert.deepEqual((await suite.state()).queue, []);
    assert.equal(suite.aborts(), before + 1);
    assert.equal(await page.getByText("Queued:").count(), 0);
  });

  it("cycles the permission mode with Shift+Tab and picks one from its menu", async () => {
    await page.click("#composer");
    const modes = [];
    for (let i = 0; i < 3; i += 1) {
      await page.keyboard.press("Shift+Tab");
      modes.push(await page.getAttribute("[data-perm-mode]", "data-perm-mode"));
    }
    assert.deepEqual(modes, ["acceptEdits", "plan", "ask"]);
    assert.equal(await page.getAttribute("[data-perm-mode]", "title"), "Mode (Shift+Tab)");
    await page.click("[data-perm-mode]");
    await eventuallyEqual(async () => page.locator("[data-perm-option]").evaluateAll((els) => els.map((el) => el.dataset.permOption)), [
      "ask",
      "acceptEdits",
      "plan",
    ]);
    await shootThemes(view, "composer-modes", [null, "tr"]);
    await page.click('[data-perm-option="plan"]');
    await eventuallyEqual(async () => (await suite.state()).permMode, "plan");
    assert.equal(await page.locator("[data-perm-option]").count(), 0);
    await page.click("[data-perm-mode]");
    await page.mouse.click(640, 300);
    await eventuallyEqual(() => page.locator("[data-perm-option]").count(), 0);
    await page.click("[data-perm-mode]");
    await page.click('[data-perm-option="ask"]');
  });

  it("warns from 80 % of the weekly usage up to, not including, 100 %", async () => {
    const usage = async (percent) => {
      await service.control("script", { method: "GET", path: "/api/usage", body: { percent } });
      await view.probe("refreshUsage");
    };
    await usage(79.6);
    const warning = page.locator("[data-usage-warning]");
    assert.equal(await warning.innerText().then((text) => text.includes("weekly limit (80%)")), true);
    await shootThemes(view, "notice-usage", [null, "tr"]);
    await usage(100);
    await warning.waitFor({ state: "detached" });
  });

  it("shows the project's servers waiting for review above the composer", async () => {
    await view.probe("setMcp", {
      servers: [{ key: "p:x:docs", scope: "project", name: "docs", review: "needs_review", status: "stopped", enabled: true, tools: [] }],
      projectFile: { present: true, error: null, invalid: [] },
    });
    await page.locator("[data-mcp-banner]").waitFor();
    await shootThemes(view, "notice-mcp-review");
    await page.locator("[data-mcp-banner] button").click();
    await eventuallyEqual(async () => (await suite.state()).dialog, "mcpReview");
    await view.probe("openDialog", null);
    await view.probe("setMcp", { servers: [], projectFile: { present: false, error: null, invalid: [] } });
  });

  it("with a run in another session sends only slash commands, and leads there", async () => {
    await service.control("script", slowReply("elsewhere"));
    await compose(page, "long task");
    await page.getByText("elsewhere").waitFor();
    await page.keyboard.press("Control+n");
    const notice = page.locator('[data-run-notice="running"]');
    await notice.waitFor();
    assert.equal(await notice.innerText().then((text) => text.includes(busyHint)), true);
    await typeFresh("hello");
    assert.equal(await page.isDisabled('[data-action="send"]'), true);
    assert.equal(await page.getAttribute('[data-action="send"]', "title"), busyHint);
    await page.keyboard.press("Enter");
    await eventuallyEqual(() => page.inputValue("#composer"), "hello");
    await shootThemes(view, "notice-run-running", [null, "tr"]);
    await view.probe("clearToasts");
    await typeFresh("/compact");
    await page.keyboard.press("Enter");
    await page.locator(`text=${busyHint}`).nth(1).waitFor();
    assert.deepEqual((await suite.state()).toasts, [["warn", busyHint]]);
    assert.equal(await page.inputValue("#composer"), "");

    await notice.locator('[data-action="goto-run"]').click();
    await page.waitForSelector('[data-action="stop"]');
    assert.equal((await suite.state()).session, (await suite.state()).runSession);
    await stopped();
  });

  it("keeps a prompt sent while another session waits on a card, with the busy hint in both languages", async () => {
    await service.control("script", [
      agentReply(sse("delta", { text: "About to list." }), toolCall("l1", "run_command", { command: "ls" }), done("tool_calls")),
    ]);
    await page.keyboard.press("Control+n");
    await compose(page, "list the files");
    const card = page.locator('[data-approval="run_command"]');
    await card.waitFor();
    const sent = await agentRequests();
    await page.keyboard.press("Control+n");
    await page.locator('[data-run-notice="approval"]').waitFor();
    const hints = {
      en: [busyHint, "Go to session"],
      tr: ["Başka bir oturumda çalışma sürüyor. Bittiğinde gönderebilirsin.", "Oturuma git"],
    };
    for (const [lang, [hint, go]] of Object.entries(hints)) {
      for (const theme of ["dark", "light"]) {
        await view.probe("settings", { lang, theme });
        await view.probe("clearToasts");
        await typeFresh("merhaba");
        await page.keyboard.press("Enter");
        const toast = page.locator('[data-toast="warn"]');
        await toast.waitFor();
        assert.deepEqual((await suite.state()).toasts, [["warn", hint]]);
        assert.equal(await toast.locator("button").first().innerText(), go);
        assert.equal(await page.inputValue("#composer"), "merhaba");
        await settled(page);
        await screenshot(page, path.join(shots, `busy-hint-${theme}-${lang}.png`));
      }
    }
    // A prompt that begins with a path is a prompt too: it stays in the box.
    await view.probe("settings", { theme: "dark", lang: "en" });
    await view.probe("clearToasts");
    await typeFresh("/etc/hosts looks wrong");
    await page.keyboard.press("Enter");
    await page.locator('[data-toast="warn"]').waitFor();
    assert.deepEqual((await suite.state()).toasts, [["warn", busyHint]]);
    assert.equal(await page.inputValue("#composer"), "/etc/hosts looks wrong");
    assert.equal(await agentRequests(), sent);
    await page.locator('[data-toast="warn"] button').first().click();
    await card.waitFor();
    assert.equal((await suite.state()).session, (await suite.state()).runSession);
    await stopped();
  });

  it("keeps each session's own draft across switches and Go to session", async () => {
    await page.keyboard.press("Control+n");
    await service.control("script", agentReply(sse("delta", { text: "B is stored." }), done()));
    await compose(page, "first in B");
    await page.getByText("B is stored.").waitFor();
    const b = (await suite.state()).session;
    await page.waitForSelector(`[data-session-row="${b}"]`);

    await service.control("script", agentReply(toolCall("d1", "run_command", { command: "ls" }), done("tool_calls")));
    await page.keyboard.press("Control+n");
    await compose(page, "list for A");
    const card = page.locator('[data-approval="run_command"]');
    await card.waitFor();
    const a = (await suite.state()).session;
    await typeFresh("note for A");

    await page.click(`[data-session-row="${b}"]`);
    await eventuallyEqual(async () => (await suite.state()).session, b);
    assert.equal(await page.inputValue("#composer"), "");
    await typeFresh("Hello from B");
    await view.probe("clearToasts");
    await page.keyboard.press("Enter");
    await page.locator('[data-toast="warn"] button').first().click();
    await card.waitFor();
    assert.equal((await suite.state()).session, a);
    await eventuallyEqual(() => page.inputValue("#composer"), "note for A");
    await view.probe("clearToasts");
    await shootThemes(view, "composer-draft-per-session", [null, "tr"]);

    await page.click(`[data-session-row="${b}"]`);
    await eventuallyEqual(() => page.inputValue("#composer"), "Hello from B");
    await page.locator('[data-run-notice] [data-action="goto-run"]').click();
    await card.waitFor();
    await eventuallyEqual(() => page.inputValue("#composer"), "note for A");
    // Sent in A, the draft is A's own turn's text, and B's draft stays B's.
    await page.keyboard.press("Control+l");
    await page.keyboard.press("Enter");
    await eventuallyEqual(async () => (await suite.state()).queue, ["note for A"]);
    assert.equal(await page.inputValue("#composer"), "");
    await page.keyboard.press("Control+n");
    assert.equal(await page.inputValue("#composer"), "");
    await page.click(`[data-session-row="${b}"]`);
    await eventuallyEqual(() => page.inputValue("#composer"), "Hello from B");
    await page.locator('[data-run-notice] [data-action="goto-run"]').click();
    await stopped();
    await page.click(`[data-session-row="${b}"]`);
    await eventuallyEqual(() => page.inputValue("#composer"), "Hello from B");
    await page.fill("#composer", "");
  });

  it("keeps the chat column 480 px wide at 960 px: the side panel gives way to a sidebar the user expands, until it is opened again or there is room", async () => {
    const sidebar = () => page.getAttribute("[data-sidebar]", "data-sidebar");
    const panel = () => page.locator("[data-side-panel]").count();
    const column = () => page.$eval("main", (el) => el.getBoundingClientRect().width);
    const resize = async (width, height) => {
      await page.setViewportSize({ width, height });
      await page.waitForFunction((wanted) => window.innerWidth === wanted, width);
    };
    await page.waitForSelector("[data-side-panel]");
    try {
      await resize(960, 820);
      await eventuallyEqual(sidebar, "rail", "the sidebar beside the panel");
      assert.equal(await panel(), 1);
      await page.click('[data-action="expand-sidebar"]');
      await eventuallyEqual(sidebar, "full", "the sidebar the user expanded");
      await eventuallyEqual(panel, 0, "the panel given way");
      assert.ok((await column()) >= 480, `the chat column is ${await column()} px`);
      assert.equal(await page.getAttribute('[data-action="toggle-panel"]', "aria-pressed"), "false");
      // The title bar's title and chips share what room is left: the title keeps some of its letters, and no
      // chip runs under the context figures beside them.
      const header = await page.$eval("[data-session-title]", (title) => ({
        title: title.getBoundingClientRect().width,
        chips: Math.max(...[...title.parentElement.children].map((el) => el.getBoundingClientRect().right)),
        room: title.parentElement.getBoundingClientRect().right,
        status: document.querySelector("[data-context]").getBoundingClientRect().left,
      }));
      assert.ok(header.title >= 30, JSON.stringify(header));
      assert.ok(header.chips <= Math.min(header.room, header.status), JSON.stringify(header));
      await page.mouse.move(620, 300);
      await shootThemes(view, "narrow-panel-gave-way", [null, "tr"]);
      // Opened again, the panel shows and the sidebar gives way; the setting never changed.
      await page.click('[data-action="toggle-panel"]');
      await eventuallyEqual(panel, 1, "the panel opened again");
      await eventuallyEqual(sidebar, "rail", "the sidebar given way to the panel");
      assert.ok((await column()) >= 480, `the chat column is ${await column()} px`);
      assert.equal(JSON.parse(readFileSync(path.join(suite.dataDir, "settings.json"), "utf8")).panelOpen !== false, true);
      // Room for both: both whole.
      await page.click('[data-action="expand-sidebar"]');
      await eventuallyEqual(panel, 0, "the panel given way again");
      await resize(1280, 820);
      await eventuallyEqual(panel, 1, "the panel with room");
      assert.equal(await sidebar(), "full");
    } finally {
      await resize(1280, 820);
    }
  });

  it("opens the last chat prompt's editor on Up in an empty composer, never in code mode; Ctrl+L focuses it", async () => {
    await page.click("#composer");
    await page.keyboard.press("ArrowUp");
    await eventuallyEqual(() => page.locator("[data-edit-prompt]").count(), 0);

    await page.keyboard.press("Control+1");
    await page.locator("[data-local-notice]").waitFor();
    // No file list in chat mode.
    await typeFresh("see @");
    assert.equal(await page.locator('[role="listbox"]').count(), 0);
    await page.fill("#composer", "");
    await shootThemes(view, "notice-local-data", [null, "tr"]);
    await service.control("script", chatReply(sse("delta", { text: "Hi there." }), done()));
    await compose(page, "hello chat");
    await page.getByText("Hi there.").waitFor();
    await page.waitForSelector('[data-action="send"]');
    await page.keyboard.press("ArrowUp");
    await page.locator("[data-edit-prompt]").waitFor();
    await page.keyboard.press("Escape");

    await page.click('[data-action="dismiss-local-notice"]');
    await page.locator("[data-local-notice]").waitFor({ state: "detached" });
    const stored = () => JSON.parse(readFileSync(path.join(suite.dataDir, "settings.json"), "utf8"));
    await eventually(() => stored().localNoticeDismissed === true, "the dismissed notice in settings.json");

    await page.mouse.click(640, 200);
    await page.keyboard.press("Control+l");
    await eventuallyEqual(() => page.evaluate(() => document.activeElement?.id), "composer");
    await page.keyboard.press("Control+2");
  });
});
