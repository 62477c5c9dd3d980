// The service's plan, billing and account replies as the screens read them.
// Every reader takes any JSON and keeps only members of the right type, so a
// garbled reply shows as missing data, never as a crash.

import { isJsonObject, ownMember, readEntries, type JsonObject, type JsonValue } from "../../engine/json";

export interface Plan {
  key: string;
  name: string;
  weeklyCreditLimit: number;
  priceUsdCents: number;
  /** Null when the plan has no lira price. */
  priceTryKurus: number | null;
}

export interface PlanList {
  plans: Plan[];
  vatRatePercent: number;
}

export interface Subscription {
  status: string;
  planKey: string;
  cancelAtPeriodEnd: boolean;
  currentPeriodStart: string | null;
  currentPeriodEnd: string | null;
}

export interface BillingOptions {
  card: boolean;
  crypto: boolean;
  periodDays: number | null;
  supportEmail: string | null;
  currentPlanKey: string | null;
  subscription: Subscription | null;
  emailVerified: boolean | null;
}

export const ORDER_PHASES = ["waiting", "confirming", "finished", "expired", "failed", "attention"] as const;
export type OrderPhase = (typeof ORDER_PHASES)[number];

export interface Order {
  id: string;
  planKey: string;
  kind: string;
  currency: string;
  amountMinor: number;
  phase: string;
  activeUntil: string | null;
  createdAt: string | null;
}

export interface BillingProfile {
  companyName: string;
  taxOffice: string;
  address: string;
  /** The stored tax number in masked form; the full number never comes back. */
  vknMasked: string | null;
}

/** What the screens read of the account overview. */
export interface AccountView {
  planKey: string | null;
  planName: string | null;
  subscription: Subscription | null;
  createdAt: string | null;
}

function text(object: JsonObject, name: string): string | null {
  const value = ownMember(object, name);
  return typeof value === "string" ? value : null;
}

function number(object: JsonObject, name: string): number | null {
  const value = ownMember(object, name);
  return typeof value === "number" && Number.isFinite(value) ? value : null;
}

function flag(object: JsonObject, name: string): boolean | null {
  const value = ownMember(object, name);
  return typeof value === "boolean" ? value : null;
}

function member(value: unknown, name: string): JsonObject | null {
  if (!isJsonObject(value)) return null;
  const inner = ownMember(value, name);
  return isJsonObject(inner) ? inner : null;
}

export function isOrderPhase(value: unknown): value is OrderPhase {
  return typeof value === "string" && (ORDER_PHASES as readonly string[]).includes(value);
}

function readPlan(value: unknown): Plan | null {
  if (!isJsonObject(value)) return null;
  const key = text(value, "key");
  if (key === null || key === "") return null;
  return {
    key,
    name: text(value, "name") ?? key,
    weeklyCreditLimit: number(value, "weeklyCreditLimit") ?? 0,
    priceUsdCents: number(value, "priceUsdCents") ?? 0,
    priceTryKurus: number(value, "priceTryKurus"),
  };
}

/** The plan list; null for a reply without a `plans` array. */
export function readPlanList(value: JsonValue): PlanList | null {
  if (!isJsonObject(value) || !Array.isArray(ownMember(value, "plans"))) return null;
  return { plans: readEntries(ownMember(value, "plans"), readPlan), vatRatePercent: number(value, "vatRatePercent") ?? 0 };
}

export function readSubscription(value: unknown): Subscription | null {
  if (!isJsonObject(value)) return null;
  const status = text(value, "status");
  if (status === null) return null;
  return {
    status,
    planKey: text(value, "planKey") ?? "",
    cancelAtPeriodEnd: flag(value, "cancelAtPeriodEnd") ?? false,
    currentPeriodStart: text(value, "currentPeriodStart"),
    currentPeriodEnd: text(value, "currentPeriodEnd"),
  };
}

export function readBillingOptions(value: JsonValue): BillingOptions | null {
  if (!isJsonObject(value)) return null;
  return {
    card: flag(value, "card") === true,
    crypto: flag(value, "crypto") === true,
    periodDays: number(value, "periodDays"),
    supportEmail: text(value, "supportEmail"),
    currentPlanKey: text(value, "currentPlanKey"),
    subscription: readSubscription(ownMember(value, "subscription")),
    emailVerified: flag(value, "emailVerified"),
  };
}

function readOrder(value: unknown): Order | null {
  if (!isJsonObject(value)) return null;
  const id = text(value, "id");
  if (id === null) return null;
  return {
    id,
    planKey: text(value, "planKey") ?? "",
    kind: text(value, "kind") ?? "",
    currency: text(value, "currency") ?? "USD",
    amountMinor: number(value, "amountMinor") ?? 0,
    phase: text(value, "phase") ?? "",
    activeUntil: text(value, "activeUntil"),
    createdAt: text(value, "createdAt"),
  };
}

/** The orders of an order-history reply, in the service's order. */
export function readOrders(value: JsonValue): Order[] {
  return isJsonObject(value) ? readEntries(ownMember(value, "orders"), readOrder) : [];
}

/** The stored invoice profile of a reply's `profile` member, or null. */
export function readBillingProfile(value: JsonValue): BillingProfile | null {
  const profile = member(value, "profile");
  if (!profile) return null;
  return {
    companyName: text(profile, "companyName") ?? "",
    taxOffice: text(profile, "taxOffice") ?? "",
    address: text(profile, "address") ?? "",
    vknMasked: text(profile, "vknMasked") || null,
  };
}

export function readAccountView(value: JsonValue | null): AccountView | null {
  if (!isJsonObject(value)) return null;
  const plan = member(value, "plan");
  const user = member(value, "user");
  return {
    planKey: plan ? text(plan, "key") : null,
    planName: plan ? text(plan, "name") : null,
    subscription: readSubscription(ownMember(value, "subscription")),
    createdAt: user ? text(user, "createdAt") : null,
  };
}
