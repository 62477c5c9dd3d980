// Stored documents the data folder does not give, in Chromium against the real
// native commands through `vexlo-driver --serve`: folders stand where the MCP
// servers' file (which also holds the always-allowed MCP tools), the desktop
// settings and the chat list's index should be, and a frozen data folder
// refuses the project's allow rules and the session list's actions. Each
// screen says so where the data would show, instead of showing it empty or as
// defaults, and no refused change is claimed done.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { dataDir } from "./harness.mjs";
import { chatBucket, eventuallyEqual, openSettings, shootAll, startScreens, storedSessions } from "./screens-page.mjs";

describe("documents the data folder does not give", () => {
  let folders;
  let project;
  let env;
  let view;
  let data;

  const text = (key, values) => view.probe("text", key, values);
  const textOf = (selector) => view.page.textContent(selector);
  const errors = () => view.page.$$eval('[data-toast="error"]', (els) => els.map((el) => el.textContent));
  const isADirectory = "Is a directory (os error 21)";
  const notADirectory = "Not a directory (os error 20)";

  before(async () => {
    folders = realpathSync(mkdtempSync(path.join(tmpdir(), "vexlo-projects-")));
    project = path.join(folders, "demo");
    mkdirSync(project);
    writeFileSync(path.join(project, ".mcp.json"), JSON.stringify({ mcpServers: { docs: { command: "python3", args: ["docs.py"] } } }));
    // A folder where each document should be: every read of it fails. The
    // chat list's own folder is a file, so that its list cannot be read
    // (what stands at index.json itself the store puts aside and rebuilds).
    env = await startScreens({
      files: {
        "mcp.json/stands-here": "",
        "shell.json/stands-here": "",
        [path.join("sessions", chatBucket)]: "",
        "settings.json": JSON.stringify({ lastMode: "chat" }),
      },
    });
    data = dataDir(env.bridge.dir);
    view = await env.open();
    await view.probe("openProject", project);
    await view.page.click('[data-mode-tab="chat"]');
  });

  after(async () => {
    await view?.close();
    await env?.stop();
    if (folders) rmSync(folders, { recursive: true, force: true });
  });

  it("names the MCP servers' file above the project's servers, which still show", async () => {
    await openSettings(view, "mcp");
    const banner = "[data-mcp-page] [data-store-error]";
    await view.page.waitForSelector(banner);
    // The file named, then the choice to put it aside.
    assert.equal(
      await textOf(banner),
      (await text("mcp.storeError")) + `${path.join(data, "mcp.json")}: ${isADirectory}` + (await text("store.setAside")) + (await text("store.setAsideHint")),
    );
    await view.page.waitForSelector('[data-mcp-section="project"] [data-mcp-server="docs"][data-scope="project"]');
    // The user's servers are not said to be none.
    assert.equal(await view.page.$$eval('[data-mcp-section="user"] *', (els) => els.some((el) => el.textContent === "No servers yet.")), false);
    await shootAll(view, "store-unreadable-mcp", () => view.page.waitForSelector(banner));
  });

  it("names the MCP servers' file where the always-allowed MCP tools would be listed, not none", async () => {
    await openSettings(view, "permissions");
    const failed = '[data-card="mcp-rules"] [data-mcp-rules-failed="unread"]';
    await view.page.waitForSelector(failed);
    assert.equal(await textOf(failed), (await text("mcp.storeError")) + `${path.join(data, "mcp.json")}: ${isADirectory}`);
    assert.equal(await view.page.$("[data-mcp-rules]"), null);
    assert.ok(!(await textOf('[data-card="mcp-rules"]')).includes(await text("mcp.rulesEmpty")));
    await shootAll(view, "store-unreadable-mcp-rules", async () => {
      await view.page.waitForSelector(failed);
      await view.page.$eval('[data-card="mcp-rules"]', (card) => card.scrollIntoView({ block: "center" }));
    });
  });

  it("names the desktop settings' file above the defaults it shows, and refuses a change", async () => {
    await openSettings(view, "general");
    const banner = '[data-card="desktop-settings"] [data-store-error]';
    await view.page.waitForSelector(banner);
    const unread = `${path.join(data, "shell.json")}: ${isADirectory}`;
    assert.equal(await textOf(banner), (await text("desktop.storeError")) + unread + (await text("store.setAside")) + (await text("store.setAsideHint")));
    assert.equal(await view.page.getAttribute('[data-toggle="tray"]', "data-on"), "no");
    await view.page.click('[data-toggle="tray"] [role="radio"]:text-is("On")');
    await eventuallyEqual(errors, [await text("desktop.saveFailed", { e: `Okunamadı: ${unread}` })], "the refused change's toast");
    assert.equal(await view.page.getAttribute('[data-toggle="tray"]', "data-on"), "no");
    await shootAll(view, "store-unreadable-desktop", () => view.page.waitForSelector(banner));
  });

  it("shows why the chats cannot be counted on the data page instead of none", async () => {
    await openSettings(view, "data");
    const failed = '[data-card="local-data"] [data-stats-failed]';
    await view.page.waitForSelector(failed);
    assert.ok((await textOf(failed)).startsWith(await text("sidebar.listFailed")), await textOf(failed));
    assert.ok((await textOf(failed)).includes(notADirectory), await textOf(failed));
    assert.equal(await view.page.$('[data-card="local-data"] [data-stats]'), null);
    await shootAll(view, "store-unreadable-chat-count", () => view.page.waitForSelector(failed));

    // Once the chats can be listed, the retry counts them; the file then stands there again for the chat list.
    const bucket = path.join(data, "sessions", chatBucket);
    rmSync(bucket, { recursive: true });
    try {
      await view.page.click('[data-card="local-data"] [data-action="retry-count"]');
      await view.page.waitForSelector('[data-card="local-data"] [data-stats]');
      assert.equal(await textOf('[data-card="local-data"] [data-stats]'), await text("data.stats", { conversations: 0, personas: 0 }));
      assert.equal(await view.page.$(failed), null);
    } finally {
      rmSync(bucket, { recursive: true, force: true });
      writeFileSync(bucket, "");
    }
  });

  it("says why no chat can be deleted instead of asking to confirm, and never claims a deletion", async () => {
    await openSettings(view, "data");
    const bucket = path.join(data, "sessions", chatBucket);
    const index = path.join(bucket, "index.json");
    const toastsSince = async (from) => (await view.probe("state")).toasts.slice(from);
    const unlisted = async () => text("data.deleteAllUnlisted", { reason: await text("toast.storeFailed.read", { path: index, cause: notADirectory }) });
    for (const lang of ["en", "tr"]) {
      await view.probe("settings", { lang });
      const from = (await view.probe("state")).toasts.length;
      await view.page.click('[data-card="local-data"] [data-action="delete-all"]');
      await eventuallyEqual(() => toastsSince(from), [["error", await unlisted()]], "the one error");
      assert.equal(await view.page.$('[data-dialog="delete-all"]'), null);
    }
    await shootAll(view, "delete-all-unlisted", async () => {
      await view.page.click('[data-card="local-data"] [data-action="delete-all"]');
      await view.page.waitForSelector('[data-toast="error"]');
    });

    // The chats became unlisted while the question was open: one error, no success.
    rmSync(bucket, { recursive: true });
    try {
      await view.page.click('[data-card="local-data"] [data-action="delete-all"]');
      await view.page.waitForSelector('[data-dialog="delete-all"]');
    } finally {
      rmSync(bucket, { recursive: true, force: true });
      writeFileSync(bucket, "");
    }
    const from = (await view.probe("state")).toasts.length;
    await view.page.click('[data-dialog="delete-all"] [data-action="confirm"]');
    await view.page.waitForSelector('[data-dialog="delete-all"]', { state: "detached" });
    await eventuallyEqual(() => toastsSince(from), [["error", await unlisted()]], "the one error");
  });

  it("shows why the chat list cannot be had instead of no chats, and lists them once it can", async () => {
    await view.probe("openDialog", null);
    const failed = "[data-session-list] [data-list-failed]";
    await view.page.waitForSelector(failed);
    assert.ok((await textOf(failed)).startsWith(await text("sidebar.listFailed")));
    assert.ok((await textOf(failed)).includes(notADirectory), await textOf(failed));
    assert.equal(await view.page.$("[data-list-empty]"), null);
    await shootAll(view, "store-unreadable-sessions", () => view.page.waitForSelector(failed));

    rmSync(path.join(data, "sessions", chatBucket), { recursive: true });
    await view.page.click('[data-action="retry-list"]');
    await view.page.waitForSelector('[data-list-empty="sidebar.noSessions"]');
    assert.equal(await view.page.$(failed), null);
  });

  it("keeps an allow rule the data folder refuses in force, and says why", async () => {
    await openSettings(view, "permissions");
    const editor = "[data-allowlist]";
    await view.page.waitForSelector(editor);
    const toast = (cause) => text("toast.allowlistSaveFailed", { folder: data, cause });
    let added = 0;
    const addRule = async () => {
      added += 1;
      await view.page.fill(`${editor} input[name="prefix"]`, `npm run step${added}`);
      await view.page.press(`${editor} input[name="prefix"]`, "Enter");
      await view.page.waitForSelector(`[data-rule="npm run step${added}"]`);
    };
    execFileSync("chattr", ["+i", data]);
    try {
      await view.probe("set", { toasts: [] });
      await addRule();
      await eventuallyEqual(errors, [await toast(await text("toast.saveCauses.denied"))], "the refused write's toast");
      assert.equal(env.stored("allowlist.json"), null);
      await shootAll(view, "allowlist-save-refused", async () => {
        await addRule();
        await eventuallyEqual(errors, [await toast(await text("toast.saveCauses.denied"))], "the toast");
      });
    } finally {
      execFileSync("chattr", ["-i", data]);
    }
  });
});

