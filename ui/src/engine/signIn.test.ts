import { beforeEach, describe, expect, it, vi } from "vitest";

import { bucketPrefixOf } from "./persistence/buckets";
import type { FakeCall } from "./testing/fakeHost";
import { forgetRecentProject, loadFileList, markFileListStale, openProject } from "./projects";
import { engineTestBed, makeDoc, makeTurn, testPrefix, testProject } from "./testing/sessionFixtures";
import { setServerAddress, signIn, signOut } from "./signIn";
import { sessionExpired } from "./signedOut";
import { switchMode } from "./persistence/sessions";
import { startEngine } from "./start";
import { appStore, defaultSettings, initialAppState } from "./store";
import { setShellHandlers } from "./shellEvents";
import { testHost as host } from "./testing/testIpc";

vi.mock("./ipc", () => import("./testing/testIpc"));
host.present = true;
vi.mock("../i18n", () => import("./testing/keyTexts"));

const user = { id: "user-1", email: "a@example.com", emailVerified: false, createdAt: "2024-01-01T00:00:00.000Z", role: "user" };

engineTestBed(host);

const answered = async (): Promise<void> => {
  await vi.advanceTimersByTimeAsync(0);
};
const toasts = (): [string, string][] => appStore.getState().toasts.map((toast) => [toast.level, toast.text]);
const calls = (): string[] => host.current.calls.map((call) => call.cmd);
const apiJson = (path: string, answer: (call: FakeCall) => void): void => {
  host.current.on("api_json", (call) => (call.args["path"] === path ? answer(call) : call.reply({ status: 200, body: {} })));
};

function signedOut(): void {
  appStore.setState({ ...initialAppState() }, true);
}

describe("the start", () => {
  beforeEach(signedOut);

  it("reads every garbled or refused answer as null and uses the defaults", async () => {
    host.current
      .on("settings_read", (call) => call.reply("garbage"))
      .on("env_info", (call) => call.fail("Command env_info not found"))
      .on("server_get", (call) => call.reply(5))
      .on("allowlist_read", (call) => call.reply({ p1: [{ kind: "edits" }, { kind: "command", prefix: "a; b" }], p2: "x" }))
      .on("shell_settings_get", (call) => call.reply([]));
    await startEngine();
    const state = appStore.getState();
    expect(state.settings).toEqual(defaultSettings());
    expect([state.env, state.server, state.shell]).toEqual([null, null, null]);
    expect(state.allowlists).toEqual({ p1: [{ kind: "edits" }] });
    expect([state.mode, state.permMode, state.session.mode, state.booted, state.authed]).toEqual(["code", "ask", "code", true, false]);
    expect(state.session.id).toMatch(/^[0-9a-f]{16}$/);
    expect(calls()).toContain("shell_set_lang");
    expect(calls()).not.toContain("api_json");
  });

  it("signs the stored user in, lists their sessions and asks for the usage", async () => {
    host.current
      .on("settings_read", (call) => call.reply({ lastMode: "chat", defaultMode: "plan", lastUserId: "someone-else" }))
      .on("auth_has_token", (call) => call.reply(true))
      .on("sessions_list", (call) => call.reply([{ id: "a", title: "A", mode: "chat" }]));
    apiJson("/api/auth/me", (call) => call.reply({ status: 200, body: { user } }));
    await startEngine();
    await answered();
    const state = appStore.getState();
    expect([state.authed, state.user?.id, state.emailVerified, state.mode, state.permMode]).toEqual([true, "user-1", false, "chat", "plan"]);
    expect(state.settings.lastUserId).toBe("user-1");
    expect(host.current.callsOf("sessions_list")[0]!.args).toEqual({ bucket: `${bucketPrefixOf("user-1")}chat` });
    expect(host.current.callsOf("local_doc_read")[0]!.args).toEqual({ key: `${bucketPrefixOf("user-1")}local` });
    expect(state.sessions.map((entry) => entry.id)).toEqual(["a"]);
    expect(host.current.callsOf("api_json").map((call) => call.args["path"])).toEqual(["/api/auth/me", "/api/usage"]);
  });

  it("ends signed out, without a toast, when the service refuses the stored token", async () => {
    host.current.on("auth_has_token", (call) => call.reply(true));
    apiJson("/api/auth/me", (call) => call.reply({ status: 401, body: { error: { code: "unauthorized" } } }));
    await startEngine();
    expect(appStore.getState().authed).toBe(false);
    expect(host.current.callsOf("auth_logout")).toHaveLength(1);
    expect(toasts()).toEqual([]);
  });

  it.each([
    ["the service is unreachable", { status: 0, body: { error: { code: "offline" } } }],
    ["the user has no id", { status: 200, body: { user: { email: "a@example.com" } } }],
  ])("signs in offline with the last user's sessions when %s", async (_name, answer) => {
    host.current
      .on("settings_read", (call) => call.reply({ lastUserId: "user-1", lastMode: "chat" }))
      .on("auth_has_token", (call) => call.reply(true));
    apiJson("/api/auth/me", (call) => call.reply(answer));
    await startEngine();
    const state = appStore.getState();
    expect([state.authed, state.user]).toEqual([true, null]);
    expect(host.current.callsOf("sessions_list")[0]!.args).toEqual({ bucket: `${testPrefix}chat` });
    expect(toasts()).toEqual([["warn", "errors.offline"]]);
    expect(host.current.callsOf("auth_logout")).toHaveLength(0);
  });

  it("forgets a last project that cannot be opened, without a word", async () => {
    host.current
      .on("settings_read", (call) => call.reply({ lastProjectPath: "/gone" }))
      .on("project_open", (call) => call.fail("Klasör bulunamadı."));
    await startEngine();
    expect(appStore.getState().settings.lastProjectPath).toBeNull();
    expect(host.current.callsOf("settings_write").at(-1)!.args["value"]).toMatchObject({ lastProjectPath: null });
    expect(toasts()).toEqual([]);
  });

  it("listens to both events before it takes the waiting links, and handles them in order", async () => {
    const seen: string[] = [];
    setShellHandlers({
      onDeepLink: async (link) => {
        seen.push(`start ${link}`);
        await new Promise((resolve) => setTimeout(resolve, 10));
        seen.push(`end ${link}`);
      },
    });
    host.current.on("deeplink_take", (call) => call.reply(["vexlo://open", 7, "vexlo://chat/new"]));
    await startEngine();
    await vi.advanceTimersByTimeAsync(50);
    const order = host.current.calls
      .filter((call) => call.cmd === "host_event_listen" || call.cmd === "deeplink_take")
      .map((call) => call.args["event"] ?? call.cmd);
    // The chat list's rebuild is heard before the first list, the shell's events after the start.
    expect(order).toEqual(["sessions-rebuilt", "shell-action", "deep-link", "deeplink_take"]);
    expect(seen).toEqual(["start vexlo://open", "end vexlo://open", "start vexlo://chat/new", "end vexlo://chat/new"]);
    // Each said shown once carried out, those taken and those of the event alike.
    host.current.ipc.receive({ kind: "event", event: "deep-link", payload: "vexlo://settings/general" });
    await vi.advanceTimersByTimeAsync(50);
    expect(host.current.callsOf("deeplink_shown").map((call) => call.args["link"])).toEqual([
      "vexlo://open",
      "vexlo://chat/new",
      "vexlo://settings/general",
    ]);
    expect(seen.at(-1)).toBe("end vexlo://settings/general");
  });

  it("quits on the tray's quit: stops the run, writes the pending saves, then ends the program", async () => {
    await startEngine();
    await answered();
    appStore.setState({ authed: true, user: { ...user }, project: testProject, session: makeDoc({ turns: [makeTurn()] }) });
    host.current.ipc.receive({ kind: "event", event: "shell-action", payload: "quit" });
    await answered();
    expect(calls().slice(-2)).toEqual(["session_save", "shell_quit"]);
  });
});

