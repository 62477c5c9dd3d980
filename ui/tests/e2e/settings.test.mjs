// The settings dialog, the help dialog and page, the legal document viewer and
// the command palette in Chromium, against the real native commands through
// `vexlo-driver --serve` and the fake service. The service's address comes
// from `server.json`, so the developer page can change it.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { dataDir } from "./harness.mjs";
import { bucketPrefix, chatBucket, eventuallyEqual, openSettings, shootAll, startScreens, storedSessions } from "./screens-page.mjs";

const sessions = [
  { id: "red", title: "kırmızı çiçek, IŞIK", prompt: "Café önünde", updatedAt: Date.UTC(2026, 0, 2) },
  ...Array.from({ length: 30 }, (_, i) => ({ id: `s${i}`, title: `Session ${i}`, updatedAt: Date.UTC(2026, 0, 1) - i * 60_000 })),
];

describe("settings, help, legal documents and the palette", () => {
  let env;
  let view;
  let project;

  const tab = () => view.page.getAttribute('[data-dialog="settings"]', "data-tab");
  const requests = async (route) => (await env.service.control("requests")).filter((r) => r.path.startsWith(route));

  before(async () => {
    env = await startScreens({
      originInFile: true,
      files: { ...storedSessions(chatBucket, sessions), "settings.json": JSON.stringify({ lastMode: "chat" }) },
    });
    view = await env.open({ timezoneId: "Pacific/Kiritimati" });
    project = path.join(env.work, "Project");
    mkdirSync(project);
  });

  it("offers the account tabs only signed in, falls back to general, and closes with Escape", async () => {
    await openSettings(view, "plan");
    assert.equal(await tab(), "plan");
    const all = await view.page.$$eval("[data-settings-tab]", (els) => els.map((el) => el.dataset.settingsTab));
    assert.deepEqual(all, ["account", "plan", "usage", "personalization", "data", "general", "permissions", "mcp", "about", "help", "developer"]);
    await view.page.click('[data-settings-tab="permissions"]');
    assert.equal(await tab(), "permissions");
    assert.equal(await view.page.getAttribute('[data-settings-tab="permissions"]', "aria-current"), "page");
    await view.page.keyboard.press("Escape");
    await view.page.waitForSelector('[data-dialog="settings"]', { state: "detached" });

    await view.probe("signOut");
    await view.page.waitForSelector('[data-screen="signed-out"]');
    await view.probe("openDialog", { kind: "settings", tab: "plan" });
    await view.page.waitForSelector('[data-settings-page="general"]');
    const open = await view.page.$$eval("[data-settings-tab]", (els) => els.map((el) => el.dataset.settingsTab));
    assert.deepEqual(open, ["general", "mcp", "about", "help", "developer"]);
    assert.equal(await view.page.textContent("[data-sign-in-note]"), "Sign in to see this page.");
    await view.probe("openDialog", { kind: "palette" });
    await eventuallyEqual(() => view.page.$$eval("[data-palette-entry]", (els) => els.map((el) => el.dataset.paletteEntry)), ["settings", "theme", "lang", "help", "shortcuts"]);
    await view.page.fill('[data-dialog="palette"] input', "sess");
    await eventuallyEqual(() => view.page.$$eval("[data-palette-entry]", (els) => els.length), 0);
    await view.page.keyboard.press("Escape");
    await view.probe("signIn");
    await view.page.waitForSelector('[data-screen="signed-in"]');
  });

  it("stores allow-list prefixes normalised and drops a project's member with its last entry", async () => {
    await view.probe("openProject", project);
    const { key } = (await view.probe("state")).project;
    await openSettings(view, "permissions");
    const input = view.page.locator('input[name="prefix"]');
    const note = view.page.locator("[data-allowlist] [data-rule-note]");
    const long = `${"x".repeat(98)}  ${"y".repeat(100)}`;
    // A rule is added, or refused with its reason and left in the field to be mended; one of an exact command says so.
    for (const [text, told] of [
      ["npm  run   build", null],
      ["npm RUN BUILD", ["refused", "Already in the list: \u201cnpm RUN BUILD\u201d."]],
      ["a && b", ["refused", "Not added: a rule can't chain, redirect or substitute commands, nor hold invisible characters."]],
      ["bash", ["refused", "Not added: \u201cbash\u201d could run any command."]],
      [long, ["exact", `Added as a rule of this exact command only: \u201c${"x".repeat(98)} ${"y".repeat(100)}\u201d. Longer commands still ask.`]],
      ["sed -i", ["exact", "Added as a rule of this exact command only: \u201csed -i\u201d. Longer commands still ask."]],
    ]) {
      await input.fill(text);
      await input.press("Enter");
      await eventuallyEqual(() => input.inputValue(), told?.[0] === "refused" ? text : "", text);
      if (told === null) assert.equal(await note.count(), 0);
      else assert.deepEqual([await note.getAttribute("data-rule-note"), await note.innerText()], told);
      if (text === "bash") await shootAll(view, "settings-rule-refused");
    }
    assert.equal(await view.page.locator('[data-allowlist] [data-rule="sed -i"] [data-exact]').innerText(), "This exact command only: sed -i");
    await view.page.click('[data-action="allow-edits"]');
    const kept = [
      { kind: "command", prefix: "npm run build" },
      { kind: "command", prefix: `${"x".repeat(98)} ${"y".repeat(100)}` },
      { kind: "command", prefix: "sed -i" },
      { kind: "edits" },
    ];
    await eventuallyEqual(() => env.stored("allowlist.json"), { [key]: kept }, "the stored allow list");
    assert.equal(await view.page.$('[data-action="allow-edits"]'), null);
    // The MCP rules of a manager that cannot list them: an empty list.
    await view.page.waitForSelector('[data-mcp-rules="loaded"]');
    assert.equal(await view.page.textContent('[data-mcp-rules="loaded"]'), "No MCP tool is always allowed.");
    await shootAll(view, "settings-permissions");

    for (let left = 4; left > 0; left -= 1) await view.page.click('[data-allowlist] [data-action="remove"]');
    await eventuallyEqual(() => env.stored("allowlist.json"), {}, "the allow list without the project");
    assert.equal(await view.page.textContent("[data-allowlist] .divide-y"), "Nothing is always allowed in this project.");

    await view.page.click('[data-card="default-mode"] [role="radio"]:has-text("Plan")');
    await eventuallyEqual(async () => env.stored("settings.json")?.defaultMode, "plan", "the default mode");
  });

  it("keeps custom instructions to 1,500 characters as typed, and clears them with blanks", async () => {
    await openSettings(view, "personalization");
    const area = view.page.locator('textarea[name="customInstructions"]');
    const local = () => env.stored(`local/${bucketPrefix}local.json`)?.customInstructions;
    /** Saves `text` and answers the toast; the field then holds the stored value again. */
    const save = async (text, button = '[data-card="custom-instructions"] button[type="submit"]') => {
      const before = (await view.probe("state")).toasts.length;
      if (text !== null) await area.fill(text);
      await view.page.click(button);
      await eventuallyEqual(async () => (await view.probe("state")).toasts.length > before, true, "the toast of the save");
      await eventuallyEqual(async () => area.inputValue(), local() ?? "", "the field showing the stored value");
      return (await view.probe("state")).toasts.at(-1);
    };
    assert.deepEqual(await save("x".repeat(1_600)), ["success", "Custom instructions saved."]);
    assert.equal(local(), "x".repeat(1_500));
    assert.deepEqual(await save("  be brief  "), ["success", "Custom instructions saved."]);
    assert.equal(local(), "  be brief  ");
    assert.deepEqual(await save("   "), ["success", "Custom instructions cleared."]);
    assert.equal(local(), null);
    await save("Answer in short sentences.");
    assert.deepEqual(await save(null, '[data-card="custom-instructions"] [data-action="clear"]'), ["success", "Custom instructions cleared."]);
    assert.equal(local(), null);
    await area.fill("Answer in short sentences, with code first.");
    await shootAll(view, "settings-personalization");
  });

  it("refuses an address with the native sentence, and an empty one resets to the default and signs out", async () => {
    await openSettings(view, "developer");
    const field = view.page.locator('input[name="serverBase"]');
    assert.equal(await field.inputValue(), env.service.origin);
    await shootAll(view, "settings-developer");
    await field.fill("ftp://example.com");
    await field.press("Enter");
    await eventuallyEqual(() => view.page.textContent("[data-server-error]"), "Yalnızca http(s) adresleri.");
    assert.deepEqual(env.stored("server.json"), { base: env.service.origin });

    await field.fill("   ");
    await field.press("Enter");
    await view.page.waitForSelector('[data-screen="signed-out"]');
    assert.equal(env.stored("server.json"), null);
    assert.ok((await view.probe("state")).toasts.some(([level, text]) => level === "success" && text === "Server address saved. Sign in again."));

    await openSettings(view, "developer");
    assert.equal(await field.inputValue(), "https://api.vexlo.app");
    assert.equal(await view.page.$('[data-action="server-reset"]'), null);
    await field.fill(` ${env.service.origin} `);
    await field.press("Enter");
    await eventuallyEqual(() => env.stored("server.json"), { base: env.service.origin }, "the address back");
    assert.equal(await view.page.$("[data-server-error]"), null);
    await view.probe("signIn");
    await view.page.waitForSelector('[data-screen="signed-in"]');
  });

  it("checks the contact form's fields and sends the trimmed message, also after a failure", async () => {
    await openSettings(view, "help");
    const form = view.page.locator('[data-contact="form"]');
    await form.locator('input[name="name"]').fill("   ");
    await form.locator('input[name="email"]').fill("  ayse@example.com  ");
    await form.locator('textarea[name="message"]').fill("  123456789  ");
    await form.locator('input[name="email"]').press("Enter");
    assert.deepEqual(await form.locator("[data-field-error]").allTextContents(), ["Enter your name.", "Write at least 10 characters."]);
    assert.deepEqual(await requests("/api/contact"), []);

    await env.service.control("script", { method: "POST", path: "/api/contact", status: 429, body: { error: { code: "rate_limited" } } });
    await form.locator('input[name="name"]').fill("Ayşe");
    await form.locator('textarea[name="message"]').fill(" 1234567890 ");
    await form.locator('select[name="topic"]').selectOption("billing");
    await form.locator('button[type="submit"]').click();
    await form.locator('[data-alert="error"]').waitFor();
    assert.equal(await form.locator('[data-alert="error"]').textContent(), "Too many attempts. Try again later.");
    assert.equal(await form.locator('input[name="name"]').inputValue(), "Ayşe");

    await form.locator('button[type="submit"]').click();
    await view.page.waitForSelector('[data-contact="sent"]');
    const sent = (await requests("/api/contact")).map((r) => JSON.parse(r.body));
    assert.deepEqual(sent.at(-1), { name: "Ayşe", email: "ayse@example.com", topic: "billing", message: "1234567890", locale: "en" });
    await view.page.click('[data-contact="sent"] button');
    await eventuallyEqual(() => form.locator('input[name="name"]').inputValue(), "Ayşe");
    assert.equal(await form.locator('select[name="topic"]').inputValue(), "billing");
    assert.equal(await form.locator('textarea[name="message"]').inputValue(), "");
    assert.equal(await view.page.textContent("[data-support-email]"), "Support: support@vexlo.app");
    await view.page.click('[data-faq-entry="what"] button');
    await view.page.click('[data-faq-entry="model"] button');
    await eventuallyEqual(() => view.page.$$eval('[data-faq-entry] button[aria-expanded="true"]', (els) => els.length), 1);
    assert.equal(await view.page.getAttribute('[data-faq-entry="model"] button', "aria-expanded"), "true");
    await shootAll(view, "settings-help");
  });

  it("shows a Turkish document with the English name, then the unavailable and error states; Escape closes only the viewer", async () => {
    await openSettings(view, "help");
    await env.service.control("script", [
      // Also the reloads of the screenshots in each language.
      { method: "GET", path: "/api/legal/terms", repeat: 5, body: { title: "Kullanım Koşulları", version: "3", updatedAt: "2026-03-01", lang: "tr", requestedLang: "en", draft: true, markdown: "Madde 1. <b>kalın değil</b> [ayrıntılar](https://example.com/terms)\n\nMadde 2. Hizmet, olduğu gibi sunulur." } },
      { method: "GET", path: "/api/legal/privacy", status: 404, body: { message: "no such route" } },
      { method: "GET", path: "/api/legal/cookies", status: 500, body: {} },
    ]);
    await view.page.click('[data-legal-doc="terms"]');
    const viewer = view.page.locator('[data-legal-viewer="terms"][data-state="ready"]');
    await viewer.waitFor();
    assert.equal(await viewer.locator("[data-legal-title]").textContent(), "Terms of use");
    assert.equal(await viewer.locator("[data-legal-meta]").textContent(), "Version 3 · Last updated: March 1, 2026");
    assert.ok(await viewer.locator("[data-translation-note]").isVisible());
    assert.ok(await viewer.locator("[data-draft]").isVisible());
    assert.equal(await viewer.locator("[data-legal-own-title]").textContent(), "Kullanım Koşulları");
    assert.deepEqual(await viewer.locator("[data-legal-body] p").allTextContents(), ["Madde 1. kalın değil ayrıntılar", "Madde 2. Hizmet, olduğu gibi sunulur."]);
    assert.equal(await viewer.locator("b").count(), 0);
    const before = view.commands.length;
    await viewer.locator('[data-legal-body] a:has-text("ayrıntılar")').click();
    await eventuallyEqual(async () => view.sent("open_external", before).map((c) => c.args.url), ["https://example.com/terms"], "the link opened outside");
    assert.equal(new URL(view.page.url()).pathname, "/");
    assert.deepEqual((await requests("/api/legal/terms")).map((r) => r.path), ["/api/legal/terms?locale=en"]);
    await shootAll(view, "legal-viewer", () => viewer.waitFor());
    await view.page.keyboard.press("Escape");
    await viewer.waitFor({ state: "detached" });
    assert.equal(await tab(), "help");

    await view.page.click('[data-legal-doc="privacy"]');
    await view.page.waitForSelector('[data-legal-viewer="privacy"][data-state="unavailable"]');
    await view.page.keyboard.press("Escape");
    await view.page.click('[data-legal-doc="cookies"]');
    await view.page.waitForSelector('[data-legal-viewer="cookies"][data-state="error"]');
    await view.page.click('[data-legal-viewer="cookies"] [data-alert="error"] button');
    await view.page.waitForSelector('[data-legal-viewer="cookies"][data-state="ready"]');
    const from = view.commands.length;
    await view.probe("settings", { lang: "tr" });
    await view.page.waitForSelector('[data-legal-viewer="cookies"][data-state="ready"]');
    await eventuallyEqual(async () => (await requests("/api/legal/cookies")).map((r) => r.path).at(-1), "/api/legal/cookies?locale=tr", "the Turkish document");
    await view.probe("settings", { lang: "en" });
    await view.page.click('[data-legal-viewer="cookies"] [data-action="open-web"]');
    await eventuallyEqual(async () => view.sent("open_external", from).map((c) => c.args.url), [`${env.service.origin}/legal/cookies`], "the web page asked for");
    await view.page.click('[data-legal-viewer="cookies"] button[aria-label="Close"]');
    await view.page.waitForSelector("[data-legal-viewer]", { state: "detached" });
    assert.equal(await tab(), "help");
  });

  it("leads from the help dialog to the help page", async () => {
    await view.probe("openDialog", { kind: "help" });
    await view.page.waitForSelector('[data-dialog="help"]');
    assert.equal(await view.page.$$eval("[data-slash]", (els) => els.map((el) => el.textContent).join(" ")), "/help /clear /compact /init /resume /usage /permissions /mcp /settings /logout");
    await shootAll(view, "help-dialog");
    await view.page.click('[data-action="help-page"]');
    await view.page.waitForSelector('[data-settings-page="help"]');
    assert.equal(await view.page.$('[data-dialog="help"]'), null);
  });

  it("lists 14 actions and 8 sessions, at most 40 matches, stops the arrows at the ends, and opens a session", async () => {
    // The page as it is, signed in by the stored sign-in: its own Ctrl+K.
    const real = await env.open({ probe: false });
    try {
      const { page } = real;
      await page.waitForSelector('[data-session-row="s0"]');
      await page.keyboard.press("Control+k");
      await page.waitForSelector('[data-dialog="palette"]');
      const entries = () => page.$$eval("[data-palette-entry]", (els) => els.map((el) => el.dataset.paletteEntry));
      const selected = () => page.getAttribute('[data-palette-entry][aria-selected="true"]', "data-palette-entry");
      const shown = await entries();
      assert.equal(shown.filter((id) => !id.startsWith("s-")).length, 14);
      assert.deepEqual(shown.filter((id) => id.startsWith("s-")), ["s-red", "s-s0", "s-s1", "s-s2", "s-s3", "s-s4", "s-s5", "s-s6"]);
      const input = page.locator('[data-dialog="palette"] input');
      await input.press("ArrowUp");
      assert.equal(await selected(), "new-chat");
      await input.fill("e");
      assert.equal((await entries()).length, 40);
      await input.fill("session 2");
      for (let i = 0; i < 15; i += 1) await input.press("ArrowDown");
      assert.equal(await selected(), "s-s29");
      // I, ı, İ and i match one another whatever the browser's locale, and a letter matches without its marks.
      for (const query of ["I", "KIRMIZI", "kirmizi", "cicek", "ÇİÇEK", "isik", "ışık"]) {
        await input.fill(query);
        assert.ok((await entries()).includes("s-red"), query);
      }
      await input.fill("no such thing");
      await input.press("Enter");
      assert.ok(await page.$('[data-dialog="palette"]'));
      await page.keyboard.press("Control+k");
      await page.waitForSelector('[data-dialog="palette"]', { state: "detached" });
      await page.keyboard.press("Control+k");
      await input.fill("session 29");
      await input.press("Enter");
      await page.waitForSelector('[data-dialog="palette"]', { state: "detached" });
      await page.waitForSelector('[data-session-row="s29"][data-active]');
      assert.equal(await page.textContent("[data-session-title]"), "Session 29");
      // The sidebar's search finds titles and contents the same way.
      const rows = () => page.$$eval("[data-session-row]", (els) => els.map((el) => el.dataset.sessionRow));
      for (const query of ["ISIK", "cafe"]) {
        await page.fill("#session-search", "");
        await eventuallyEqual(async () => (await rows()).length > 1, true, "every session listed");
        await page.fill("#session-search", query);
        await eventuallyEqual(rows, ["red"], `the sessions found by ${query}`);
      }
    } finally {
      await real.close();
    }
    await view.probe("openDialog", { kind: "palette" });
    await shootAll(view, "palette", () => view.page.waitForSelector('[data-dialog="palette"]'));
    await view.page.keyboard.press("Escape");
  });

  it("matches the query in a Turkish browser's own locale", async () => {
    const tr = await env.open({ locale: "tr-TR", probe: false });
    try {
      await tr.page.waitForSelector('[data-screen="signed-in"]');
      await tr.page.keyboard.press("Control+k");
      await tr.page.fill('[data-dialog="palette"] input', "I");
      const found = await tr.page.$$eval("[data-palette-entry]", (els) => els.map((el) => el.dataset.paletteEntry));
      assert.ok(found.includes("s-red"), found.join(" "));
    } finally {
      await tr.close();
    }
  });

  it("keeps a theme the data folder refuses in force, says why, and stores it with the next save that works", async () => {
    await openSettings(view, "general");
    const data = dataDir(env.bridge.dir);
    const radio = (label) => view.page.locator(`[role="radiogroup"][aria-label="Theme"] [role="radio"]:text-is("${label}")`);
    const errors = () => view.page.$$eval('[data-toast="error"]', (els) => els.map((el) => el.textContent));
    const cases = [
      ["en", (cause) => `Couldn't save your settings in ${data}: ${cause}.`, "the system doesn't allow writing there"],
      ["tr", (cause) => `Ayarların ${data} klasörüne kaydedilemedi: ${cause}.`, "sistem oraya yazmaya izin vermiyor"],
    ];
    await view.probe("settings", { theme: "dark" });
    const frozen = async (body) => {
      execFileSync("chattr", ["+i", data]);
      try {
        await view.probe("set", { toasts: [] });
        await body();
      } finally {
        execFileSync("chattr", ["-i", data]);
      }
    };
    await frozen(async () => {
      await radio("Light").click();
      await eventuallyEqual(errors, [cases[0][1](cases[0][2])], "the refused save's toast");
      assert.equal((await view.probe("state")).settings.theme, "light");
      assert.equal(await view.page.getAttribute("html", "data-theme"), "light");
      assert.equal(env.stored("settings.json").theme, "dark");
    });
    // The next save that works, of another setting, stores the theme too.
    await view.probe("settings", { lang: "en" });
    await eventuallyEqual(() => env.stored("settings.json").theme, "light", "the stored theme once the folder is writable");

    // The toast in both themes and languages, each from a refused save of the settings in force.
    await frozen(() =>
      shootAll(view, "settings-save-refused", async () => {
        const lang = (await view.probe("state")).settings.lang;
        const [, toast, cause] = cases.find(([name]) => name === lang);
        await view.page.locator('[role="radio"][aria-checked="true"]').first().click();
        await eventuallyEqual(errors, [toast(cause)], `the ${lang} toast`);
      }),
    );
    await view.probe("settings", { theme: "dark", lang: "en" });
  });

  it("leaves screenshots of the general and about pages", async () => {
    await openSettings(view, "general");
    await shootAll(view, "settings-general");
    await openSettings(view, "about");
    await shootAll(view, "settings-about");
  });

  after(async () => {
    await view?.close();
    await env?.stop();
  });
});
