import { beforeEach, describe, expect, it, vi } from "vitest";

import { engineTestBed, makeDoc, makeTurn } from "./testing/sessionFixtures";
import * as activeRun from "./run/activeRun";
import { shellHandlers } from "./shellEvents";
import { createLinkRoutes, handleShellAction, type LinkRoutes } from "./shellRoutes";
import { start } from "./start";
import { appStore } from "./store";
import { testHost as host } from "./testing/testIpc";

vi.mock("./ipc", () => import("./testing/testIpc"));
host.present = true;
vi.mock("../i18n", () => import("./testing/keyTexts"));

engineTestBed(host);

const token = "tok_0123456789abcdef";
const toasts = (): [string, string][] => appStore.getState().toasts.map((toast) => [toast.level, toast.text]);
const dispatched: string[] = [];
let routes: LinkRoutes;

beforeEach(() => {
  routes = createLinkRoutes();
  dispatched.length = 0;
  vi.stubGlobal("dispatchEvent", (event: Event) => {
    dispatched.push(event instanceof CustomEvent ? `${event.type} ${String(event.detail)}` : event.type);
    return true;
  });
});

/** Handles `link` and lets the frames and answers it waits for pass. */
async function follow(link: string): Promise<void> {
  const done = routes.handleDeepLink(link);
  await vi.advanceTimersByTimeAsync(50);
  await done;
}

function signOut(): void {
  appStore.setState({ authed: false, user: null });
}

describe("links, signed in", () => {
  it.each([
    ["vexlo://settings/mcp", { kind: "settings", tab: "mcp" }],
    [`vexlo://verify?token=${token}`, { kind: "verify", token }],
  ])("%s opens its dialog", async (link, dialog) => {
    await follow(link);
    expect(appStore.getState().dialog).toEqual(dialog);
    expect(toasts()).toEqual([]);
  });

  it("opens a new chat session with the draft in the composer, never sending it", async () => {
    appStore.setState({ dialog: { kind: "settings", tab: "general" } });
    await follow("vexlo://chat/new?draft=fix%20it%0D%0Aplease");
    const state = appStore.getState();
    expect([state.mode, state.session.mode, state.session.turns.length, state.dialog]).toEqual(["chat", "chat", 0, null]);
    expect(dispatched).toEqual(["vexlo:prefill-composer fix it\nplease"]);
    expect(toasts()).toEqual([["info", "deeplink.draftReady"]]);
    expect(host.current.callsOf("api_stream")).toHaveLength(0);
  });

  it("keeps the verify dialog open for a new chat and only focuses the composer without a draft", async () => {
    appStore.setState({ mode: "chat", dialog: { kind: "verify" } });
    const before = appStore.getState().session.id;
    await follow("vexlo://chat/new?draft=%20");
    expect(appStore.getState().dialog).toEqual({ kind: "verify" });
    expect(appStore.getState().session.id).not.toBe(before);
    expect(dispatched).toEqual(["vexlo:focus-composer"]);
    expect(toasts()).toEqual([]);
  });

  it("only warns about a reset link", async () => {
    await follow(`vexlo://reset-password?token=${token}`);
    expect(toasts()).toEqual([["warn", "deeplink.resetSignedIn"]]);
    expect(appStore.getState().authScreen).toEqual({ kind: "signin" });
  });

  it("resumes the checkout of the user's own order, found by its id", async () => {
    host.current.on("api_call", (call) =>
      call.reply({ status: 200, body: { orders: [{ id: "ord_other_1", planKey: "x", kind: "card" }, { id: "ord_0123456", planKey: "pro", kind: "crypto" }] } }),
    );
    await follow("vexlo://checkout/return?order=ord_0123456");
    expect(host.current.callsOf("api_call")[0]!.args).toMatchObject({ method: "GET", path: "/api/billing/orders" });
    expect(appStore.getState().dialog).toEqual({ kind: "checkout", plan: "pro", resume: { orderId: "ord_0123456", method: "crypto" } });
  });

  it.each([
    ["an order that is not the user's", { status: 200, body: { orders: [{ id: "ord_other_1", planKey: "x", kind: "card" }] } }],
    ["a failed request", { status: 500, body: null }],
    ["a garbled reply", { status: 200, body: { orders: "no" } }],
  ])("sends %s to the plan tab with a warning", async (_name, reply) => {
    host.current.on("api_call", (call) => call.reply(reply));
    await follow("vexlo://checkout/return?order=ord_0123456");
    expect(toasts()).toEqual([["warn", "deeplink.orderNotFound"]]);
    expect(appStore.getState().dialog).toEqual({ kind: "settings", tab: "plan" });
  });

  it("shows one warning for a link it cannot read and changes nothing else", async () => {
    const before = appStore.getState();
    await follow("vexlo://nope");
    const after = appStore.getState();
    expect(toasts()).toEqual([["warn", "deeplink.ignored"]]);
    expect([after.dialog, after.session, after.mode, after.authScreen]).toEqual([before.dialog, before.session, before.mode, before.authScreen]);
  });

  it("reads links against the shell's scheme", async () => {
    appStore.setState({ shell: { linkScheme: "other" } });
    await follow("other://settings/about");
    expect(appStore.getState().dialog).toEqual({ kind: "settings", tab: "about" });
    await follow("vexlo://settings/help");
    expect(toasts()).toEqual([["warn", "deeplink.ignored"]]);
  });
});