describe("sign-in", () => {
  beforeEach(signedOut);

  it.each([
    ["a wrong password", { status: 401, body: { error: { code: "invalid_credentials" } } }, "signin.errors.invalid_credentials"],
    ["a rate limit", { status: 400, body: { error: { code: "rate_limited" } } }, "signin.errors.rate_limited"],
    ["no network", { status: 0, body: { error: { code: "offline" } } }, "signin.errors.offline"],
    ["a token the system keyring could not keep", { status: 500, body: { error: { code: "keyring_failed", message: "Kimlik deposu açılamadı: x" } } }, "signin.errors.keyring_failed"],
    ["something else", { status: 500, body: null }, "signin.errors.generic"],
  ])("answers the text of %s", async (_name, reply, text) => {
    host.current.on("auth_login", (call) => call.reply(reply));
    expect(await signIn("a@example.com", "pw")).toBe(text);
    expect(appStore.getState().authed).toBe(false);
  });

  it("drops the token of a reply whose user has no id", async () => {
    host.current.on("auth_login", (call) => call.reply({ status: 200, body: { user: { email: "a@example.com" } } }));
    expect(await signIn("a@example.com", "secret")).toBe("signin.errors.generic");
    expect(host.current.callsOf("auth_logout")).toHaveLength(1);
    expect(appStore.getState().authed).toBe(false);
    expect(host.current.callsOf("sessions_list")).toHaveLength(0);
  });

  it("stores the user, remembers them, loads their data and asks again whether the e-mail is confirmed", async () => {
    const replays = vi.fn();
    setShellHandlers({ replayPendingLink: replays });
    host.current.on("auth_login", (call) => call.reply({ status: 200, body: { user } }));
    apiJson("/api/auth/me", (call) => call.reply({ status: 200, body: { user: { ...user, emailVerified: true } } }));
    appStore.setState({ mode: "chat" });
    expect(await signIn("a@example.com", "secret")).toBeNull();
    await answered();
    const state = appStore.getState();
    expect([state.authed, state.user?.id, state.settings.lastUserId, state.emailVerified]).toEqual([true, "user-1", "user-1", true]);
    expect(host.current.callsOf("sessions_list")).toHaveLength(1);
    expect(replays).toHaveBeenCalledOnce();
  });
});