describe("session actions the data folder refuses", () => {
  let env;
  let view;
  let data;
  let bucket;

  const text = (key, values) => view.probe("text", key, values);
  const toastsSince = async (from) => (await view.probe("state")).toasts.slice(from);
  const toastCount = async () => (await view.probe("state")).toasts.length;
  const rows = () => view.page.$$eval("[data-session-row]", (els) => els.map((el) => [el.dataset.sessionRow, el.querySelector("[data-row-title]")?.textContent]));
  const menu = async (id, entry) => {
    await view.page.click(`[data-session-row="${id}"] [data-action="row-menu"]`);
    await view.page.click(`[data-row-menu="${id}"] [data-menu="${entry}"]`);
  };
  const listed = [
    ["alpha", "Alpha notes"],
    ["beta", "Beta plan"],
  ];
  // What each action does in the window, and the text of its refusal.
  const actions = {
    delete: {
      key: "toast.deleteFailed",
      async act() {
        await menu("beta", "delete");
        await view.page.click('[data-dialog="delete"] [data-action="confirm-delete"]');
        await view.page.waitForSelector('[data-dialog="delete"]', { state: "detached" });
      },
    },
    rename: {
      key: "toast.renameFailed",
      async act() {
        await menu("beta", "rename");
        await view.page.fill('[data-dialog="rename"] input', "Renamed");
        await view.page.press('[data-dialog="rename"] input', "Enter");
        await view.page.waitForSelector('[data-dialog="rename"]', { state: "detached" });
      },
    },
    pin: { key: "toast.pinFailed", act: () => menu("beta", "pin") },
  };

  before(async () => {
    env = await startScreens({
      files: {
        ...storedSessions(chatBucket, [
          { id: "alpha", title: "Alpha notes", updatedAt: Date.now() - 60_000 },
          { id: "beta", title: "Beta plan", updatedAt: Date.now() - 120_000 },
        ]),
        "settings.json": JSON.stringify({ lastMode: "chat" }),
      },
    });
    data = dataDir(env.bridge.dir);
    bucket = path.join(data, "sessions", chatBucket);
    view = await env.open();
    await view.page.waitForSelector('[data-session-row="beta"]');
    execFileSync("chattr", ["+i", bucket]);
  });

  after(async () => {
    if (bucket) execFileSync("chattr", ["-i", bucket]);
    await view?.close();
    await env?.stop();
  });

  for (const [name, { key, act }] of Object.entries(actions)) {
    it(`says why a ${name} was refused, claims no success, and lists what is stored`, async () => {
      for (const lang of ["en", "tr"]) {
        await view.probe("settings", { lang });
        const from = await toastCount();
        await act();
        const refused = await text(key, { folder: data, cause: await text("toast.saveCauses.denied") });
        await eventuallyEqual(() => toastsSince(from), [["error", refused]], `the ${name}'s one error`);
        assert.deepEqual(await rows(), listed);
        assert.equal(await view.page.$('[data-group="pinned"]'), null);
        assert.deepEqual(env.stored(path.join("sessions", chatBucket, "index.json")).map((entry) => [entry.id, entry.title, entry.pinnedAt]), [
          ["alpha", "Alpha notes", null],
          ["beta", "Beta plan", null],
        ]);
      }
      await shootAll(view, `session-${name}-refused`, async () => {
        await act();
        await view.page.waitForSelector('[data-toast="error"]');
      });
    });
  }
});
