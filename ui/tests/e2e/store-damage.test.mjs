// Stored documents that do not parse, in Chromium against the real native
// commands through `vexlo-driver --serve`: a hand-edited `mcp.json` with a
// trailing comma, desktop settings and an allow list the same, a chat whose
// document does not parse and a project's chat list that does not. Each
// screen names the file and the line where it breaks instead of showing it
// empty or as defaults, and offers to put the file aside; the search names
// the chat it could not look into under its hits; the rebuilt chat list is
// told once, with the list an earlier rebuild never told kept aside.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, realpathSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { dataDir, projectKey } from "./harness.mjs";
import { bucketPrefix, chatBucket, eventuallyEqual, openSettings, shootAll, startScreens, storedSessions } from "./screens-page.mjs";

const trailingComma = "parse error at line 3, column 1: syntax error while parsing object key - unexpected '}'; expected string literal";

describe("stored documents that do not parse", () => {
  let folders;
  let project;
  let env;
  let view;
  let data;

  const text = (key, values) => view.probe("text", key, values);
  const textOf = (selector) => view.page.textContent(selector);
  const state = () => view.probe("state");
  /** The names beside `file` in its folder that it was put aside under. */
  const asideOf = (file) => readdirSync(path.dirname(file)).filter((name) => name.startsWith(`${path.basename(file)}.invalid-`));
  const projectBucket = () => bucketPrefix + projectKey(project);
  const earlierAside = "index.json.invalid-1";

  before(async () => {
    folders = realpathSync(mkdtempSync(path.join(tmpdir(), "vexlo-projects-")));
    project = path.join(folders, "demo");
    mkdirSync(project);
    const chats = storedSessions(chatBucket, [
      { id: "first", title: "First", prompt: "the needle is here", updatedAt: 3_000 },
      { id: "second", title: "Second", prompt: "the needle too", updatedAt: 2_000 },
      { id: "third", title: "Third", prompt: "another needle", updatedAt: 1_000 },
    ]);
    const projectChats = storedSessions(bucketPrefix + projectKey(project), [
      { id: "fix", title: "Fix the tests", mode: "code", updatedAt: 2_000 },
      { id: "docs", title: "Write the docs", mode: "code", updatedAt: 1_000 },
    ]);
    env = await startScreens({
      files: {
        ...chats,
        ...projectChats,
        // Hand edits that left a trailing comma, and a chat cut short.
        [path.join("sessions", chatBucket, "second.json")]: '{"id":"second",\n"title":"Second",,\n',
        [path.join("sessions", bucketPrefix + projectKey(project), "index.json")]: '[\n  {"id":"fix"},\n]\n',
        // An earlier rebuild of it that was never told, and the list it kept aside.
        [path.join("sessions", bucketPrefix + projectKey(project), "index.rebuilt")]: JSON.stringify({ aside: earlierAside, cause: "damaged", listed: 1, unread: 0 }),
        [path.join("sessions", bucketPrefix + projectKey(project), earlierAside)]: "[older",
        "mcp.json": '{\n  "servers": [],\n}\n',
        "shell.json": '{\n  "closeToTray": true,\n}\n',
        "allowlist.json": "[\n  1,\n]\n",
        "settings.json": JSON.stringify({ lastMode: "chat" }),
      },
    });
    data = dataDir(env.bridge.dir);
    view = await env.open();
    await view.page.waitForSelector('[data-session-row="first"]');
  });

  after(async () => {
    await view?.close();
    await env?.stop();
    if (folders) rmSync(folders, { recursive: true, force: true });
  });

  it("names mcp.json and the line where it breaks, and puts it aside only by the user's choice", async () => {
    const file = path.join(data, "mcp.json");
    await openSettings(view, "mcp");
    const banner = "[data-mcp-page] [data-store-error]";
    await view.page.waitForSelector(banner);
    const told = await textOf(banner);
    assert.ok(told.startsWith((await text("mcp.storeError")) + `${file}: ${trailingComma}`), told);
    await shootAll(view, "store-damaged-mcp", () => view.page.waitForSelector(banner));
    assert.equal(readFileSync(file, "utf8"), '{\n  "servers": [],\n}\n');

    await view.page.click(`${banner} [data-action="set-aside"]`);
    await view.page.waitForSelector(banner, { state: "detached" });
    const [aside] = asideOf(file);
    assert.ok(aside, "the file put aside");
    assert.equal(readFileSync(path.join(data, aside), "utf8"), '{\n  "servers": [],\n}\n');
    assert.ok(!existsSync(file));
    // The banner goes as the file is read again, before the message is shown.
    const said = await text("store.setAsideDone", { path: path.join(data, aside) });
    await eventuallyEqual(async () => (await state()).toasts.at(-1), ["success", said], "the put-aside message");
    await view.page.waitForSelector('[data-mcp-section="user"] :text-is("No servers yet.")');
  });

  it("names shell.json and the line where it breaks above the defaults, until put aside", async () => {
    const file = path.join(data, "shell.json");
    await openSettings(view, "general");
    const banner = '[data-card="desktop-settings"] [data-store-error]';
    await view.page.waitForSelector(banner);
    const told = await textOf(banner);
    assert.ok(told.includes(`${file}: parse error at line 3, column 1`), told);
    await shootAll(view, "store-damaged-desktop", () => view.page.waitForSelector(banner));

    await view.page.click(`${banner} [data-action="set-aside"]`);
    await view.page.waitForSelector(banner, { state: "detached" });
    assert.equal(asideOf(file).length, 1);
    // Changes are stored again.
    await view.page.click('[data-toggle="tray"] [role="radio"]:text-is("On")');
    await eventuallyEqual(() => env.stored("shell.json")?.closeToTray, true, "the stored desktop setting");
  });

  it("names the always-allowed actions' file on the data page, and puts it aside", async () => {
    const file = path.join(data, "allowlist.json");
    await openSettings(view, "data");
    const card = '[data-card="unread-documents"] [data-unread-document="allowlist"]';
    await view.page.waitForSelector(card);
    const told = await textOf(card);
    assert.ok(told.includes(`${file}: parse error at line 3, column 1`), told);
    await shootAll(view, "store-damaged-data", () => view.page.waitForSelector(card));

    await view.page.click(`${card} [data-action="set-aside"]`);
    await view.page.waitForSelector('[data-card="unread-documents"]', { state: "detached" });
    assert.equal(asideOf(file).length, 1);
    assert.equal(readFileSync(path.join(data, asideOf(file)[0]), "utf8"), "[\n  1,\n]\n");
  });

  it("shows the hits of a search and names, under them, the chat it could not look into", async () => {
    await view.probe("openDialog", null);
    await view.page.locator("#session-search").fill("needle");
    const note = "[data-session-list] [data-search-unread]";
    await view.page.waitForSelector(note);
    const rows = await view.page.$$eval("[data-session-row]", (els) => els.map((el) => el.dataset.sessionRow));
    assert.deepEqual(rows, ["first", "third"]);
    const told = await textOf(note);
    assert.ok(told.startsWith(await text("sidebar.searchUnread", { count: 1 })), told);
    assert.ok(told.includes("Second"), told);
    assert.ok(told.includes(`Okunamadı: ${path.join(data, "sessions", chatBucket, "second.json")}: parse error at line 2`), told);
    await shootAll(view, "search-unread-chat", () => view.page.waitForSelector(note));
    await view.page.locator("#session-search").fill("");
    await view.page.waitForSelector(note, { state: "detached" });
  });

  it("names the chat's file and where it breaks when it is opened", async () => {
    await view.page.click('[data-session-row="second"]');
    const cause = `${path.join(data, "sessions", chatBucket, "second.json")}: parse error at line 2`;
    await eventuallyEqual(
      async () => (await state()).toasts.some(([level, said]) => level === "error" && said.includes(cause)),
      true,
      "the toast naming the chat's file",
    );
  });

  it("rebuilds a project's chat list that does not parse from its chats, and says so once", async () => {
    await view.page.click('[data-mode-tab="code"]');
    await view.probe("openProject", project);
    const note = "[data-session-list] [data-list-rebuilt]";
    await view.page.waitForSelector(note);
    const rows = await view.page.$$eval("[data-session-row]", (els) => els.map((el) => el.dataset.sessionRow));
    assert.deepEqual(rows, ["fix", "docs"]);
    const index = path.join(data, "sessions", projectBucket(), "index.json");
    const [aside] = asideOf(index).filter((name) => name !== earlierAside);
    assert.ok(aside, "the damaged list kept aside");
    assert.equal(readFileSync(path.join(path.dirname(index), aside), "utf8"), '[\n  {"id":"fix"},\n]\n');
    const told = await textOf(note);
    assert.ok(told.startsWith(await text("sidebar.rebuilt", { count: 2 })), told);
    assert.ok(told.includes(path.join(path.dirname(index), aside)), told);
    // The earlier rebuild, never told, is told with it: the list it kept aside is named too.
    assert.ok(told.includes(`${await text("sidebar.rebuiltEarlier")}${path.join(path.dirname(index), earlierAside)}`), told);
    await shootAll(view, "chat-list-rebuilt", () => view.page.waitForSelector(note));

    await view.page.click(`${note} [data-action="dismiss-rebuilt"]`);
    await view.page.waitForSelector(note, { state: "detached" });
    // Told once: the next list says nothing more.
    await view.page.click('[data-mode-tab="chat"]');
    await view.page.click('[data-mode-tab="code"]');
    await view.page.waitForSelector('[data-session-row="fix"]');
    assert.equal(await view.page.$(note), null);
  });
});

