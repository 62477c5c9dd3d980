import { describe, expect, it, vi } from "vitest";

import type { FakeCall } from "../../engine/testing/fakeHost";
import { engineTestBed } from "../../engine/testing/sessionFixtures";
import { readBillingOptions, type AccountView } from "../billing/billingData";
import { afterCheck, checkOrder, checkoutFacts, effectiveMethod, FALLBACK_OPTIONS, type CheckoutWaiting } from "./checkoutOrder";
import { testHost as host } from "../../engine/testing/testIpc";

vi.mock("../../engine/ipc", () => import("../../engine/testing/testIpc"));
vi.mock("../../i18n", () => import("../../engine/testing/keyTexts"));

engineTestBed(host);

type Reply = { status: number; body: unknown };
const ok = (body: unknown): Reply => ({ status: 200, body });
const missing: Reply = { status: 404, body: null };

function service(replies: Record<string, Reply>): void {
  const answer = (call: FakeCall) => call.reply(replies[call.args["path"] as string] ?? missing);
  host.current.on("api_call", answer).on("api_json", answer);
}
const asked = (): string[] => host.current.calls.map((call) => String(call.args["path"]));

const waiting = (fields: Partial<CheckoutWaiting> = {}): CheckoutWaiting => ({
  method: "crypto",
  planKey: "pro",
  orderId: "ord_000000000007",
  url: "",
  reused: false,
  phase: "loading",
  activeUntil: null,
  stopped: false,
  ...fields,
});

describe("one check of the followed order", () => {
  it("finishes a crypto order only on its own finished phase, and then reloads the account", async () => {
    const path = "/api/billing/crypto/orders/ord_000000000007";
    const cases: [Reply, string | null, string | null][] = [
      [ok({ phase: "finished", activeUntil: "2027-01-01T00:00:00Z" }), "finished", "2027-01-01T00:00:00Z"],
      [ok({ phase: "confirming", activeUntil: null }), "confirming", null],
      [ok({ phase: "paid" }), null, null],
      [ok("finished"), null, null],
      [{ status: 500, body: null }, null, null],
    ];
    for (const [reply, phase, until] of cases) {
      host.current.calls.length = 0;
      service({ [path]: reply, "/api/account": ok({ plan: { key: "pro" } }) });
      await expect(checkOrder(waiting(), 0)).resolves.toEqual({ phase, activeUntil: until });
      expect(asked().includes("/api/account")).toBe(phase === "finished");
    }
  });

  it("reads a card order's phase from the history, else from a subscription that just started", async () => {
    const opened = Date.parse("2026-06-01T12:00:00Z");
    const sub = (start: string, planKey = "pro", status = "active") => ({
      "/api/billing/orders": missing,
      "/api/account": ok({ plan: { key: planKey }, subscription: { status, planKey, currentPeriodStart: start } }),
    });
    const cases: [Record<string, Reply>, string | null][] = [
      [{ "/api/billing/orders": ok({ orders: [{ id: "other", phase: "finished" }, { id: "ord_000000000007", phase: "waiting" }] }) }, "waiting"],
      [{ "/api/billing/orders": ok({ orders: [{ id: "ord_000000000007", phase: "finished" }] }) }, "finished"],
      [{ "/api/billing/orders": ok({ orders: [{ id: "other", phase: "finished" }] }) }, null],
      [{ "/api/billing/orders": { status: 503, body: { error: { code: "service_unavailable" } } } }, null],
      [sub("2026-06-01T11:59:00Z"), "finished"],
      [sub("2026-06-01T11:58:59Z"), "waiting"],
      [sub("2026-06-01T12:00:00Z", "max"), "waiting"],
      [sub("2026-06-01T12:00:00Z", "pro", "past_due"), "waiting"],
      [{ "/api/billing/orders": missing, "/api/account": { status: 0, body: null } }, null],
    ];
    for (const [replies, phase] of cases) {
      service(replies);
      await expect(checkOrder(waiting({ method: "card" }), opened)).resolves.toEqual({ phase, activeUntil: null });
    }
  });

  it("updates only the same order; without a phase, loading turns into waiting", () => {
    const cases: [CheckoutWaiting, string, string | null, string | null, [string, string | null]][] = [
      [waiting(), "ord_000000000007", null, null, ["waiting", null]],
      [waiting({ phase: "confirming" }), "ord_000000000007", null, null, ["confirming", null]],
      [waiting({ activeUntil: "a" }), "ord_000000000007", "finished", "b", ["finished", "b"]],
      [waiting({ activeUntil: "a" }), "ord_000000000007", "finished", null, ["finished", "a"]],
      [waiting(), "ord_000000000008", "finished", "b", ["loading", null]],
    ];
    for (const [before, id, phase, until, [afterPhase, afterUntil]] of cases) {
      const after = afterCheck(before, id, { phase: phase as never, activeUntil: until });
      expect([after.phase, after.activeUntil]).toEqual([afterPhase, afterUntil]);
    }
  });
});

describe("the checkout's facts", () => {
  const view = (planKey: string | null): AccountView => ({ planKey, planName: null, subscription: null, createdAt: null });
  const both = readBillingOptions({ card: true, crypto: true, currentPlanKey: "max", emailVerified: false });

  it("offers card only for another plan, and falls back to the other method", () => {
    const cases: [string, AccountView | null, boolean | null, [string | null, boolean, boolean, string, boolean], string, string][] = [
      // plan, overview, store's flag, [current, card, crypto, purchase, verified], chosen, paid with
      ["pro", view("free"), null, ["free", true, true, "new", false], "card", "card"],
      ["pro", view("pro"), true, ["pro", false, true, "extend", true], "card", "crypto"],
      ["pro", view("max"), null, ["max", true, true, "switch", false], "crypto", "crypto"],
      ["pro", null, null, ["max", true, true, "switch", false], "card", "card"],
    ];
    for (const [plan, overview, stored, [current, card, crypto, purchase, verified], chosen, paid] of cases) {
      const facts = checkoutFacts(plan, overview, both, stored);
      expect([facts.currentKey, facts.cardOffered, facts.cryptoOffered, facts.purchase, facts.verified]).toEqual([current, card, crypto, purchase, verified]);
      expect(effectiveMethod(chosen as "card", facts)).toBe(paid);
    }
    const fallback = checkoutFacts("pro", null, FALLBACK_OPTIONS, null);
    expect([fallback.currentKey, fallback.cardOffered, fallback.cryptoOffered, fallback.verified, fallback.periodDays]).toEqual([null, true, false, true, 30]);
    expect(effectiveMethod("crypto", fallback)).toBe("card");
    expect(checkoutFacts("pro", null, null, null).support).toBe("support@vexlo.app");
  });
});
