// The sidebar, the project picker, the usage card and the characters screens
// in Chromium, against the real native commands through `vexlo-driver --serve`
// and the fake service (its address from VEXLO_API_URL).
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, realpathSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { inflateSync } from "node:zlib";

import { dataDir, settled } from "./harness.mjs";
import { bucketPrefix, chatBucket, eventuallyEqual, projectKey, shootAll, startScreens, storedSessions } from "./screens-page.mjs";

/** The colour of a one-pixel PNG (a screenshot's 1×1 clip), as [red, green, blue]. */
function onlyPixel(png) {
  const data = [];
  let colourType = 0;
  for (let at = 8; at < png.length; ) {
    const length = png.readUInt32BE(at);
    const type = png.toString("latin1", at + 4, at + 8);
    if (type === "IHDR") colourType = png[at + 17];
    if (type === "IDAT") data.push(png.subarray(at + 8, at + 8 + length));
    at += 12 + length;
  }
  assert.ok(colourType === 2 || colourType === 6, `colour type ${colourType}`);
  // One row of one pixel: every filter leaves its bytes as they are (there is nothing before or above it).
  return [...inflateSync(Buffer.concat(data)).subarray(1, 4)];
}

describe("the sidebar, projects, usage and characters", () => {
  let folders;
  let project;
  let env;
  let view;

  const state = () => view.probe("state");
  const rows = (page = view.page) => page.$$eval("[data-session-row]", (els) => els.map((el) => el.dataset.sessionRow));
  const rowMenu = async (id) => {
    await view.page.click(`[data-session-row="${id}"] [data-action="row-menu"]`);
    return view.page.$$eval(`[data-row-menu="${id}"] [data-menu]`, (els) => els.map((el) => el.dataset.menu));
  };
  const toasts = async () => (await state()).toasts;

  before(async () => {
    folders = realpathSync(mkdtempSync(path.join(tmpdir(), "vexlo-projects-")));
    project = path.join(folders, "demo");
    mkdirSync(project);
    const recent = Array.from({ length: 10 }, (_, i) => ({ path: `/gone/p${i}`, name: `p${i}`, lastOpened: i }));
    env = await startScreens({
      files: {
        ...storedSessions(chatBucket, [
          { id: "alpha", title: "Alpha notes", updatedAt: Date.now() - 3 * 60_000 },
          { id: "beta", title: "Beta plan", updatedAt: Date.now() - 2 * 3_600_000 },
          { id: "gamma", title: "Gamma", updatedAt: Date.now() - 3 * 86_400_000, pinnedAt: Date.now() - 1_000 },
        ]),
        ...storedSessions(bucketPrefix + projectKey(project), [{ id: "fix", title: "Fix the tests", mode: "code" }]),
        "settings.json": JSON.stringify({ lastMode: "chat", recentProjects: recent }),
      },
    });
    view = await env.open();
    await view.page.waitForSelector('[data-session-row="alpha"]');
  });

  it("searches 200 ms after the last key, shows every session for a blank text, and searches nothing in code mode without a project", async () => {
    const timed = await env.open({ clock: true, signIn: false });
    try {
      const { page } = timed;
      await page.waitForSelector('[data-session-row="alpha"]');
      await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1_000);
      const from = timed.commands.length;
      const search = page.locator("#session-search");
      await search.pressSequentially("alp");
      await page.clock.runFor(199);
      assert.deepEqual(timed.sent("sessions_search", from), []);
      await page.clock.runFor(1);
      await page.waitForFunction(() => document.querySelectorAll("[data-session-row]").length === 1);
      assert.deepEqual(timed.sent("sessions_search", from).map((c) => c.args), [{ bucket: chatBucket, query: "alp" }]);
      assert.deepEqual(await rows(page), ["alpha"]);

      await search.fill("   ");
      await page.clock.runFor(200);
      await page.waitForFunction(() => document.querySelectorAll("[data-session-row]").length === 3);
      await search.fill("nothing like it");
      await page.clock.runFor(200);
      await page.waitForSelector('[data-list-empty="sidebar.noResults"]');

      await page.click('[data-mode-tab="code"]');
      const before = timed.sent("sessions_search").length;
      await search.fill("fix");
      await page.clock.runFor(400);
      await page.waitForSelector('[data-list-empty="sidebar.noProject"]');
      assert.equal(timed.sent("sessions_search").length, before);
      await page.click('[data-mode-tab="chat"]');
      await page.clock.resume();
    } finally {
      await timed.close();
    }
  });

  it("exports a chat through the save dialog as Markdown and JSON, pins it, and offers no export for a code session", async () => {
    assert.deepEqual(await rows(), ["gamma", "alpha", "beta"]);
    assert.deepEqual(await rowMenu("alpha"), ["rename", "pin", "export-md", "export-json", "delete"]);
    await shootAll(view, "sidebar-row-menu", () => view.page.waitForSelector('[data-row-menu="alpha"]'));
    const md = path.join(folders, "alpha.md");
    const json = path.join(folders, "alpha.json");
    env.answerDialogs(md, json);
    await view.page.click('[data-row-menu="alpha"] [data-menu="export-md"]');
    await view.page.waitForSelector("[data-row-menu]", { state: "detached" });
    await eventuallyEqual(async () => (await toasts()).some(([, text]) => text === `Chat saved as ${md}.` || text === "Chat saved as alpha.md."), true, "the export toast");
    assert.match(readFileSync(md, "utf8"), /^# Alpha notes\n\n_Exported at: .+_\n\n## You\n/);
    await rowMenu("alpha");
    await view.page.click('[data-row-menu="alpha"] [data-menu="export-json"]');
    await eventuallyEqual(async () => env.dialogRequests().length, 2, "two save dialogs");
    await eventuallyEqual(async () => {
      try {
        return JSON.parse(readFileSync(json, "utf8")).conversation.title;
      } catch {
        return null;
      }
    }, "Alpha notes", "the JSON export");
    assert.deepEqual(env.dialogRequests().map((r) => [r.kind, r.suggestedName]), [["save", "alpha-notes.md"], ["save", "alpha-notes.json"]]);

    await rowMenu("alpha");
    await view.page.click('[data-row-menu="alpha"] [data-menu="pin"]');
    await view.page.waitForSelector('[data-group="pinned"] [data-session-row="alpha"]');
    await rowMenu("beta");
    await view.page.click('[data-row-menu="beta"] [data-menu="rename"]');
    await eventuallyEqual(async () => (await state()).dialog, { kind: "rename", id: "beta", title: "Beta plan" });
    await view.probe("openDialog", null);

    await view.probe("openProject", project);
    await view.page.click('[data-mode-tab="code"]');
    await view.page.waitForSelector('[data-session-row="fix"]');
    assert.deepEqual(await rowMenu("fix"), ["rename", "pin", "delete"]);
    await view.page.keyboard.press("Escape");
    await view.page.waitForSelector("[data-row-menu]", { state: "detached" });
    // From the keyboard: the menu starts on its first entry, the arrows stop at
    // the ends, and Escape gives the focus back to the row's button.
    const focused = () => view.page.evaluate(() => document.activeElement?.dataset.menu ?? document.activeElement?.dataset.action ?? null);
    await view.page.focus('[data-session-row="fix"] [data-action="row-menu"]');
    await view.page.keyboard.press("Enter");
    await view.page.waitForSelector('[data-row-menu="fix"]');
    assert.equal(await focused(), "rename");
    const steps = [["ArrowUp", "rename"], ["ArrowDown", "pin"], ["End", "delete"], ["ArrowDown", "delete"], ["Home", "rename"]];
    for (const [key, entry] of steps) {
      await view.page.keyboard.press(key);
      assert.equal(await focused(), entry, key);
    }
    await view.page.keyboard.press("Escape");
    await view.page.waitForSelector("[data-row-menu]", { state: "detached" });
    assert.equal(await focused(), "row-menu");
    await view.page.click('[data-mode-tab="chat"]');
    await view.page.waitForSelector('[data-session-row="beta"]');
  });

  it("keeps a background run's live title and dot, and shows the approval pill while it waits", async () => {
    await view.probe("openSession", "beta");
    await view.probe("startRun", "Beta, now live");
    await view.probe("openSession", "gamma");
    const row = view.page.locator('[data-session-row="beta"]');
    await view.page.waitForSelector('[data-session-row="beta"][data-run-state="running"]');
    assert.equal(await row.locator("[data-row-title]").textContent(), "Beta, now live");
    assert.equal(await row.locator("[data-run-dot]").count(), 1);
    await view.probe("waitForApproval", true);
    await view.page.waitForSelector('[data-session-row="beta"][data-run-state="approval"]');
    assert.equal(await row.locator("[data-approval-pill]").textContent(), "Needs approval");
    assert.equal(await row.locator("[data-run-dot]").count(), 0);
    await view.probe("set", { usage: { percent: 64, resetsAt: "2026-12-14T09:00:00Z", planKey: "pro" } });
    await shootAll(view, "sidebar");
    await view.probe("waitForApproval", false);
    await view.probe("endRun");
    await view.page.waitForSelector('[data-session-row="beta"]:not([data-run-state])');
    // The end of a run reads the usage again: the fake service's figure.
    await view.page.waitForSelector('[data-usage="12"]');
  });

  it("shows the usage card's percent and bar, in the warning colour from 80 %", async () => {
    const card = async (usage) => {
      await view.probe("set", { usage });
      return view.page.$eval("[data-usage]", (el) => {
        const probe = document.createElement("span");
        probe.style.color = "var(--warning)";
        document.body.append(probe);
        const warning = getComputedStyle(probe).color;
        probe.remove();
        const percent = el.querySelector("[data-usage-percent]");
        return {
          text: percent?.textContent ?? null,
          warning: percent ? getComputedStyle(percent).color === warning : null,
          bar: el.querySelector("[data-usage-bar]")?.style.width ?? null,
        };
      });
    };
    assert.deepEqual(await card(null), { text: null, warning: null, bar: null });
    assert.deepEqual(await card({ percent: 79.5, resetsAt: "2026-12-14T09:00:00Z", planKey: "pro" }), { text: "80%", warning: true, bar: "80%" });
    assert.deepEqual(await card({ percent: 79.4 }), { text: "79%", warning: false, bar: "79%" });
    assert.deepEqual(await card({ percent: 0 }), { text: "0%", warning: false, bar: "2%" });
    assert.deepEqual(await card({ percent: 150, verificationRequired: true }), { text: "100%", warning: true, bar: "100%" });
    await view.page.click('[data-usage] [data-action="verify"]');
    await eventuallyEqual(async () => (await state()).dialog, { kind: "verify" });
    await view.probe("openDialog", null);
    await view.page.waitForSelector('[data-dialog="verify"]', { state: "detached" });
    await view.page.click("[data-usage]", { position: { x: 12, y: 10 } });
    await eventuallyEqual(async () => (await state()).dialog, { kind: "usage" });
    await view.probe("openDialog", null);
    await view.probe("set", { usage: { percent: 42, resetsAt: "2026-12-14T09:00:00Z", planKey: "pro" } });
  });

  it("opens a chosen folder at the head of at most ten recent projects, keeps folders apart by case, and toasts a failed open", async () => {
    const upper = path.join(folders, "Work");
    const lower = path.join(folders, "work");
    mkdirSync(upper);
    mkdirSync(lower);
    await view.page.click('[data-mode-tab="code"]');
    const pick = async (answer) => {
      env.answerDialogs(answer);
      await view.page.click('[data-action="project-menu"]');
      await view.page.click('[data-action="open-folder"]');
      await view.page.waitForSelector('[data-project-picker="closed"]');
    };
    await pick(upper);
    await eventuallyEqual(async () => (await state()).project?.path, upper, "the first folder open");
    await pick(lower);
    await eventuallyEqual(async () => (await state()).project?.path, lower, "the second folder open");
    const recent = () => env.stored("settings.json").recentProjects.map((entry) => entry.path);
    await eventuallyEqual(async () => recent().slice(0, 3), [lower, upper, project], "the recent list");
    assert.equal(recent().length, 10);
    assert.equal(await view.page.textContent("[data-project-name]"), "work");

    await pick(path.join(folders, "missing"));
    await eventuallyEqual(async () => (await toasts()).some(([level, text]) => level === "error" && text.startsWith("Could not open folder: ")), true, "the failure toast");
    assert.equal((await state()).project.path, lower);

    await view.page.click('[data-action="project-menu"]');
    await view.page.hover(`[data-recent="${upper}"]`);
    await shootAll(view, "sidebar-projects", () => view.page.waitForSelector('[data-project-picker="open"]'));
    await view.page.click(`[data-recent="${upper}"] [data-action="forget-recent"]`);
    await eventuallyEqual(async () => recent().includes(upper), false, "the forgotten folder");
    assert.ok(await view.page.$('[data-project-picker="open"]'));
    await view.page.keyboard.press("Escape");
    await view.page.waitForSelector('[data-project-picker="closed"]');
  });

  it("gives the message box the focus after opening a session, Ctrl+N from a session row, New session and the mode switch", async () => {
    const { page } = view;
    /** The focused element: the message box, a session row's id, or its tag. */
    const focused = () =>
      page.evaluate(() => {
        const element = document.activeElement;
        return element?.id || element?.closest("[data-session-row]")?.getAttribute("data-session-row") || element?.tagName;
      });
    await page.click('[data-mode-tab="chat"]');
    await page.click('[data-session-row="beta"] button');
    await eventuallyEqual(async () => (await state()).session.id, "beta", "the opened session");
    await eventuallyEqual(focused, "composer", "the focus after opening a session");

    await page.focus('[data-session-row="alpha"] button');
    assert.equal(await focused(), "alpha");
    await page.keyboard.press("Control+n");
    await eventuallyEqual(focused, "composer", "the focus after Ctrl+N");
    // Typed text goes to the message box; a space no longer opens the row.
    await page.keyboard.type(" hello");
    await eventuallyEqual(() => page.inputValue("#composer"), " hello");
    assert.notEqual((await state()).session.id, "alpha");
    await page.fill("#composer", "");

    await page.click('[data-sidebar="full"] [data-action="new-session"]');
    await eventuallyEqual(focused, "composer", "the focus after New session");
    await page.click('[data-mode-tab="code"]');
    await eventuallyEqual(focused, "composer", "the focus after the switch to code");
    await page.click('[data-mode-tab="chat"]');
    await eventuallyEqual(focused, "composer", "the focus after the switch to chat");
  });

  it("collapses to a rail without search, list, usage or project, whose mode buttons still switch", async () => {
    await view.page.click('[data-action="collapse-sidebar"]');
    await view.page.waitForSelector('[data-sidebar="rail"]');
    assert.equal(await view.page.$("#session-search, [data-session-list], [data-usage], [data-project-picker]"), null);
    await eventuallyEqual(async () => env.stored("settings.json").sidebarCollapsed, true, "the stored collapse");
    await view.page.click('[data-sidebar="rail"] [data-action="mode-chat"]');
    await eventuallyEqual(async () => (await state()).mode, "chat");
    await shootAll(view, "sidebar-rail");
    await view.page.click('[data-action="expand-sidebar"]');
    await view.page.waitForSelector('[data-sidebar="full"]');
  });

  it("gives way to its rail where the chat column would fall under 480 px, comes back as the window widens, and keeps the user's own choice", async () => {
    const { page } = view;
    const shown = () => page.getAttribute("[data-sidebar]", "data-sidebar");
    const width = (selector) => page.$eval(selector, (el) => el.getBoundingClientRect().width);
    /** Resizes the window and waits until the page has drawn the new size. */
    const resize = async (w, h) => {
      await page.setViewportSize({ width: w, height: h });
      await page.waitForFunction((wanted) => window.innerWidth === wanted, w);
      await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    };
    await page.click('[data-mode-tab="code"]');
    await view.probe("openProject", project);
    await page.click('[data-session-row="fix"]');
    await page.waitForSelector("[data-side-panel]");
    assert.equal(await shown(), "full");
    try {
      // The smallest window with the side panel open: the sidebar makes way, as if collapsed, without storing it.
      await resize(960, 640);
      await eventuallyEqual(shown, "rail", "the sidebar at 960 px beside the panel");
      assert.equal(await width("[data-titlebar-strip]"), 56);
      assert.ok((await width("main")) >= 480, `the chat column is ${await width("main")} px`);
      assert.equal(await page.textContent("[data-session-title]"), "Fix the tests");
      assert.equal(env.stored("settings.json").sidebarCollapsed, false);
      await shootAll(view, "narrow-window");
      // The panel closed leaves room for the sidebar; open again, it takes it.
      await page.click('[data-action="toggle-panel"]');
      await eventuallyEqual(shown, "full", "the sidebar at 960 px without the panel");
      await page.click('[data-action="toggle-panel"]');
      await eventuallyEqual(shown, "rail", "the sidebar at 960 px with the panel again");
      // A wider window: back.
      await resize(1280, 820);
      await eventuallyEqual(shown, "full", "the sidebar at 1,280 px");
      assert.equal(await width("[data-titlebar-strip]"), 272);

      // An expand the user chooses where the sidebar does not fit holds there...
      await resize(960, 640);
      await eventuallyEqual(shown, "rail", "the sidebar narrowed again");
      await page.click('[data-action="expand-sidebar"]');
      await eventuallyEqual(shown, "full", "the sidebar expanded at 960 px");
      await resize(1000, 640);
      assert.equal(await shown(), "full");
      // ... until the window is wide enough again: the next narrowing makes way again.
      await resize(1280, 820);
      await resize(960, 640);
      await eventuallyEqual(shown, "rail", "the sidebar after widening and narrowing");

      // A collapse the user chooses holds in a wide window, and an expand there brings it back.
      await resize(1280, 820);
      await eventuallyEqual(shown, "full", "the sidebar widened once more");
      await page.click('[data-action="collapse-sidebar"]');
      await eventuallyEqual(shown, "rail", "the sidebar collapsed");
      await resize(960, 640);
      await resize(1280, 820);
      assert.equal(await shown(), "rail");
      await eventuallyEqual(async () => env.stored("settings.json").sidebarCollapsed, true, "the stored collapse");
      await page.click('[data-action="expand-sidebar"]');
      await eventuallyEqual(shown, "full", "the sidebar expanded at 1,280 px");
      await eventuallyEqual(async () => env.stored("settings.json").sidebarCollapsed, false, "the stored expand");
      // That expand, where the sidebar fitted, chose nothing for a narrower window: it makes way there again.
      await resize(960, 640);
      await eventuallyEqual(shown, "rail", "the sidebar narrowed after a collapse and an expand at 1,280 px");
      assert.ok((await width("main")) >= 480, `the chat column is ${await width("main")} px`);

      // At exactly 1,052 px the whole sidebar leaves the chat column its 480 px beside the panel; a pixel less, it does not.
      await resize(1052, 640);
      await eventuallyEqual(shown, "full", "the sidebar at 1,052 px");
      assert.equal(await width("main"), 480);
      await resize(1051, 640);
      await eventuallyEqual(shown, "rail", "the sidebar at 1,051 px");
    } finally {
      await resize(1280, 820);
      await view.probe("settings", { sidebarCollapsed: false, panelOpen: true });
      await page.click('[data-mode-tab="chat"]');
    }
  });

  it("checks a character's avatar in the editor, refuses a 31st, and keeps a failed delete's confirmation open", async () => {
    await view.page.click('[data-mode-tab="chat"]');
    await view.page.click('[data-sidebar="full"] [data-action="characters"]');
    await view.page.waitForSelector('[data-screen-main="characters"]');
    await view.page.click('[data-screen-main="characters"] header [data-action="new-character"]');
    const editor = view.page.locator('[data-dialog="persona-editor"]');
    await editor.locator('input[name="personaName"]').fill("ilkay");
    const tile = editor.locator("[data-persona-preview] [aria-hidden]").first();
    for (const [avatar, shown] of [
      ["TP", "TP"],
      ["7", "7"],
      ["ğ", "ğ"],
      ["\u{1F468}\u200D\u{1F469}\u200D\u{1F467}", "\u{1F468}\u200D\u{1F469}\u200D\u{1F467}"],
      ["\u{1F1F9}\u{1F1F7}", "\u{1F1F9}\u{1F1F7}"],
      ["1\uFE0F\u20E3", "1\uFE0F\u20E3"],
      ["ABC", "İ"],
      ["a b", "İ"],
      ["<", "İ"],
      ["\u{1F600}\u{1F600}", "İ"],
    ]) {
      await editor.locator('input[name="personaAvatar"]').fill(avatar);
      await eventuallyEqual(() => tile.textContent(), shown, avatar);
    }
    await editor.locator('textarea[name="personaInstructions"]').fill("Explain step by step.");
    await editor.locator('button[type="submit"]').click();
    await eventuallyEqual(() => editor.locator("[data-field-error]").textContent(), "Enter a single emoji or at most 2 letters/digits.");
    assert.deepEqual((await state()).local.personas, []);
    await shootAll(view, "persona-editor");
    await editor.locator('input[name="personaAvatar"]').fill("\u{1F468}\u200D\u{1F469}\u200D\u{1F467}");
    await editor.locator('input[name="personaAvatar"]').press("Enter");
    await editor.waitFor({ state: "detached" });
    const [saved] = (await state()).local.personas;
    assert.deepEqual([saved.name, saved.avatar, saved.description], ["ilkay", "\u{1F468}\u200D\u{1F469}\u200D\u{1F467}", ""]);
    assert.equal(await view.page.textContent(`[data-persona="${saved.id}"] p`), "Explain step by step.");
    await shootAll(view, "characters");

    const localFile = path.join(dataDir(env.bridge.dir), "local", `${bucketPrefix}local.json`);
    execFileSync("chattr", ["+i", localFile]);
    try {
      await view.page.click(`[data-persona="${saved.id}"] [data-action="delete"]`);
      await view.page.click('[data-dialog="delete-character"] [data-action="confirm"]');
      await eventuallyEqual(async () => (await toasts()).at(-1), ["error", "Something went wrong (disk)."], "the failure toast");
      assert.ok(await view.page.$('[data-dialog="delete-character"]'));
      assert.equal((await state()).local.personas.length, 1);
      await shootAll(view, "character-delete");
    } finally {
      execFileSync("chattr", ["-i", localFile]);
    }
    await view.page.click('[data-dialog="delete-character"] [data-action="confirm"]');
    await view.page.waitForSelector('[data-dialog="delete-character"]', { state: "detached" });
    assert.deepEqual(env.stored(`local/${bucketPrefix}local.json`).personas, []);

    const many = Array.from({ length: 30 }, (_, i) => ({ ...saved, id: `p${String(i).padStart(16, "0")}`, name: `C${i}` }));
    await view.probe("set", { local: { personas: many, customInstructions: null } });
    await view.page.click('[data-screen-main="characters"] header [data-action="new-character"]');
    await eventuallyEqual(async () => (await toasts()).at(-1), ["warn", "You can create up to 30 characters."], "the limit toast");
    assert.equal(await view.page.$('[data-dialog="persona-editor"]'), null);
    await view.probe("set", { local: { personas: [], customInstructions: null } });
  });

  it("starts a ready-made character's chat from code mode, and the picker's none clears it", async () => {
    await view.page.click('[data-mode-tab="code"]');
    await view.page.click('[data-action="collapse-sidebar"]');
    await view.page.click('[data-sidebar="rail"] [data-action="characters"]');
    await view.page.click('[data-action="expand-sidebar"]');
    await view.page.click('[data-builtin="code-reviewer"]');
    await view.page.waitForSelector("[data-header-persona]");
    const after = await state();
    assert.equal(after.mode, "chat");
    assert.equal(after.screen, "conversation");
    assert.equal(after.session.turns, 0);
    assert.deepEqual(after.session.persona, { kind: "builtin", key: "code-reviewer", name: "Code reviewer", avatar: "\u{1F9D1}\u200D\u{1F4BB}" });
    assert.equal(await view.page.textContent("[data-header-persona]"), "\u{1F9D1}\u200D\u{1F4BB}Code reviewer");

    await view.page.click('[data-persona-chip="code-reviewer"]');
    await view.page.waitForSelector('[data-persona-option="code-reviewer"][aria-pressed="true"]');
    await shootAll(view, "persona-picker");
    await view.page.click('[data-persona-option="none"]');
    await view.page.waitForSelector('[data-persona-chip="none"]');
    assert.equal(await view.page.$("[data-header-persona]"), null);
    assert.equal((await state()).session.persona, null);
    assert.equal((await state()).dialog, null);
  });

  it("shows the environment's address on the developer page without a field", async () => {
    await view.probe("openDialog", { kind: "settings", tab: "developer" });
    await view.page.waitForSelector("[data-server-env]");
    assert.equal(await view.page.textContent("[data-server-env]"), `Set by the environment variable VEXLO_API_URL (${env.service.origin})`);
    assert.equal(await view.page.$('input[name="serverBase"]'), null);
    await view.probe("openDialog", null);
  });

  it("shades the title bar's strip over the sidebar with a dialog's backdrop, as the sidebar under it", async () => {
    const { page } = view;
    const pixel = async ([x, y]) => onlyPixel(await page.screenshot({ clip: { x, y, width: 1, height: 1 } }));
    const near = (a, b) => a.every((value, i) => Math.abs(value - b[i]) <= 2);
    for (const theme of ["dark", "light"]) {
      await view.probe("settings", { theme });
      await settled(page);
      const strip = await page.locator("[data-titlebar-strip]").boundingBox();
      // Empty spots: in the strip between the name and the collapse button, and in the sidebar just below it.
      const spots = [
        [strip.x + 150, strip.y + 4],
        [strip.x + 150, strip.y + strip.height + 4],
      ];
      const [bare, sidebar] = [await pixel(spots[0]), await pixel(spots[1])];
      assert.ok(near(bare, sidebar), `${theme}: the strip ${bare}, the sidebar ${sidebar}`);
      await view.probe("openDialog", { kind: "help" });
      await page.locator('[data-dialog="help"]').waitFor();
      await settled(page);
      const [shadedStrip, shadedSidebar] = [await pixel(spots[0]), await pixel(spots[1])];
      assert.ok(near(shadedStrip, shadedSidebar), `${theme}: under a dialog the strip ${shadedStrip}, the sidebar ${shadedSidebar}`);
      assert.ok(!near(shadedStrip, bare), `${theme}: the strip ${shadedStrip} is not shaded`);
      await view.probe("openDialog", null);
    }
    await shootAll(view, "dialog-over-titlebar", () => view.probe("openDialog", { kind: "help" }));
    await view.probe("openDialog", null);
  });

  it("empties the search for a new session (Ctrl+N, New session), and keeps it across a mode switch, searching again", async () => {
    const { page } = view;
    const search = page.locator("#session-search");
    await page.click('[data-mode-tab="chat"]');
    await search.fill("alpha");
    await eventuallyEqual(() => rows(), ["alpha"], "the sessions found");

    await page.click('[data-mode-tab="code"]');
    await page.click('[data-mode-tab="chat"]');
    assert.equal(await search.inputValue(), "alpha");
    await eventuallyEqual(() => rows(), ["alpha"], "the sessions found again after the mode switch");

    await page.keyboard.press("Control+n");
    await eventuallyEqual(() => search.inputValue(), "", "the search after Ctrl+N");
    await eventuallyEqual(async () => (await rows()).length, 3, "the sessions listed after Ctrl+N");
    // The new session, once it has a turn, is listed with the rest.
    const fresh = (await state()).session.id;
    await page.fill("#composer", "a first question");
    await page.press("#composer", "Enter");
    await page.waitForSelector(`[data-session-row="${fresh}"]`);

    await search.fill("nothing like it");
    await page.waitForSelector('[data-list-empty="sidebar.noResults"]');
    await page.click('[data-sidebar="full"] [data-action="new-session"]');
    await eventuallyEqual(() => search.inputValue(), "", "the search after New session");
    await eventuallyEqual(async () => (await rows()).length, 4, "the sessions listed after New session");
  });

  it("empties the search on every way to a new session, the list showing every session again", async () => {
    const { page } = view;
    const search = page.locator("#session-search");
    const chatTab = () => page.click('[data-mode-tab="chat"]');
    await chatTab();
    await search.fill("");
    await eventuallyEqual(async () => (await rows()).length > 1, true, "the sessions listed");
    const every = await rows();
    const ways = [
      ["Ctrl+N", () => page.keyboard.press("Control+n")],
      ["the sidebar's New session", () => page.click('[data-sidebar="full"] [data-action="new-session"]')],
      ...["new-chat", "new-code"].map((entry) => [
        `the palette's ${entry} row`,
        async () => {
          await page.keyboard.press("Control+k");
          await page.click(`[data-palette-entry="${entry}"]`);
        },
      ]),
      [
        "the collapsed rail's New session",
        async () => {
          await page.click('[data-action="collapse-sidebar"]');
          await page.click('[data-sidebar="rail"] [data-action="new-session"]');
          await page.click('[data-action="expand-sidebar"]');
        },
      ],
      ["a new chat from the tray", () => view.probe("shellAction", "new_chat")],
      [
        "/clear",
        async () => {
          await page.fill("#composer", "/clear");
          await page.press("#composer", "Enter");
        },
      ],
      [
        "signing out",
        async () => {
          await view.probe("signOut");
          await view.probe("signIn");
        },
      ],
    ];
    for (const [way, take] of ways) {
      await search.fill("alpha");
      await eventuallyEqual(() => rows(), ["alpha"], `the sessions found before ${way}`);
      await take();
      await page.waitForSelector('[data-sidebar="full"] #session-search');
      await chatTab();
      await eventuallyEqual(() => search.inputValue(), "", `the search after ${way}`);
      await eventuallyEqual(() => rows(), every, `the sessions listed after ${way}`);
    }
  });

  after(async () => {
    await view?.close();
    await env?.stop();
    if (folders) rmSync(folders, { recursive: true, force: true });
  });
});