describe("sign-out and expiry", () => {
  it.each([
    ["asks to clear the local chats: the user's data is purged", true, 1],
    ["does not: nothing is purged", false, 0],
  ])("when the service %s", async (_name, clear, purges) => {
    host.current.on("auth_logout", (call) => call.reply(clear));
    appStore.setState({ session: makeDoc({ turns: [makeTurn()] }), local: { personas: [], customInstructions: "x" } });
    await signOut();
    expect(host.current.callsOf("sessions_purge")).toHaveLength(purges);
    expect(host.current.callsOf("session_save")).toHaveLength(1 - purges);
    const state = appStore.getState();
    expect([state.authed, state.user, state.local.customInstructions, state.session.turns]).toEqual([false, null, null, []]);
    expect(state.project).toEqual(testProject);
    expect(toasts()).toEqual([["info", "toast.loggedOut"]]);
  });

  it("signs out at once on expiry, without a purge, and only once", () => {
    sessionExpired();
    sessionExpired();
    expect(appStore.getState().authed).toBe(false);
    expect(host.current.callsOf("sessions_purge")).toHaveLength(0);
    expect(toasts()).toEqual([["error", "errors.unauthorized"]]);
  });

  it("a new service address signs the user out; a refused one answers its text", async () => {
    host.current.on("server_set", (call) =>
      call.args["base"] === "bad" ? call.fail("Geçersiz adres.") : call.reply({ base: "https://x.example", defaultBase: "https://d", fromEnv: false }),
    );
    expect(await setServerAddress("bad")).toBe("Geçersiz adres.");
    expect(appStore.getState().authed).toBe(true);
    expect(await setServerAddress("https://x.example")).toBeNull();
    expect(appStore.getState().server?.base).toBe("https://x.example");
    expect(appStore.getState().authed).toBe(false);
    expect(toasts()).toEqual([["success", "settings.serverSaved"]]);
  });

  it("switching the mode shows a new session of that mode and its list", async () => {
    appStore.setState({ permMode: "plan" });
    switchMode("chat");
    await answered();
    const state = appStore.getState();
    expect([state.mode, state.session.mode, state.permMode, state.settings.lastMode]).toEqual(["chat", "chat", "ask", "chat"]);
    expect(host.current.callsOf("sessions_list")[0]!.args).toEqual({ bucket: `${testPrefix}chat` });
  });
});

describe("projects", () => {
  const project = (path: string) => ({ key: `p${path.length}`, name: path.slice(1), path, branch: null, hasInstructions: false });

  it("keeps the recent list by exact path: first the opened one, at most ten", async () => {
    host.current.on("project_open", (call) => call.reply(project(call.args["path"] as string)));
    for (const path of ["/proj", "/Proj", ...Array.from({ length: 9 }, (_, i) => `/p${i}`), "/proj"]) {
      await openProject(path, false);
    }
    const recent = appStore.getState().settings.recentProjects.map((entry) => entry.path);
    expect(recent).toEqual(["/proj", "/p8", "/p7", "/p6", "/p5", "/p4", "/p3", "/p2", "/p1", "/p0"]);
    await forgetRecentProject("/p8");
    expect(appStore.getState().settings.recentProjects.map((entry) => entry.path)).not.toContain("/p8");
  });

  it("opens a project in code mode with a new session and its sessions, files and servers", async () => {
    host.current
      .on("project_open", (call) => call.reply(testProject))
      .on("project_instructions", (call) => call.reply("Use tabs."))
      .on("project_files", (call) => call.reply(["a.ts", 3, "b.ts"]));
    appStore.setState({ permMode: "plan", session: makeDoc({ turns: [makeTurn()] }) });
    await openProject("/work/demo", false);
    await answered();
    const state = appStore.getState();
    expect([state.instructions, state.files, state.permMode, state.session.turns]).toEqual(["Use tabs.", ["a.ts", "b.ts"], "ask", []]);
    expect(state.settings.lastProjectPath).toBe("/work/demo");
    expect(host.current.callsOf("mcp_ensure")[0]!.args).toEqual({ project: testProject.key, waitMs: 0, toolLists: false });
  });

  it("tells the user about a folder that cannot be opened", async () => {
    host.current.on("project_open", (call) => call.fail("Klasör bulunamadı."));
    await openProject("/nowhere", false);
    expect(toasts()).toEqual([["error", 'toast.projectOpenFailed {"e":"Klasör bulunamadı."}']]);
  });

  it("fetches the file list again only after 20 s, when forced, or after a change", async () => {
    host.current.on("project_files", (call) => call.reply(["a.ts"]));
    const fetches = (): number => host.current.callsOf("project_files").length;
    await loadFileList(false);
    await vi.advanceTimersByTimeAsync(19_999);
    await loadFileList(false);
    expect(fetches()).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    await loadFileList(false);
    expect(fetches()).toBe(2);
    await loadFileList(true);
    markFileListStale();
    await loadFileList(false);
    expect(fetches()).toBe(4);
  });
});
