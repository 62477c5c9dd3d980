// The signed-out screens in the real page: sign-in, account creation, the
// inbox note, forgot and reset, against the fake service through the real
// `auth_login` and `api_call` of `vexlo-driver --serve`; screenshots of each
// screen and state in both themes and languages.
import assert from "node:assert/strict";
import { mkdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { after, before, beforeEach, describe, it } from "node:test";

import {
  bridgeCommand,
  dataDir,
  eventually,
  eventuallyEqual,
  launchBrowser,
  recordCommands,
  repoRoot,
  screenshot,
  startBridge,
  startFakeService,
} from "./harness.mjs";

const shots = path.join(repoRoot, "build", "screenshots");
const token16 = "Ab_-0123456789xy";

describe("the signed-out screens", () => {
  let service;
  let bridge;
  let browser;
  let page;
  let commands;

  const settings = () => JSON.parse(readFileSync(path.join(dataDir(bridge.dir), "settings.json"), "utf8"));
  const requests = async (pathName) => (await service.control("requests")).filter((r) => r.path === pathName);
  const screen = (kind) => page.waitForSelector(`[data-auth-screen="${kind}"]`);
  /** The error line of the field with that name (its nearest one up to the form), or null. */
  const fieldError = (name) =>
    page.evaluate((n) => {
      for (let el = document.querySelector(`[name="${n}"]`)?.parentElement; el && el.tagName !== "FORM"; el = el.parentElement) {
        const line = el.querySelector(":scope > [data-field-error]");
        if (line) return line.textContent;
      }
      return null;
    }, name);
  const alerts = () => page.$$eval('[data-alert="error"], [data-form-error]', (els) => els.map((el) => el.textContent));
  const submit = () => page.click('button[type="submit"]');
  const idle = () => page.waitForSelector('button[type="submit"]:not([disabled]), [data-auth-screen="checkInbox"], [data-screen="signed-in"]');

  /** A fresh, signed-out page on the sign-in screen in English. */
  async function signedOut() {
    const reply = await bridgeCommand(page, bridge, "auth_logout");
    assert.equal(reply.ok, true);
    await page.goto(bridge.url);
    await screen("signin");
    if ((await page.getAttribute('[data-lang="en"]', "aria-pressed")) !== "true") await page.click('[data-lang="en"]');
  }

  before(async () => {
    service = await startFakeService();
    bridge = await startBridge({
      env: { VEXLO_API_URL: service.origin },
      files: { "settings.json": JSON.stringify({ theme: "dark", lang: "en", langExplicit: true }) },
    });
    browser = await launchBrowser();
    const context = await browser.newContext({ viewport: { width: 1280, height: 820 } });
    page = await context.newPage();
    commands = [];
    recordCommands(commands)(page);
    await page.goto(bridge.url);
    await screen("signin");
    mkdirSync(shots, { recursive: true });
  });

  after(async () => {
    await browser?.close();
    await bridge?.stop();
    await service?.stop();
  });

  beforeEach(async () => {
    await service.control("clear");
    await signedOut();
  });

  it("keeps the password after each refusal and shows the sign-in texts", async () => {
    const failures = [
      [{ status: 401, body: { error: { code: "invalid_credentials" } } }, "Wrong email or password."],
      [{ status: 429, body: { error: { code: "rate_limited" } } }, "Too many attempts. Wait a moment and try again."],
      [{ status: 403, body: { error: { code: "account_suspended" } } }, "Your account is suspended."],
      // A reused connection reset before any reply is retried once by libcurl.
      [{ reset: true, repeat: 2 }, "Can't reach the server. Check your internet connection."],
    ];
    await page.fill('[name="email"]', "  user@example.com ");
    await page.fill('[name="password"]', "secret");
    for (const [reply, text] of failures) {
      await service.control("script", { method: "POST", path: "/api/auth/token", ...reply });
      await submit();
      await page.waitForSelector(`[data-form-error]:text-is("${text}")`);
      assert.equal(await page.inputValue('[name="password"]'), "secret");
    }
    const logins = commands.filter((c) => c.cmd === "auth_login");
    assert.deepEqual(logins.at(-1).args, { email: "user@example.com", password: "secret" });

    await submit();
    await page.waitForSelector('[data-screen="signed-in"]');

    // Signed in, the mode keys switch the mode and store it.
    for (const [key, mode] of [["Control+1", "chat"], ["Control+2", "code"]]) {
      await page.keyboard.press(key);
      await eventually(() => settings().lastMode === mode, `lastMode ${mode}`);
    }
  });

  it("switches the language and stores it; shows the service address that is not the default", async () => {
    assert.equal(await page.textContent("h1"), "Sign in to Vexlo");
    await page.click('[data-lang="tr"]');
    await page.waitForSelector(`h1:text-is("Vexlo'ya giriş yap")`);
    assert.equal(await page.getAttribute('[data-lang="tr"]', "aria-pressed"), "true");
    assert.equal(await page.getAttribute("html", "lang"), "tr");
    await eventually(() => settings().lang === "tr", "lang tr stored");
    await page.click('[data-lang="en"]');
    await page.waitForSelector('h1:text-is("Sign in to Vexlo")');
    await eventually(() => settings().lang === "en" && settings().langExplicit === true, "lang en stored");
    assert.equal(await page.textContent("[data-server-line]"), `Server: ${service.origin}`);
  });

  it("checks every sign-up field, focuses the first failing one and keeps passwords to 200 characters", async () => {
    await page.click('[data-to="signup"]');
    await screen("signup");
    const before = (await requests("/api/auth/signup")).length;
    await submit();
    assert.deepEqual(
      await Promise.all(["email", "password", "acceptTerms", "ackKvkk", "confirm18"].map(fieldError)),
      ["Enter a valid email address.", "Password must be at least 10 characters.", "Required.", "Required.", "Required."],
    );
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("name")), "email");

    await page.fill('[name="email"]', "new@example.com");
    assert.equal(await fieldError("email"), null);
    await page.fill('[name="password"]', "123456789");
    await submit();
    assert.equal(await fieldError("password"), "Password must be at least 10 characters.");
    await page.fill('[name="password"]', "1234567890");
    await submit();
    assert.equal(await fieldError("password"), null);
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("name")), "acceptTerms");
    await page.fill('[name="password"]', "");
    // Key by key, without the 30 s that a typing action of the page is given: 250 keys can take longer on a busy machine.
    await page.focus('[name="password"]');
    await page.keyboard.type("p".repeat(250));
    await eventuallyEqual(async () => (await page.inputValue('[name="password"]')).length, 200);
    assert.equal((await requests("/api/auth/signup")).length, before);
  });

  it("keeps a title the page changes under the pointer from the web view, and gives it back when the pointer leaves", async () => {
    await page.click('[data-to="signup"]');
    await screen("signup");
    const eye = page.locator('[data-auth-screen="signup"] button[aria-pressed]');
    await eye.hover();
    await page.locator("[data-tooltip]").waitFor();
    assert.equal(await page.textContent("[data-tooltip]"), "Show password");
    await eye.click();
    await eventuallyEqual(() => eye.getAttribute("aria-label"), "Hide password");
    assert.equal(await eye.getAttribute("title"), "");
    await page.mouse.move(5, 5);
    await eventuallyEqual(() => eye.getAttribute("title"), "Hide password");
  });

  it("keeps the sign-up form still as its errors are set right, so the next click lands where it was aimed", async () => {
    const places = () =>
      page.$$eval('[name="ackKvkk"], [name="confirm18"], button[type="submit"]', (els) => els.map((el) => el.getBoundingClientRect().top));
    for (const lang of ["tr", "en"]) {
      await page.click(`[data-lang="${lang}"]`);
      await page.click('[data-to="signup"]');
      await screen("signup");
      await submit();
      await page.waitForSelector('[data-check="confirm18"] [data-field-error]');
      const before = await places();
      const aim = await page.locator('[name="ackKvkk"]').boundingBox();
      await page.click('[name="acceptTerms"]');
      assert.equal(await fieldError("acceptTerms"), null);
      assert.deepEqual(await places(), before);
      await page.fill('[name="email"]', "new@example.com");
      assert.equal(await fieldError("email"), null);
      assert.deepEqual(await places(), before);
      // A click aimed at the second box before the first was ticked lands on it.
      await page.mouse.click(aim.x + aim.width / 2, aim.y + aim.height / 2);
      assert.equal(await page.isChecked('[name="ackKvkk"]'), true);
      for (const theme of ["dark", "light"]) {
        await page.evaluate((t) => document.documentElement.setAttribute("data-theme", t), theme);
        await screenshot(page, path.join(shots, `auth-signup-set-right-${theme}-${lang}.png`));
      }
      await page.evaluate(() => document.documentElement.setAttribute("data-theme", "dark"));
      await page.click('[data-to="signin"]');
      await screen("signin");
    }
  });

  it("shows the service's field issues, then signs in with a long Turkish password", async () => {
    await page.click('[data-to="signup"]');
    await screen("signup");
    const password = "ğ".repeat(150);
    await page.fill('[name="email"]', "  ayse@example.com ");
    await page.fill('[name="password"]', password);
    for (const box of ["acceptTerms", "ackKvkk", "confirm18"]) await page.check(`[name="${box}"]`);
    await service.control("script", {
      method: "POST",
      path: "/api/auth/signup",
      status: 400,
      body: { error: { code: "invalid_input", issues: [{ path: "email" }, { path: "elsewhere" }] } },
    });
    await submit();
    await page.waitForSelector('[data-alert="error"]');
    assert.deepEqual(await alerts(), ["Check the information you entered."]);
    assert.equal(await fieldError("email"), "Enter a valid email address.");
    assert.equal(await fieldError("password"), null);

    await submit();
    await page.waitForSelector('[data-screen="signed-in"]');
    const sent = JSON.parse((await requests("/api/auth/signup")).at(-1).body);
    assert.deepEqual(sent, {
      email: "ayse@example.com",
      password,
      locale: "en",
      acceptTerms: true,
      ackKvkk: true,
      confirm18: true,
      marketingOptIn: false,
    });
  });

  it("ends on the inbox note with the trimmed address when the sign-in after sign-up fails", async () => {
    await page.click('[data-to="signup"]');
    await screen("signup");
    await page.fill('[name="email"]', "  late@example.com\t");
    await page.fill('[name="password"]', "long enough password");
    for (const box of ["acceptTerms", "ackKvkk", "confirm18", "marketingOptIn"]) await page.check(`[name="${box}"]`);
    await service.control("script", { method: "POST", path: "/api/auth/token", status: 403, body: { error: { code: "email_not_verified" } } });
    await submit();
    await screen("checkInbox");
    assert.match(await page.textContent("[data-check-body]"), /^We sent an email to late@example\.com\. /);
    assert.equal(JSON.parse((await requests("/api/auth/signup")).at(-1).body).marketingOptIn, true);
    await page.click('[data-to="signin"]');
    await screen("signin");
  });

  it("refuses an over-long address in the forgot form and sends a trimmed one", async () => {
    await page.click('[data-to="forgot"]');
    await screen("forgot");
    const long = `${"a".repeat(243)}@example.com`;
    assert.equal(long.length, 255);
    await page.fill('[name="email"]', long);
    await submit();
    assert.equal(await fieldError("email"), "Enter a valid email address.");
    assert.equal((await requests("/api/auth/password/forgot")).length, 0);
    await page.fill('[name="email"]', ` ${long.slice(1)} `);
    await submit();
    await page.waitForSelector('[data-alert="success"]');
    assert.deepEqual(JSON.parse((await requests("/api/auth/password/forgot")).at(-1).body), { email: long.slice(1) });
    assert.equal(await page.$('[name="email"]'), null);
  });

  it("takes a bare token or a reset link, refuses other links, and leads back from a bad one", async () => {
    await page.click('[data-to="forgot"]');
    await page.click('[data-to="reset"]');
    await screen("reset");
    const fill = async (link) => {
      await page.fill('[name="link"]', link);
      await page.fill('[name="password"]', "new password 1");
      await page.fill('[name="password2"]', "new password 1");
    };
    for (const link of [`https://vexlo.app/verify-email?token=${token16}`, token16.slice(1)]) {
      await fill(link);
      await submit();
      assert.equal(await fieldError("link"), "This doesn't look like a password reset link.", link);
    }
    await page.fill('[name="password2"]', "new password 2");
    await submit();
    assert.equal(await fieldError("password2"), "The passwords don't match.");
    assert.equal((await requests("/api/auth/password/reset")).length, 0);

    await fill(token16);
    await service.control("script", { method: "POST", path: "/api/auth/password/reset", status: 400, body: { error: { code: "invalid_token" } } });
    await submit();
    await page.waitForSelector('[data-to="forgot"]');
    assert.deepEqual(await alerts(), ["This reset link is invalid, already used or expired.Request a new link"]);
    await page.click('[data-to="forgot"]');
    await screen("forgot");

    await page.click('[data-to="reset"]');
    await fill(`  http://localhost/reset-password/?token=${token16}&x=1 `);
    await submit();
    await screen("signin");
    assert.equal(await page.textContent('[data-alert="success"]'), "Your password was changed. Sign in with the new one.");
    const sent = (await requests("/api/auth/password/reset")).map((r) => JSON.parse(r.body));
    assert.deepEqual(sent, [
      { token: token16, password: "new password 1" },
      { token: token16, password: "new password 1" },
    ]);
  });

  it("leaves screenshots of every screen and state in both themes and languages", async () => {
    const shoot = async (name, lang) => {
      for (const theme of ["dark", "light"]) {
        await page.evaluate((t) => document.documentElement.setAttribute("data-theme", t), theme);
        await page.evaluate(() =>
          Promise.all(document.getAnimations().map((a) => a.finished.catch(() => {}))).then(() => document.fonts.ready),
        );
        await screenshot(page, path.join(shots, `auth-${name}-${theme}-${lang}.png`));
      }
      await page.evaluate(() => document.documentElement.setAttribute("data-theme", "dark"));
    };
    const goTo = async (kind) => {
      await page.click(`[data-to="${kind}"]`);
      await screen(kind);
    };
    for (const lang of ["en", "tr"]) {
      await page.goto(bridge.url);
      await page.click(`[data-lang="${lang}"]`);
      await screen("signin");
      await shoot("signin", lang);
      await page.fill('[name="email"]', "ayse@example.com");
      await page.fill('[name="password"]', "yanlış şifre");
      await service.control("script", { method: "POST", path: "/api/auth/token", status: 401, body: { error: { code: "invalid_credentials" } } });
      await submit();
      await page.waitForSelector("[data-form-error]");
      await shoot("signin-error", lang);

      await goTo("signup");
      await shoot("signup", lang);
      await submit();
      await shoot("signup-errors", lang);
      await page.fill('[name="email"]', "ayşe@örnek.com");
      await page.fill('[name="password"]', "uzun bir şifre");
      for (const box of ["acceptTerms", "ackKvkk", "confirm18"]) await page.check(`[name="${box}"]`);
      await service.control("script", {
        method: "POST",
        path: "/api/auth/signup",
        status: 400,
        body: { error: { code: "invalid_input", issues: [{ path: "email" }] } },
      });
      await submit();
      await page.waitForSelector('[data-alert="error"]');
      await shoot("signup-refused", lang);
      await service.control("script", { method: "POST", path: "/api/auth/token", status: 401, body: { error: { code: "email_not_verified" } } });
      await page.fill('[name="email"]', "ayse@example.com");
      await submit();
      await screen("checkInbox");
      await shoot("check-inbox", lang);

      await goTo("signin");
      await goTo("forgot");
      await shoot("forgot", lang);
      await page.fill('[name="email"]', "not an address");
      await submit();
      await shoot("forgot-invalid", lang);
      await page.fill('[name="email"]', "ayse@example.com");
      await service.control("script", { method: "POST", path: "/api/auth/password/forgot", status: 503, body: { error: { code: "mail_unavailable" } } });
      await submit();
      await page.waitForSelector('[data-alert="error"]');
      await shoot("forgot-refused", lang);
      await submit();
      await page.waitForSelector('[data-alert="success"]');
      await shoot("forgot-done", lang);

      await goTo("reset");
      await shoot("reset", lang);
      await page.fill('[name="link"]', "https://vexlo.app/verify-email?token=x");
      await page.fill('[name="password"]', "short");
      await submit();
      await shoot("reset-errors", lang);
      await page.fill('[name="link"]', token16);
      await page.fill('[name="password"]', "yeni uzun şifre");
      await page.fill('[name="password2"]', "yeni uzun şifre");
      await service.control("script", { method: "POST", path: "/api/auth/password/reset", status: 400, body: { error: { code: "invalid_token" } } });
      await submit();
      await page.waitForSelector('[data-to="forgot"]');
      await shoot("reset-invalid", lang);
      await submit();
      await screen("signin");
      await page.waitForSelector('[data-alert="success"]');
      await shoot("signin-notice", lang);
    }
  });
});

