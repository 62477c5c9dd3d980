import { beforeEach, describe, expect, it, vi } from "vitest";

import { ApiError } from "../engine/errors";
import { FakeHost } from "../engine/testing/fakeHost";
import * as sessions from "../engine/persistence/sessions";
import * as signedOut from "../engine/signedOut";
import { makeDoc, makeRun, resetEngineState, testPrefix } from "../engine/testing/sessionFixtures";
import { appStore } from "../engine/store";
import {
  apiErrorText,
  checkUnauthorized,
  listLocalChats,
  loadLocalChat,
  openCharacters,
  openPlans,
  openServiceLink,
  openServicePage,
  openSettings,
  openVerify,
  saveTextFile,
} from "./actions";
import { testHost as host } from "../engine/testing/testIpc";

vi.mock("../engine/ipc", () => import("../engine/testing/testIpc"));

beforeEach(() => {
  host.current = new FakeHost();
  resetEngineState();
});

describe("apiErrorText", () => {
  it("gives the text of the code, else of the kind, else the generic text with the code", () => {
    const cases: [unknown, string, string][] = [
      [new ApiError("invalid_vkn", 400), "en", "Enter a valid tax ID number (10 digits)."],
      [new ApiError("invalid_token", 401), "en", "This link is invalid, already used or expired."],
      [new ApiError("too_many_tries", 429), "en", "Too many attempts. Try again later."],
      [new ApiError("whatever", 503), "en", "The service is unavailable right now. Try again later."],
      [new ApiError("offline", 0), "tr", "Sunucuya ulaşılamıyor. İnternet bağlantını kontrol et."],
      [new ApiError("weekly_limit_reached", 402), "en", "Something went wrong (weekly_limit_reached)."],
      [new ApiError("generic", 500), "en", "Something went wrong (generic)."],
      [new Error("disk full"), "en", "Something went wrong (disk full)."],
      ["Yazılamadı: disk dolu", "en", "Something went wrong (Yazılamadı: disk dolu)."],
      [null, "en", "Something went wrong (null)."],
    ];
    for (const [error, lang, text] of cases) {
      appStore.setState((state) => ({ settings: { ...state.settings, lang: lang as "en" | "tr" } }));
      expect(apiErrorText(error)).toBe(text);
    }
  });

  it("cuts a long message to 80 characters without splitting a character", () => {
    const long = `${"x".repeat(79)}😀 and much more`;
    expect(apiErrorText(new Error(long))).toBe(`Something went wrong (${"x".repeat(79)}).`);
    expect(apiErrorText(new Error("y".repeat(200)))).toBe(`Something went wrong (${"y".repeat(80)}).`);
  });
});

describe("navigation", () => {
  it("opens settings on a tab, general by default, and the verification dialog", () => {
    openSettings("developer");
    expect(appStore.getState().dialog).toEqual({ kind: "settings", tab: "developer" });
    openSettings();
    expect(appStore.getState().dialog).toEqual({ kind: "settings", tab: "general" });
    openVerify();
    expect(appStore.getState().dialog).toEqual({ kind: "verify" });
  });

  it("opens the public plans signed out and the plan tab signed in", () => {
    appStore.setState({ authed: false });
    openPlans();
    expect(appStore.getState().dialog).toEqual({ kind: "plans" });
    appStore.setState({ authed: true });
    openPlans();
    expect(appStore.getState().dialog).toEqual({ kind: "settings", tab: "plan" });
  });

  it("shows the characters in chat mode with the dialog closed", () => {
    const modes: string[] = [];
    vi.spyOn(sessions, "switchMode").mockImplementation((mode) => void modes.push(mode));
    appStore.setState({ dialog: { kind: "palette" } });
    openCharacters();
    expect(modes).toEqual(["chat"]);
    expect(appStore.getState()).toMatchObject({ screen: "characters", dialog: null });
  });

  it("signs out only for an unauthorized service error", () => {
    let expired = 0;
    vi.spyOn(signedOut, "sessionExpired").mockImplementation(() => void (expired += 1));
    for (const error of [new ApiError("invalid_token", 400), new ApiError("x", 401), new ApiError("unauthorized", 200)]) {
      checkUnauthorized(error);
    }
    for (const error of [new ApiError("rate_limited", 401), new ApiError("x", 403), new Error("unauthorized"), "unauthorized"]) {
      checkUnauthorized(error);
    }
    expect(expired).toBe(3);
  });
});

