// The checkout's facts and the following of an order: what the form offers
// for a plan, and one check of an order's phase. A payment counts as finished
// only when the service says so for that very order.

import { AccountApi } from "../../engine/account";
import { loadAccount } from "../../engine/accountState";
import { isNotFound } from "../../engine/errors";
import { isJsonObject, ownMember } from "../../engine/json";
import { refreshUsage } from "../../engine/usage";
import {
  isOrderPhase,
  readAccountView,
  readOrders,
  type AccountView,
  type BillingOptions,
  type OrderPhase,
  type Plan,
} from "../billing/billingData";

export type PayMethod = "card" | "crypto";

/** The support address when the service does not say: a setting of the service's operator. */
export const SUPPORT_EMAIL = "support@vexlo.app";

/** The options used when the service has no options request. */
export const FALLBACK_OPTIONS: BillingOptions = {
  card: true,
  crypto: false,
  periodDays: 30,
  supportEmail: SUPPORT_EMAIL,
  currentPlanKey: "",
  subscription: null,
  emailVerified: true,
};

/** The order being followed. */
export interface CheckoutWaiting {
  method: PayMethod;
  planKey: string;
  orderId: string;
  /** The payment page; empty after a resume. */
  url: string;
  /** The service reopened an earlier open payment. */
  reused: boolean;
  phase: "loading" | OrderPhase;
  activeUntil: string | null;
  /** Automatic checking has ended. */
  stopped: boolean;
}

export const FIRST_CHECK_MS = 600;
export const CHECK_EVERY_MS = 4_000;
/** Checking stops this long after the progress panel opened. */
export const CHECKING_LIMIT_MS = 900_000;
/** A card subscription that started this long before the panel opened still counts as this payment. */
const START_SLACK_MS = 60_000;

const FINAL_PHASES: readonly string[] = ["finished", "expired", "failed", "attention"];

export function isFinalPhase(phase: string): boolean {
  return FINAL_PHASES.includes(phase);
}

export type PurchaseKind = "extend" | "switch" | "new";

export interface CheckoutFacts {
  currentKey: string | null;
  periodDays: number;
  support: string;
  verified: boolean;
  cardOffered: boolean;
  cryptoOffered: boolean;
  purchase: PurchaseKind;
}

export function checkoutFacts(
  planKey: string,
  account: AccountView | null,
  options: BillingOptions | null,
  storeVerified: boolean | null,
): CheckoutFacts {
  const currentKey = account?.planKey || options?.currentPlanKey || null;
  const current = currentKey === planKey;
  return {
    currentKey,
    periodDays: options?.periodDays ?? 30,
    support: options?.supportEmail || SUPPORT_EMAIL,
    verified: storeVerified ?? options?.emailVerified ?? true,
    cardOffered: options?.card === true && !current,
    cryptoOffered: options?.crypto === true,
    purchase: current ? "extend" : currentKey !== null && currentKey !== "free" ? "switch" : "new",
  };
}

/** The method that is paid with: the other one when the chosen one is not offered. */
export function effectiveMethod(chosen: PayMethod, facts: CheckoutFacts): PayMethod {
  if (chosen === "card" && !facts.cardOffered) return "crypto";
  if (chosen === "crypto" && !facts.cryptoOffered) return "card";
  return chosen;
}

export interface OrderCheck {
  phase: OrderPhase | null;
  activeUntil: string | null;
}

/** A card subscription of this plan that started since (just before) the panel opened. */
function startedSince(view: AccountView | null, plan: Plan["key"], openedAt: number): boolean {
  const sub = view?.subscription;
  if (!sub || sub.status !== "active" || sub.planKey !== plan || sub.currentPeriodStart === null) return false;
  const started = Date.parse(sub.currentPeriodStart);
  return Number.isFinite(started) && started >= openedAt - START_SLACK_MS;
}

async function cardPhase(waiting: CheckoutWaiting, openedAt: number): Promise<OrderPhase | null> {
  try {
    const order = readOrders(await AccountApi.orders()).find((entry) => entry.id === waiting.orderId);
    return order && isOrderPhase(order.phase) ? order.phase : null;
  } catch (error) {
    if (!isNotFound(error)) return null;
  }
  try {
    return startedSince(readAccountView(await AccountApi.overview()), waiting.planKey, openedAt) ? "finished" : "waiting";
  } catch {
    return null;
  }
}

/**
 * One check of the followed order: its phase (null when the service gave
 * none this time) and end of access. A finished payment reloads the account
 * and the usage figures.
 */
export async function checkOrder(waiting: CheckoutWaiting, openedAt: number): Promise<OrderCheck> {
  let check: OrderCheck = { phase: null, activeUntil: null };
  if (waiting.method === "crypto") {
    try {
      const reply = await AccountApi.cryptoOrder(waiting.orderId);
      if (isJsonObject(reply)) {
        const phase = ownMember(reply, "phase");
        const until = ownMember(reply, "activeUntil");
        check = { phase: isOrderPhase(phase) ? phase : null, activeUntil: typeof until === "string" ? until : null };
      }
    } catch {
      // No phase this time.
    }
  } else {
    check = { phase: await cardPhase(waiting, openedAt), activeUntil: null };
  }
  if (check.phase === "finished") {
    await loadAccount().catch(() => undefined);
    void refreshUsage();
  }
  return check;
}

/** The followed order after a check of `orderId`; unchanged when another order is followed by now. */
export function afterCheck(waiting: CheckoutWaiting, orderId: string, check: OrderCheck): CheckoutWaiting {
  if (waiting.orderId !== orderId) return waiting;
  const phase = check.phase ?? (waiting.phase === "loading" ? "waiting" : waiting.phase);
  return { ...waiting, phase, activeUntil: check.activeUntil ?? waiting.activeUntil };
}
