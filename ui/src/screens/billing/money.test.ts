import { describe, expect, it } from "vitest";

import { translator } from "../../i18n";
import type { Plan, PlanList } from "./billingData";
import { readPlanList } from "./billingData";
import { allowanceText, formatMoney, formatTry, formatUsd, isPaidPlanKey, planAllowance, planPrice, vatBreakdown } from "./money";

const plan = (key: string, weeklyCreditLimit: number, priceTryKurus: number | null = null, priceUsdCents = 1999): Plan => ({
  key,
  name: key.toUpperCase(),
  weeklyCreditLimit,
  priceUsdCents,
  priceTryKurus,
});

describe("money", () => {
  it("writes lira always the Turkish way and dollars in the interface language", () => {
    const cases: [() => string, string][] = [
      [() => formatTry(29_900), "₺299,00"],
      [() => formatTry(123_456_789), "₺1.234.567,89"],
      [() => formatTry(29_899.6), "₺299,00"],
      [() => formatTry(0), "₺0,00"],
      [() => formatUsd("en", 1_999), "$19.99"],
      [() => formatUsd("tr", 1_999), "$19,99"],
      [() => formatUsd("tr", 2_999_999), "$29.999,99"],
      [() => formatMoney("en", "TRY", 100), "₺1,00"],
      [() => formatMoney("en", "EUR", 100), "$1.00"],
    ];
    for (const [format, text] of cases) expect(format().replace(/\u00a0/g, " ")).toBe(text);
  });

  it("takes the VAT out of a gross amount in whole kuruş, halves up", () => {
    const cases: [number | null, number | null, [number, number, number, number]][] = [
      [29_900, 20, [29_900, 24_917, 4_983, 20]],
      [100, 20, [100, 83, 17, 20]],
      [6, 20, [6, 5, 1, 20]],
      [-50, 20, [0, 0, 0, 20]],
      [null, 20, [0, 0, 0, 20]],
      [99.5, NaN, [100, 100, 0, 0]],
      [1_000, -5, [1_000, 1_000, 0, 0]],
    ];
    for (const [gross, rate, [g, net, vat, r]] of cases) expect(vatBreakdown(gross, rate)).toEqual({ gross: g, net, vat, ratePercent: r });
  });

  it("prices a plan in lira with VAT when it has a lira price (even 0), else in dollars", () => {
    expect(planPrice(plan("pro", 1, 29_900), "en", 20)).toEqual({
      currency: "TRY",
      minor: 29_900,
      formatted: "₺299,00",
      taxIncluded: true,
      breakdown: { gross: 29_900, net: 24_917, vat: 4_983, ratePercent: 20 },
    });
    expect(planPrice(plan("pro", 1, 0), "en", 20)).toMatchObject({ currency: "TRY", formatted: "₺0,00", taxIncluded: true });
    expect(planPrice(plan("ultra", 1, null, 29_999), "tr", 20)).toEqual({
      currency: "USD",
      minor: 29_999,
      formatted: "$299,99",
      taxIncluded: false,
      breakdown: null,
    });
    expect(["pro", "max", "ultra", "free", "PRO", ""].map(isPaidPlanKey)).toEqual([true, true, true, false, false, false]);
  });
});

describe("allowance against Pro", () => {
  const list: PlanList = { plans: [plan("free", 100), plan("pro", 1_000), plan("max", 5_000), plan("ultra", 25_000)], vatRatePercent: 20 };

  it("gives the multiple, the fraction or nothing", () => {
    const cases: [number, string, ReturnType<typeof planAllowance>][] = [
      [1_000, "pro", { kind: "baseline" }],
      [5_000, "max", { kind: "multiple", x: 5 }],
      [25_000, "ultra", { kind: "multiple", x: 25 }],
      [1_250, "x", { kind: "multiple", x: 1.3 }],
      [1_000, "x", { kind: "multiple", x: 1 }],
      [10_400, "x", { kind: "multiple", x: 10 }],
      [100, "free", { kind: "fraction", n: 10 }],
      [600, "x", { kind: "fraction", n: 2 }],
      [0, "x", { kind: "none" }],
    ];
    for (const [limit, key, allowance] of cases) expect(planAllowance(plan(key, limit), list.plans)).toEqual(allowance);
    expect(planAllowance(plan("max", 5_000), [plan("max", 5_000)])).toEqual({ kind: "none" });
    expect(planAllowance(plan("max", 5_000), [plan("pro", 0), plan("max", 5_000)])).toEqual({ kind: "none" });
  });

  it("writes the allowance in the interface language", () => {
    const cases: [string, Plan, string | null][] = [
      ["en", plan("max", 5_000), "5× the weekly usage of Pro"],
      ["en", plan("x", 1_250), "1.3× the weekly usage of Pro"],
      ["tr", plan("x", 1_250), "Pro'nun 1,3 katı haftalık kullanım"],
      ["en", plan("free", 100), "About 1/10 of the weekly usage of Pro"],
      ["en", plan("pro", 1_000), "The weekly usage of Pro"],
      ["en", plan("x", 0), null],
    ];
    for (const [lang, entry, text] of cases) expect(allowanceText(translator(lang), lang, entry, list)).toBe(text);
  });

  it("reads a plan list, keeping only usable plans and typed members", () => {
    expect(
      readPlanList({
        plans: [{ key: "pro", name: "Pro", weeklyCreditLimit: 1000, priceUsdCents: 1999, priceTryKurus: null }, { name: "no key" }, "x", { key: "max", priceTryKurus: "1" }],
        vatRatePercent: "20",
      }),
    ).toEqual({
      plans: [
        { key: "pro", name: "Pro", weeklyCreditLimit: 1000, priceUsdCents: 1999, priceTryKurus: null },
        { key: "max", name: "max", weeklyCreditLimit: 0, priceUsdCents: 0, priceTryKurus: null },
      ],
      vatRatePercent: 0,
    });
    expect([readPlanList(null), readPlanList({ plans: {} })]).toEqual([null, null]);
  });
});