describe("service links", () => {
  const opened = () => host.current.callsOf("open_external").map((call) => call.args["url"]);

  it("resolves against the configured origin, else the default, and refuses other schemes", async () => {
    appStore.setState({ server: { base: "http://127.0.0.1:9000", defaultBase: "https://api.vexlo.app", fromEnv: true } });
    expect(await openServiceLink("/pricing?x=1")).toBe(true);
    expect(await openServiceLink("https://example.com/a")).toBe(true);
    expect(await openServiceLink("mailto:help@example.com")).toBe(false);
    expect(await openServiceLink("javascript:alert(1)")).toBe(false);
    appStore.setState({ server: null });
    expect(await openServiceLink("legal/terms")).toBe(true);
    await openServicePage("/account");
    expect(opened()).toEqual([
      "http://127.0.0.1:9000/pricing?x=1",
      "https://example.com/a",
      "https://api.vexlo.app/legal/terms",
      "https://api.vexlo.app/account",
    ]);
  });

  it("answers false, or nothing, when the opening is refused", async () => {
    host.current.on("open_external", (call) => call.fail("Yalnızca http ve https adresleri açılabilir."));
    expect(await openServiceLink("/pricing")).toBe(false);
    await expect(openServicePage("/pricing")).resolves.toBeUndefined();
  });
});

describe("stored chats and files", () => {
  it("lists and loads the chat bucket, the running copy first, and nothing on failure", async () => {
    const running = makeDoc({ id: "run1", mode: "chat", title: "live" });
    appStore.setState({ run: makeRun(running) });
    host.current
      .on("sessions_list", (call) => call.reply([{ id: "c1", title: "One", mode: "chat", updatedAt: 5 }, { title: "no id" }]))
      .on("session_load", (call) =>
        call.args["id"] === "c1" ? call.reply({ mode: "chat", title: "One", turns: [] }) : call.fail("Oturum bulunamadı."),
      );
    expect((await listLocalChats()).map((meta) => [meta.id, meta.title])).toEqual([["c1", "One"]]);
    expect((await loadLocalChat("run1"))?.title).toBe("live");
    expect(await loadLocalChat("c1")).toMatchObject({ id: "c1", title: "One", mode: "chat" });
    expect(await loadLocalChat("gone")).toBeNull();
    expect(host.current.calls.map((call) => [call.cmd, call.args["bucket"]])).toEqual([
      ["sessions_list", `${testPrefix}chat`],
      ["session_load", `${testPrefix}chat`],
      ["session_load", `${testPrefix}chat`],
    ]);

    host.current.on("sessions_list", (call) => call.fail("Geçersiz kimlik."));
    expect(await listLocalChats()).toEqual([]);
    appStore.setState({ user: null, run: null });
    expect(await listLocalChats()).toEqual([]);
    expect(await loadLocalChat("c1")).toBeNull();
  });

  it("answers the saved name, null when cancelled, and passes a refusal on", async () => {
    const answers: unknown[] = ["notes.md", null];
    host.current.on("file_save_text", (call) => call.reply(answers.shift()));
    expect(await saveTextFile("notes.md", "# hi", "Save your instructions")).toBe("notes.md");
    expect(host.current.callsOf("file_save_text")[0]!.args["dialog"]).toMatchObject({ title: "Save your instructions" });
    expect(await saveTextFile("notes.md", "# hi", "Save your instructions")).toBeNull();
    host.current.on("file_save_text", (call) => call.fail("Geçersiz dosya adı."));
    await expect(saveTextFile("x.exe", "", "Save your instructions")).rejects.toBe("Geçersiz dosya adı.");
  });
});