describe("links, signed out", () => {
  beforeEach(signOut);

  it("asks for a sign-in for a new chat and does not keep the link", async () => {
    await follow("vexlo://chat/new?draft=hi");
    expect(toasts()).toEqual([["info", "deeplink.signInFirst"]]);
    appStore.setState({ authed: true });
    await routes.replayPendingLink();
    expect(appStore.getState().session.turns).toHaveLength(0);
    expect(dispatched).toEqual([]);
  });

  it("opens the settings and the reset form", async () => {
    await follow("vexlo://settings/general");
    expect(appStore.getState().dialog).toEqual({ kind: "settings", tab: "general" });
    await follow(`vexlo://reset-password?token=${token}`);
    expect(appStore.getState().authScreen).toEqual({ kind: "reset", token });
  });

  it("keeps a link waiting for the sign-in when the page's start is asked again", async () => {
    await start();
    const followed = shellHandlers.onDeepLink(`vexlo://verify?token=${token}`);
    await vi.advanceTimersByTimeAsync(50);
    await followed;
    expect(toasts()).toEqual([["info", "deeplink.signInFirst"]]);
    await start();
    appStore.setState({ authed: true });
    await shellHandlers.replayPendingLink();
    expect(appStore.getState().dialog).toEqual({ kind: "verify", token });
  });

  it("keeps only the later of two links for after the sign-in, and carries it out once", async () => {
    host.current.on("api_call", (call) => call.reply({ status: 200, body: { orders: [] } }));
    await follow("vexlo://checkout/return?order=ord_0123456");
    await follow(`vexlo://verify?token=${token}`);
    expect(toasts()).toEqual([["info", "deeplink.signInFirst"], ["info", "deeplink.signInFirst"]]);
    expect(appStore.getState().dialog).toBeNull();
    appStore.setState({ authed: true });
    await routes.replayPendingLink();
    expect(appStore.getState().dialog).toEqual({ kind: "verify", token });
    expect(host.current.callsOf("api_call")).toHaveLength(0);
    appStore.setState({ dialog: null });
    await routes.replayPendingLink();
    expect(appStore.getState().dialog).toBeNull();
  });
});

describe("shell actions", () => {
  it("does nothing for a new chat while signed out, or for an unknown word", async () => {
    signOut();
    const before = appStore.getState();
    await handleShellAction("new_chat");
    await handleShellAction("dance");
    expect(appStore.getState()).toBe(before);
  });

  it("opens a new chat for the hot key and the settings for the tray", async () => {
    const done = handleShellAction("quick_ask");
    await vi.advanceTimersByTimeAsync(50);
    await done;
    expect([appStore.getState().mode, dispatched]).toEqual(["chat", ["vexlo:focus-composer"]]);
    await handleShellAction("settings");
    expect(appStore.getState().dialog).toEqual({ kind: "settings", tab: "general" });
  });

  it("opens the about tab and runs an update check the user asked for", async () => {
    host.current.on("update_check", (call) => call.fail({ code: "offline", message: "no network" }));
    await handleShellAction("check_updates");
    expect(appStore.getState().dialog).toEqual({ kind: "settings", tab: "about" });
    expect(host.current.callsOf("update_check")).toHaveLength(1);
    expect(appStore.getState().update.check).toBe("error");
  });

  it("quits in order, going on past every failure", async () => {
    const steps: string[] = [];
    vi.spyOn(activeRun, "stopAndWait").mockImplementation((graceMs) => {
      steps.push(`stop ${graceMs}`);
      return Promise.reject(new Error("stuck"));
    });
    appStore.setState({ session: makeDoc({ turns: [makeTurn()] }) });
    host.current
      .on("session_save", (call) => {
        steps.push("save");
        call.fail("Veri çok büyük.");
      })
      .on("shell_quit", (call) => {
        steps.push("quit");
        call.fail("gone");
      });
    await expect(handleShellAction("quit")).resolves.toBeUndefined();
    expect(steps).toEqual(["stop 2500", "save", "quit"]);
  });
});
