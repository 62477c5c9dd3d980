import { describe, expect, it, vi } from "vitest";

import { loadAccount, refreshVerification } from "./accountState";
import type { FakeCall } from "./testing/fakeHost";
import { engineTestBed, testUser } from "./testing/sessionFixtures";
import { appStore } from "./store";
import { testHost as host } from "./testing/testIpc";

vi.mock("./ipc", () => import("./testing/testIpc"));
vi.mock("../i18n", () => import("./testing/keyTexts"));

engineTestBed(host);

type Reply = { status: number; body: unknown };

/** Answers `api_call` and `api_json` by path; a path not listed answers 404. */
function service(replies: Record<string, Reply>): void {
  const answer = (call: FakeCall) => call.reply(replies[call.args["path"] as string] ?? { status: 404, body: null });
  host.current.on("api_call", answer).on("api_json", answer);
}

const ok = (body: unknown): Reply => ({ status: 200, body });
const paths = (): string[] => host.current.calls.map((call) => `${call.cmd} ${String(call.args["path"])}`);

describe("loadAccount", () => {
  it("stores the overview; a known verification state wins over the overview's", async () => {
    const cases: [boolean | null, boolean, boolean][] = [
      // stored flag, overview's flag, flag afterwards
      [true, false, true],
      [false, true, false],
      [null, true, true],
      [null, false, false],
    ];
    for (const [stored, told, after] of cases) {
      appStore.setState({ user: { ...testUser, emailVerified: stored }, emailVerified: stored });
      const overview = { user: { ...testUser, id: "other", emailVerified: told, role: "admin" }, plan: { key: "pro", name: "Pro" }, subscription: null };
      service({ "/api/account": ok(overview), "/api/usage": ok({ percent: 3 }) });
      await expect(loadAccount()).resolves.toEqual(overview);
      const state = appStore.getState();
      expect([state.user?.emailVerified, state.emailVerified, state.user?.id, state.user?.role]).toEqual([after, after, testUser.id, "admin"]);
      expect(state.account).toEqual(overview);
    }
    await vi.advanceTimersByTimeAsync(0);
    expect(paths()).toContain("api_json /api/usage");
  });

  it("passes failures on; a refused sign-in signs out; an answer for a user gone is not stored", async () => {
    service({ "/api/account": { status: 503, body: { error: { code: "service_unavailable" } } } });
    await expect(loadAccount()).rejects.toMatchObject({ code: "service_unavailable" });
    expect(appStore.getState().authed).toBe(true);

    service({ "/api/account": { status: 401, body: null } });
    await expect(loadAccount()).rejects.toMatchObject({ kind: "unauthorized" });
    expect(appStore.getState().authed).toBe(false);

    appStore.setState({ authed: true, user: { ...testUser } });
    host.current.on("api_call", (call) => {
      appStore.setState({ user: { id: "someone-else", email: "b@example.com" } });
      call.reply(ok({ user: testUser, plan: { key: "free", name: "Free" } }));
    });
    await loadAccount();
    expect(appStore.getState().account).toBeNull();
  });
});

describe("refreshVerification", () => {
  it("takes the user record's flag, else the usage figures', else says nothing", async () => {
    const cases: [Record<string, Reply>, boolean | null, string][] = [
      [{ "/api/auth/me": ok({ user: { ...testUser, email: "new@example.com", emailVerified: true } }) }, true, "new@example.com"],
      [{ "/api/auth/me": ok({ user: { ...testUser, emailVerified: false } }) }, false, testUser.email],
      [
        { "/api/auth/me": ok({ user: { ...testUser, email: "x@example.com" } }), "/api/usage": ok({ verificationRequired: true, percent: 1 }) },
        false,
        "x@example.com",
      ],
      [{ "/api/auth/me": ok({ user: { ...testUser } }), "/api/usage": ok({ percent: 1 }) }, null, testUser.email],
      [{ "/api/auth/me": { status: 0, body: { error: { code: "offline" } } } }, null, testUser.email],
    ];
    for (const [replies, answer, email] of cases) {
      appStore.setState({ user: { ...testUser }, emailVerified: null, usage: null });
      service(replies);
      await expect(refreshVerification()).resolves.toBe(answer);
      const state = appStore.getState();
      expect([state.emailVerified, state.user?.email, state.user?.id]).toEqual([answer, email, testUser.id]);
      expect(state.usage).toEqual(answer === false && replies["/api/usage"] ? replies["/api/usage"].body : null);
    }
  });

  it("signs out on a refused sign-in", async () => {
    service({ "/api/auth/me": { status: 401, body: { error: { code: "unauthorized" } } } });
    await expect(refreshVerification()).resolves.toBeNull();
    expect(appStore.getState().authed).toBe(false);
  });
});