describe("a chat list that is missing", () => {
  let env;
  let view;

  before(async () => {
    env = await startScreens({
      files: {
        ...storedSessions(chatBucket, [
          { id: "first", title: "First", updatedAt: 3_000 },
          { id: "second", title: "Second", updatedAt: 2_000 },
          { id: "third", title: "Third", updatedAt: 1_000 },
        ]),
        "settings.json": JSON.stringify({ lastMode: "chat" }),
      },
    });
    view = await env.open();
    await view.page.waitForSelector('[data-session-row="third"]');
  });

  after(async () => {
    await view?.close();
    await env?.stop();
  });

  it("is rebuilt from the chats on disk once index.json is removed, and the sidebar says so", async () => {
    const bucket = path.join(dataDir(env.bridge.dir), "sessions", chatBucket);
    rmSync(path.join(bucket, "index.json"));
    // The list is asked for again.
    await view.page.click('[data-mode-tab="code"]');
    await view.page.click('[data-mode-tab="chat"]');
    const note = '[data-session-list] [data-list-rebuilt][data-cause="missing"]';
    await view.page.waitForSelector(note);
    const rows = await view.page.$$eval("[data-session-row]", (els) => els.map((el) => el.dataset.sessionRow));
    assert.deepEqual(rows, ["first", "second", "third"]);
    const told = await view.page.textContent(note);
    assert.ok(told.startsWith(await view.probe("text", "sidebar.rebuiltMissing", { count: 3 })), told);
    assert.ok(existsSync(path.join(bucket, "index.json")), "the list is written again");
    await shootAll(view, "chat-list-missing", () => view.page.waitForSelector(note));
  });
});

