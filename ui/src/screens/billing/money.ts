// Money and plan comparison: lira amounts in kuruş, dollar amounts in cents,
// the VAT inside a lira price, a plan's price, and its weekly allowance
// against the Pro plan's.

import type { Translate } from "../../i18n";
import type { Plan, PlanList } from "./billingData";

const paidPlanKeys: readonly string[] = ["pro", "max", "ultra"];

/** Only these plans can be bought. */
export function isPaidPlanKey(key: string): boolean {
  return paidPlanKeys.includes(key);
}

function locale(lang: string): string {
  return lang === "tr" ? "tr-TR" : "en-US";
}

/** A lira amount, always in the Turkish way: 29,900 kuruş are "₺299,00". */
export function formatTry(kurus: number): string {
  return new Intl.NumberFormat("tr-TR", { style: "currency", currency: "TRY", minimumFractionDigits: 2, maximumFractionDigits: 2 }).format(
    Math.round(kurus) / 100,
  );
}

/** A dollar amount in the interface language: 1,999 cents are "$19.99", in Turkish "$19,99". */
export function formatUsd(lang: string, cents: number): string {
  return new Intl.NumberFormat(locale(lang), { style: "currency", currency: "USD" }).format(cents / 100);
}

/** Lira for "TRY", dollars for any other currency. */
export function formatMoney(lang: string, currency: string, minor: number): string {
  return currency === "TRY" ? formatTry(minor) : formatUsd(lang, minor);
}

export interface VatBreakdown {
  gross: number;
  net: number;
  vat: number;
  ratePercent: number;
}

/** The net amount and the VAT inside a gross lira amount (whole kuruş, halves up). */
export function vatBreakdown(gross: number | null | undefined, ratePercent: number | null | undefined): VatBreakdown {
  const whole = typeof gross === "number" && Number.isFinite(gross) ? Math.max(0, Math.round(gross)) : 0;
  const rate = typeof ratePercent === "number" && Number.isFinite(ratePercent) && ratePercent > 0 ? ratePercent : 0;
  const net = Math.round((whole * 100) / (100 + rate));
  return { gross: whole, net, vat: whole - net, ratePercent: rate };
}

export interface PlanPrice {
  currency: "TRY" | "USD";
  minor: number;
  formatted: string;
  taxIncluded: boolean;
  breakdown: VatBreakdown | null;
}

/** The plan's lira price (VAT included) when it has one, even 0; else its dollar price. */
export function planPrice(plan: Plan, lang: string, vatRatePercent: number): PlanPrice {
  const lira = plan.priceTryKurus;
  if (lira !== null && lira >= 0) {
    return { currency: "TRY", minor: lira, formatted: formatTry(lira), taxIncluded: true, breakdown: vatBreakdown(lira, vatRatePercent) };
  }
  return { currency: "USD", minor: plan.priceUsdCents, formatted: formatUsd(lang, plan.priceUsdCents), taxIncluded: false, breakdown: null };
}

export type Allowance = { kind: "none" } | { kind: "baseline" } | { kind: "multiple"; x: number } | { kind: "fraction"; n: number };

/** The plan's weekly allowance as a multiple or a fraction of the Pro plan's. */
export function planAllowance(plan: Plan, plans: readonly Plan[]): Allowance {
  const pro = plans.find((entry) => entry.key === "pro");
  if (!pro || pro.weeklyCreditLimit <= 0 || plan.weeklyCreditLimit <= 0) return { kind: "none" };
  if (plan.key === "pro") return { kind: "baseline" };
  const ratio = plan.weeklyCreditLimit / pro.weeklyCreditLimit;
  if (ratio >= 1) return { kind: "multiple", x: ratio >= 10 ? Math.round(ratio) : Math.round(ratio * 10) / 10 };
  return { kind: "fraction", n: Math.max(2, Math.round(1 / ratio)) };
}

/** The allowance line of a plan card, or null when there is none. */
export function allowanceText(t: Translate, lang: string, plan: Plan, list: PlanList): string | null {
  const allowance = planAllowance(plan, list.plans);
  const number = (value: number) => new Intl.NumberFormat(locale(lang), { maximumFractionDigits: 1 }).format(value);
  switch (allowance.kind) {
    case "baseline":
      return t("plans.baseline");
    case "multiple":
      return t("plans.multiplier", { x: number(allowance.x) });
    case "fraction":
      return t("plans.fraction", { n: number(allowance.n) });
    default:
      return null;
  }
}
