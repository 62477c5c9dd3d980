// The plan tab, the checkout and the usage views in the real page, against
// the real native commands of `vexlo-driver --serve` and the fake service's
// account and orders. Payment pages are only asked for through
// `open_external` (seen in the page's WebSocket frames); Playwright's clock
// drives the order checks.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";

import { eventually, shootAll, startAccountScreens } from "./account-page.mjs";

const activeSub = (planKey, end) => ({
  status: "active",
  planKey,
  cancelAtPeriodEnd: false,
  currentPeriodStart: "2026-01-05T00:00:00.000Z",
  currentPeriodEnd: end,
});

describe("plans, checkout and usage", () => {
  let screens;

  before(async () => {
    screens = await startAccountScreens();
  });
  after(async () => {
    await screens?.stop();
  });

  const puts = async () => (await screens.requests("PUT", "/api/account/billing-profile")).map((r) => JSON.parse(r.body));

  it("shows prices and allowances, the order history or its absence, and saves the invoice details", async () => {
    const view = await screens.open({ email: "plan@example.com" });
    try {
      await view.tab("plan");
      await view.page.waitForSelector('[data-plan="pro"] [data-price]:text-is("₺299,00")');
      assert.equal(await view.text('[data-plan="pro"] [data-tax]'), "VAT included");
      assert.equal(await view.text('[data-plan="max"] [data-allowance]'), "5× the weekly usage of Pro");
      assert.equal(await view.text('[data-plan="ultra"] [data-allowance]'), "25× the weekly usage of Pro");
      assert.equal(await view.text('[data-plan="ultra"] [data-tax]'), "Taxes may apply");
      assert.equal(await view.text('[data-plan="free"] [data-price]'), "Free");
      assert.equal(await view.page.getAttribute('[data-choose="max"]', "class").then((c) => c.includes("bg-btn")), false);
      assert.equal(await view.page.getAttribute('[data-choose="pro"]', "class").then((c) => c.includes("bg-btn")), true);
      await view.page.waitForSelector('[data-orders="empty"]');
      await shootAll(view, "settings-plan", () => view.page.waitForSelector('[data-plan="pro"] [data-price]'));
      await view.probe("settings", { lang: "tr" });
      await view.page.waitForSelector('[data-plan="ultra"] [data-price]:text-is("$299,99")');
      await view.probe("settings", { lang: "en" });

      await screens.service.control("billing", { missing: ["/api/billing/orders"] });
      await view.tab("usage");
      await view.tab("plan");
      await view.page.waitForSelector(`[data-orders="unavailable"]:text-is("The payment history isn't available right now.")`);
      await screens.service.control("billing", { missing: [] });

      const form = '[data-form="invoice"]';
      await view.page.fill(`${form} [name="companyName"]`, "Acme Ltd");
      await view.page.fill(`${form} [name="taxOffice"]`, "Kadıköy");
      await view.page.fill(`${form} [name="address"]`, "Moda Cd. 1, İstanbul");
      await view.page.fill(`${form} [name="vkn"]`, "123 456-789");
      await view.page.click(`${form} button[type="submit"]`);
      await view.page.waitForSelector(`${form} [data-field-error]:text-is("Enter a valid tax ID number (10 digits).")`);
      assert.deepEqual(await puts(), []);
      await view.page.fill(`${form} [name="vkn"]`, "123 456-7890");
      await view.page.click(`${form} button[type="submit"]`);
      await view.page.waitForSelector(`${form} :text("Stored: ******7890.")`);
      assert.equal(await view.page.inputValue(`${form} [name="vkn"]`), "");
      await view.page.fill(`${form} [name="address"]`, "Moda Cd. 2, İstanbul");
      await view.page.click(`${form} button[type="submit"]`);
      await eventually(async () => (await puts()).length, 2, "the second save");
      assert.deepEqual(await puts(), [
        { companyName: "Acme Ltd", taxOffice: "Kadıköy", address: "Moda Cd. 1, İstanbul", vkn: "1234567890" },
        { companyName: "Acme Ltd", taxOffice: "Kadıköy", address: "Moda Cd. 2, İstanbul" },
      ]);
      assert.equal((await screens.service.control("account", { email: "plan@example.com" })).profile.vkn, "1234567890");
    } finally {
      await view.close();
    }
  });

  it("keeps the cancel confirmation open after a failure, then shows when access ends; extends only with crypto", async () => {
    const email = "cancel@example.com";
    await screens.service.control("account", { email, plan: "pro", subscription: activeSub("pro", "2026-02-05T12:00:00.000Z") });
    const view = await screens.open({ email });
    try {
      await view.tab("plan");
      await view.page.waitForSelector('[data-period-line]:text-is("Next renewal: February 5, 2026")');
      assert.equal(await view.text('[data-choose="pro"]'), "Extend");
      await view.page.click('[data-action="cancel-subscription"]');
      await screens.service.control("script", { method: "POST", path: "/api/account/subscription/cancel", status: 500, body: {} });
      const mark = await view.toastMark();
      await view.page.click('[data-dialog="cancel-subscription"] [data-action="confirm"]');
      await eventually(() => view.toastsSince(mark), [["error", "Something went wrong (generic)."]], "the failed cancel");
      assert.ok(await view.page.isVisible('[data-dialog="cancel-subscription"]'));
      await view.page.click('[data-dialog="cancel-subscription"] [data-action="confirm"]');
      await view.page.waitForSelector('[data-period-line]:text-is("Access ends: February 5, 2026")');
      assert.equal(await view.page.$('[data-dialog="cancel-subscription"]'), null);
      assert.equal(await view.page.$('[data-action="cancel-subscription"]'), null);

      await screens.service.control("billing", { crypto: false });
      await view.tab("usage");
      await view.tab("plan");
      await view.page.waitForSelector('[data-choose="max"]');
      assert.equal(await view.page.$('[data-choose="pro"]'), null);
    } finally {
      await screens.service.control("billing", { crypto: true });
      await view.close();
    }
  });

  it("checks the card form, refuses an unavailable payment and a reply without an order, and follows a card order", async () => {
    const view = await screens.open({ email: "card@example.com", clock: true });
    try {
      await view.probe("openDialog", { kind: "checkout", plan: "max" });
      await view.page.waitForSelector('[data-form="checkout"][data-method="card"]');
      assert.equal(await view.text('[data-row="vat"] dd'), "₺199,83");
      await view.page.click('[data-action="pay"]');
      await eventually(() => view.page.evaluate(() => document.activeElement?.getAttribute("name")), "acceptPreInfo");
      assert.equal(await view.page.locator('[data-form="checkout"] [data-field-error]').count(), 3);

      for (const box of ["acceptPreInfo", "acceptDistanceSales", "acceptImmediateStart"]) await view.page.check(`[name="${box}"]`);
      await view.page.check('[name="corporate"]');
      await view.page.click('[data-action="pay"]');
      await eventually(() => view.page.evaluate(() => document.activeElement?.getAttribute("name")), "companyName");
      await view.page.uncheck('[name="corporate"]');
      await shootAll(view, "checkout-card");

      const general = '[data-form="checkout"] [data-alert="error"] div';
      const refusals = [
        [{ status: 503, body: { error: { code: "payment_unavailable" } } }, "Payments aren't available right now. Try again later."],
        [{ status: 200, body: { url: "https://pay.example.com/x" } }, "Something went wrong (invalid_response)."],
      ];
      for (const [reply, text] of refusals) {
        await screens.service.control("script", { method: "POST", path: "/api/billing/checkout", ...reply });
        await view.page.click('[data-action="pay"]');
        await view.page.waitForSelector(`${general}:text-is("${text}")`);
      }
      assert.deepEqual(view.sent("open_external"), []);
      assert.equal(await view.page.$("[data-checkout-progress]"), null);

      // An address that is not http(s) is never opened; the order is still followed.
      await screens.service.control("script", { method: "POST", path: "/api/billing/checkout", body: { orderId: "ord_scripted01", url: "javascript:alert(1)" } });
      await view.page.click('[data-action="pay"]');
      await view.page.waitForSelector('[data-checkout-progress] [data-alert="error"] div:text-is("The payment page couldn\'t be opened.")');
      assert.deepEqual(view.sent("open_external"), []);
      await view.page.clock.runFor(600);
      await view.page.waitForSelector('[data-checkout-progress="waiting"]');
      await view.page.clock.fastForward(900_001);
      await view.page.waitForSelector("[data-stopped-note]");
      await view.page.click('[data-action="done"]');
      await eventually(async () => (await view.probe("state")).dialog, { kind: "settings", tab: "plan" });

      await view.probe("openDialog", { kind: "checkout", plan: "max" });
      for (const box of ["acceptPreInfo", "acceptDistanceSales", "acceptImmediateStart"]) await view.page.check(`[name="${box}"]`);
      await view.page.click('[data-action="pay"]');
      await view.page.waitForSelector("[data-checkout-progress]");
      const order = await screens.service.control("order", {});
      assert.deepEqual(
        view.sent("open_external").map((c) => c.args.url),
        [`${screens.service.origin}/pay/${order.id}`],
      );
      assert.equal(order.currency, "TRY");
      await screens.service.control("order", { id: order.id, phase: "finished" });
      await view.page.clock.runFor(600);
      await view.page.waitForSelector('[data-phase-text]:text-is("Payment complete. Your Max plan is active.")');
      await eventually(async () => (await view.probe("state")).account?.plan?.key, "max", "the reloaded account");
      await view.page.keyboard.press("Escape");
      await eventually(async () => (await view.probe("state")).dialog, { kind: "settings", tab: "plan" });
    } finally {
      await view.close();
    }
  });

  it("pays by crypto: opens the fake's page, checks after 600 ms then every 4 s, and stops after 15 minutes", async () => {
    const view = await screens.open({ email: "crypto@example.com", clock: true });
    const checks = () => view.commands.filter((c) => c.cmd === "api_call" && c.args.path.startsWith("/api/billing/crypto/orders/")).length;
    const pay = async (plan) => {
      await view.tab("plan");
      await view.probe("openDialog", { kind: "checkout", plan });
      await view.page.waitForSelector('[data-form="checkout"]');
      await view.page.click('[role="radio"]:nth-child(2)');
      await view.page.waitForSelector('[data-form="checkout"][data-method="crypto"]');
      for (const box of ["acceptPreInfo", "acceptDistanceSales", "acceptImmediateStart", "acceptCryptoTerms"]) await view.page.check(`[name="${box}"]`);
      await view.page.click('[data-action="pay"]');
      await view.page.waitForSelector("[data-checkout-progress]");
      return screens.service.control("order", {});
    };
    try {
      await view.probe("settings", { lang: "tr" });
      await view.probe("openDialog", { kind: "checkout", plan: "pro" });
      await view.page.click('[role="radio"]:nth-child(2)');
      await view.page.waitForSelector('[data-action="pay"]:text-is("Kripto ile öde · $19,99")');
      assert.equal(await view.text("[data-total]"), "$19,99");
      await shootAll(view, "checkout-crypto");

      const order = await pay("pro");
      assert.deepEqual(view.sent("open_external").map((c) => c.args.url), [`${screens.service.origin}/pay/${order.id}`]);
      const before = checks();
      await view.page.clock.runFor(599);
      await view.probe("state");
      assert.equal(checks(), before);
      await view.page.clock.runFor(1);
      await eventually(checks, before + 1, "the first check");
      await view.page.waitForSelector('[data-checkout-progress="waiting"]');
      await view.page.clock.runFor(3_999);
      await view.probe("state");
      assert.equal(checks(), before + 1);
      await view.page.clock.runFor(1);
      await eventually(checks, before + 2, "the second check");
      await shootAll(view, "checkout-progress-waiting");

      await screens.service.control("order", { id: order.id, phase: "finished", activeUntil: "2026-03-01T12:00:00.000Z" });
      await view.page.clock.runFor(4_000);
      await view.page.waitForSelector('[data-phase-text]:text-is("Payment complete. Your plan is active until March 1, 2026.")');
      await eventually(async () => (await view.probe("state")).account?.subscription?.currentPeriodEnd, "2026-03-01T12:00:00.000Z", "the reloaded account");
      await shootAll(view, "checkout-progress-finished");

      // An open order of the same plan is opened again; 15 minutes without a final phase stop the checks.
      const first = await pay("ultra");
      const again = await pay("ultra");
      assert.equal(again.id, first.id);
      await view.page.waitForSelector('[data-checkout-progress] [data-alert="info"]');
      const stopped = checks();
      await view.page.clock.fastForward(900_001);
      await view.page.waitForSelector("[data-stopped-note]");
      assert.equal(checks(), stopped);
      await view.page.click('[data-action="check-now"]');
      await eventually(checks, stopped + 1, "the asked check");
      await view.page.waitForSelector('[data-action="check-now"]:enabled');
      await screens.service.control("order", { id: first.id, phase: "failed" });
      await view.page.click('[data-action="check-now"]');
      await view.page.waitForSelector('[data-checkout-progress="failed"]');
      await shootAll(view, "checkout-progress-failed");
      await view.page.click('[data-action="try-again"]');
      await view.page.waitForSelector('[data-form="checkout"]');
      assert.equal(await view.page.isChecked('[name="acceptPreInfo"]'), false);
    } finally {
      await view.close();
    }
  });

  it("shows the usage rounded and clamped, and a retry line when the first figures could not be had", async () => {
    const email = "usage@example.com";
    const view = await screens.open({ email });
    try {
      const cases = [
        [79.5, "80%", true, "80%"],
        [120, "100%", true, "100%"],
        [-5, "0%", false, "2%"],
      ];
      for (const [percent, figure, high, fill] of cases) {
        await screens.service.control("account", { email, usage: { percent } });
        await view.probe("openDialog", { kind: "usage" });
        await view.page.waitForSelector(`[data-usage-figure]:text-is("${figure}")`);
        assert.equal((await view.page.$("[data-usage-meter][data-high]")) !== null, high, String(percent));
        assert.equal(await view.page.$eval("[data-usage-fill]", (el) => el.style.width), fill);
        await view.page.keyboard.press("Escape");
        await view.page.waitForSelector('[data-dialog="usage"]', { state: "detached" });
      }
      await shootAll(view, "usage-dialog", () => view.probe("openDialog", { kind: "usage" }));

      await view.probe("set", { usage: null, dialog: null });
      await screens.service.control("script", { method: "GET", path: "/api/usage", status: 503, body: { error: { code: "service_unavailable" } } });
      await view.probe("openDialog", { kind: "usage" });
      await view.page.waitForSelector('[data-dialog="usage"] [data-alert="error"] div:text-is("The service is unavailable right now. Try again later.")');
      await view.page.click('[data-dialog="usage"] [data-alert="error"] button');
      await view.page.waitForSelector('[data-dialog="usage"] [data-usage-figure]');

      await view.probe("set", { emailVerified: false });
      await view.tab("usage");
      await view.page.waitForSelector('[data-page="usage"] [data-alert="warn"]');
      assert.equal(await view.text('[data-page="usage"] [data-usage-plan]'), "Plan: FREE");
      await shootAll(view, "settings-usage");
    } finally {
      await view.close();
    }
  });

  it("leaves screenshots of the signed-out plans dialog", async () => {
    const view = await screens.open({});
    try {
      await view.probe("openDialog", { kind: "plans" });
      await view.page.waitForSelector('[data-dialog="public-plans"] [data-plan="pro"]');
      assert.equal(await view.page.$('[data-dialog="public-plans"] [data-choose]'), null);
      await shootAll(view, "plans-dialog", () => view.page.waitForSelector('[data-dialog="public-plans"] [data-plan="pro"]'));
      await view.page.click('[data-action="create-account"]');
      await view.page.waitForSelector('[data-auth-screen="signup"]');
    } finally {
      await view.close();
    }
  });
});