describe("a settings file that does not parse", () => {
  let env;
  let view;
  let file;

  before(async () => {
    env = await startScreens({ files: { "settings.json": '{\n  "theme": "dark",\n}\n' } });
    file = path.join(dataDir(env.bridge.dir), "settings.json");
    view = await env.open();
  });

  after(async () => {
    await view?.close();
    await env?.stop();
  });

  it("is told once, as a read naming the file once, with the way out in the message", async () => {
    const unread = '[data-toast="error"]';
    await view.page.waitForSelector(unread);
    const told = await view.page.textContent(unread);
    const cause = `${file}: parse error at line 3, column 1`;
    assert.ok(told.startsWith(`Couldn't read your settings file (${cause}`), told);
    assert.equal(told.split(file).length, 2, told);
    // Changes while the file cannot be read add no message of their own.
    await view.probe("settings", { lang: "tr" });
    await view.probe("settings", { lang: "en", theme: "light" });
    // An error stays on screen 9 s: one told by a change would be there beside it.
    const errors = () => view.page.$$eval(unread, (toasts) => toasts.map((toast) => toast.textContent));
    assert.deepEqual(await errors(), [told]);
    assert.equal(readFileSync(file, "utf8"), '{\n  "theme": "dark",\n}\n');

    await view.page.click(`${unread} button:text-is("Put it aside")`);
    await view.page.waitForSelector(unread, { state: "detached" });
    // The message goes at the click; the file is put aside, and told, once the answer comes.
    const asideNames = () => readdirSync(path.dirname(file)).filter((name) => name.startsWith("settings.json.invalid-"));
    await eventuallyEqual(() => asideNames().length, 1, "the settings file put aside");
    const setAside = await view.probe("text", "toast.settingsSetAside", {
      path: path.join(path.dirname(file), asideNames()[0]),
    });
    await eventuallyEqual(async () => (await view.probe("state")).toasts.at(-1), ["success", setAside], "the put-aside message");
    // The defaults in force are stored again at the next change.
    await view.probe("settings", { theme: "dark" });
    await eventuallyEqual(() => env.stored("settings.json")?.theme, "dark", "the stored settings");
    assert.deepEqual(await errors(), []);
  });
});