describe("signing in where the system keyring cannot be reached", () => {
  let service;
  let bridge;
  let browser;
  let page;

  before(async () => {
    service = await startFakeService();
    // The real credential store, on a session bus that does not exist: no Secret Service answers.
    bridge = await startBridge({
      memoryCredentials: false,
      env: { VEXLO_API_URL: service.origin, DBUS_SESSION_BUS_ADDRESS: "unix:path=/nonexistent/vexlo-e2e-bus" },
      files: { "settings.json": JSON.stringify({ theme: "dark", lang: "en", langExplicit: true }) },
    });
    browser = await launchBrowser();
    page = await (await browser.newContext({ viewport: { width: 1280, height: 820 } })).newPage();
    mkdirSync(shots, { recursive: true });
  });

  after(async () => {
    await browser?.close();
    await bridge?.stop();
    await service?.stop();
  });

  it("says the keyring is not available or locked, keeps the e-mail and stays signed out", async () => {
    const texts = {
      en: "The system keyring is not available or is locked, so the sign-in could not be kept. Start or unlock the keyring, then sign in again.",
      tr: "Sistem anahtarlığı kullanılamıyor ya da kilitli, bu yüzden oturum saklanamadı. Anahtarlığı başlat ya da kilidini aç, sonra yeniden giriş yap.",
    };
    for (const lang of ["en", "tr"]) {
      await page.goto(bridge.url);
      await page.waitForSelector('[data-auth-screen="signin"]');
      await page.click(`[data-lang="${lang}"]`);
      await page.fill('[name="email"]', "e2e@example.com");
      await page.fill('[name="password"]', "secret");
      await page.click('button[type="submit"]');
      await page.waitForSelector(`[data-form-error]:text-is("${texts[lang]}")`);
      assert.equal(await page.inputValue('[name="email"]'), "e2e@example.com");
      assert.equal(await page.locator('[data-screen="signed-in"]').count(), 0);
      for (const theme of ["dark", "light"]) {
        await page.evaluate((t) => document.documentElement.setAttribute("data-theme", t), theme);
        await page.evaluate(() => document.fonts.ready);
        await screenshot(page, path.join(shots, `auth-signin-keyring-${theme}-${lang}.png`));
      }
    }
    // The service did take the password: the token could not be kept.
    assert.equal((await service.control("requests")).filter((r) => r.path === "/api/auth/token").length, 2);
  });
});
