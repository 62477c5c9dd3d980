// The verification dialog and banner, the account tab and the data tab in
// the real page, against the real native commands of `vexlo-driver --serve`
// and the fake service's account; backups through scripted file dialogs;
// Playwright's clock for the verification poll and the resend countdown.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { eventually, shootAll, startAccountScreens, storedChats, userOf } from "./account-page.mjs";

const verifyUser = "verify@example.com";
const dataUser = userOf("data@example.com");
const goners = ["gone@example.com", "gone204@example.com"];
const projectBucket = "p0123456789abcdef";

describe("verification, account and data screens", () => {
  let screens;

  before(async () => {
    screens = await startAccountScreens({
      files: {
        ...storedChats(`${dataUser.prefix}chat`, [
          { id: "alpha", title: "Alpha", turns: 2 },
          { id: "beta", title: "Beta" },
          { id: "empty", title: "Empty", turns: 0 },
        ]),
        ...storedChats(dataUser.prefix + projectBucket, [{ id: "code-1", title: "Code", mode: "code" }]),
        ...Object.assign({}, ...goners.map((email) => storedChats(`${userOf(email).prefix}chat`, [{ id: "kept", title: "Kept" }]))),
      },
    });
  });

  after(async () => {
    await screens?.stop();
  });

  /** The user's folders and documents in the data folder. */
  const userEntries = (prefix) =>
    ["sessions", "local"].flatMap((folder) => (screens.has(folder) ? readdirSync(screens.data(folder)).filter((name) => name.startsWith(prefix)) : []));

  describe("e-mail verification", () => {
    let view;
    /** The verification requests the page sent. */
    const asked = () => view.commands.filter((c) => c.cmd === "api_call" && c.args.path === "/api/auth/me").length;

    before(async () => {
      await screens.service.control("account", { email: verifyUser, verified: false });
      view = await screens.open({ email: verifyUser, clock: true });
    });
    after(() => view?.close());

    it("shows the banner only while the address is known to be unverified", async () => {
      await view.page.waitForSelector("[data-verify-banner]");
      // The sign-in's usage answer sets an unknown state again: let it arrive first.
      await eventually(async () => (await view.probe("state")).usage !== null, true, "the usage of the sign-in");
      // The sign-in's own question whether the address is verified, and a
      // usage asked again after the account's overview, may still answer
      // (false) after that: the state is made unknown again until the banner
      // has gone, a few times at most.
      for (let tries = 1; ; tries += 1) {
        await view.probe("set", { emailVerified: null });
        const gone = await view.page
          .waitForSelector("[data-verify-banner]", { state: "detached", timeout: tries < 6 ? 10_000 : 60_000 })
          .then(() => true, (error) => (tries < 6 ? false : Promise.reject(error)));
        if (gone) break;
      }
      await view.probe("set", { emailVerified: false });
      await view.page.click('[data-verify-banner] [data-action="open-verify"]');
      await view.page.waitForSelector('[data-verify-state="unverified"]');
      assert.equal(await view.text("[data-verify-body]"), `We sent a verification link to ${verifyUser}. Open it to activate your account; this screen continues by itself once you have.`);
    });

    it("counts the resend down from 60 s, and from a refusal's 120 s", async () => {
      const button = '[data-action="resend"]';
      const mark = await view.toastMark();
      await view.page.click(button);
      await view.page.waitForSelector(`${button}:text-is("Resend in 60 s"):disabled`);
      await view.page.clock.runFor(59_000);
      await view.page.waitForSelector(`${button}:text-is("Resend in 1 s")`);
      await view.page.clock.runFor(1_000);
      await view.page.waitForSelector(`${button}:text-is("Resend email"):enabled`);

      await screens.service.control("script", {
        method: "POST",
        path: "/api/auth/verify/resend",
        status: 429,
        body: { error: { code: "rate_limited", retryAfterSeconds: 120 } },
      });
      await view.page.click(button);
      await view.page.waitForSelector(`${button}:text-is("Resend in 120 s"):disabled`);
      await eventually(
        () => view.toastsSince(mark),
        [
          ["success", "We sent the email again."],
          ["error", "Too many attempts. Try again later."],
        ],
        "the resend's messages",
      );
    });

    it("refuses a pasted text that is no link, and confirms a change of address through a pasted link", async () => {
      await view.page.click('[data-action="paste-link"]');
      await view.page.fill('[name="verify-link"]', "https://vexlo.app/elsewhere?token=Ab_-0123456789xy");
      await view.page.click('[data-form="verify-link"] button[type="submit"]');
      await view.page.waitForSelector('[data-form="verify-link"] [data-field-error]:text-is("This doesn\'t look like a verification link.")');

      await view.page.click('[data-action="change-email"]');
      await view.page.fill('[name="newEmail"]', "VERIFY@example.com");
      await view.page.fill('[name="emailPassword"]', "secret");
      await view.page.click('[data-form="change-email"] button[type="submit"]');
      await view.page.waitForSelector('[data-form="change-email"] [data-field-error]:text-is("That\'s already your email address.")');
      await view.page.fill('[name="newEmail"]', "moved@example.com");
      await view.page.click('[data-form="change-email"] button[type="submit"]');
      await view.page.waitForSelector('[data-alert="success"]:has-text("moved@example.com")');
      const { confirmToken } = await screens.service.control("account", { email: verifyUser });
      assert.ok(confirmToken);

      await view.page.click('[data-action="paste-link"]');
      await view.page.fill('[name="verify-link"]', ` https://vexlo.app/confirm-email?token=${confirmToken} `);
      await view.page.click('[data-form="verify-link"] button[type="submit"]');
      await view.page.waitForSelector('[data-verify-state="verified"]');
      assert.deepEqual(JSON.parse((await screens.requests("POST", "/api/auth/email/confirm")).at(-1).body), { token: confirmToken });
      assert.equal((await screens.requests("POST", "/api/auth/verify")).length, 0);
      assert.equal((await view.probe("state")).user.email, "moved@example.com");
      // The dialog turned verified while open: "Continue" has the focus, so Enter goes on.
      await eventually(() => view.page.evaluate(() => document.activeElement?.getAttribute("data-action")), "continue");
      await view.page.keyboard.press("Enter");
      await view.page.waitForSelector('[data-dialog="verify"]', { state: "detached" });
      await view.page.waitForSelector("[data-verify-banner]", { state: "detached" });
    });

    it("turns verified within one 5 s poll and asks nothing once closed", async () => {
      const email = "moved@example.com";
      await screens.service.control("account", { email, verified: false });
      await view.probe("set", { emailVerified: false });
      const before = asked();
      await view.probe("openDialog", { kind: "verify" });
      await view.page.waitForSelector('[data-verify-state="unverified"]');
      await eventually(asked, before + 1, "the check on opening");
      await view.page.clock.runFor(4_999);
      await view.probe("state");
      assert.equal(asked(), before + 1);
      await screens.service.control("account", { email, verified: true });
      await view.page.clock.runFor(1);
      await view.page.waitForSelector('[data-verify-state="verified"]');
      assert.equal(asked(), before + 2);

      // Unverified again: one check at once, then none after the dialog closed.
      await screens.service.control("account", { email, verified: false });
      await view.probe("set", { emailVerified: false });
      await eventually(asked, before + 3, "the check when the value fell back");
      await view.page.waitForSelector('[data-verify-state="unverified"]');
      await view.page.keyboard.press("Escape");
      await view.page.waitForSelector('[data-dialog="verify"]', { state: "detached" });
      await view.page.clock.runFor(60_000);
      await view.probe("state");
      assert.equal(asked(), before + 3);
    });

    it("leaves screenshots of the banner and the dialog, unverified and verified", async () => {
      await view.probe("set", { emailVerified: false, dialog: null });
      await shootAll(view, "verify-banner");
      await shootAll(view, "verify-dialog-unverified", () => view.probe("set", { emailVerified: false, dialog: { kind: "verify" } }));
      await shootAll(view, "verify-dialog-verified", () => view.probe("set", { emailVerified: true, dialog: { kind: "verify" } }));
    });
  });

  describe("the account tab", () => {
    it("shows the profile, changes the password and signs the other sessions out", async () => {
      const email = "acct@example.com";
      await screens.service.control("account", { email, role: "admin" });
      const view = await screens.open({ email });
      try {
        await view.tab("account");
        await view.page.waitForSelector('[data-card="profile"] :text-is("Verified")');
        await view.page.waitForSelector('[data-session="web"]');
        assert.equal(await view.page.locator("[data-session]").count(), 2);
        await view.page.click('[data-action="admin"]');
        await eventually(() => view.sent("open_external").map((c) => c.args.url), [`${screens.service.origin}/admin`], "the admin page");

        await view.page.fill('[name="currentPassword"]', "wrong");
        await view.page.fill('[name="newPassword"]', "short");
        await view.page.click('[data-form="change-password"] button[type="submit"]');
        await view.page.waitForSelector('[data-form="change-password"] [data-field-error]:text-is("Password must be at least 10 characters.")');
        await view.page.fill('[name="newPassword"]', "a new long password");
        await view.page.click('[data-form="change-password"] button[type="submit"]');
        await view.page.waitForSelector('[data-form="change-password"] [data-field-error]:text-is("The current password is wrong.")');
        await shootAll(view, "settings-account-wrong-password", async (lang) => {
          await view.page.click('[data-form="change-password"] button[type="submit"]');
          const text = lang === "tr" ? "Mevcut şifre yanlış." : "The current password is wrong.";
          await view.page.waitForSelector(`[data-form="change-password"] [data-field-error]:text-is("${text}")`);
          await view.page.locator('[data-form="change-password"]').evaluate((form) => form.scrollIntoView({ block: "center" }));
        });
        await view.page.fill('[name="currentPassword"]', "secret");
        await view.page.click('[data-form="change-password"] button[type="submit"]');
        await view.page.waitForSelector('[data-form="change-password"] [data-alert="success"]');
        assert.equal(await view.page.inputValue('[name="newPassword"]'), "");

        const mark = await view.toastMark();
        await view.page.click('[data-action="sign-out-others"]');
        await view.page.click('[data-dialog="sign-out-others"] [data-action="confirm"]');
        await view.page.waitForSelector('[data-dialog="sign-out-others"]', { state: "detached" });
        await view.page.waitForSelector('[data-session="web"]', { state: "detached" });
        assert.equal(await view.page.$('[data-action="sign-out-others"]'), null);
        await eventually(() => view.toastsSince(mark), [["success", "Signed out 1 other session(s)."]], "the sign-out message");
        await shootAll(view, "settings-account");
      } finally {
        await view.close();
      }
    });

    it("keeps every local chat after a wrong password or a failed request, and purges them after a deletion (also a 204)", async () => {
      for (const [n, email] of goners.entries()) {
        const { prefix } = userOf(email);
        const view = await screens.open({ email });
        try {
          await view.tab("account");
          const remove = async (password) => {
            await view.page.fill('[name="deletePassword"]', password);
            await view.page.click('[data-form="delete-account"] button[type="submit"]');
            await view.page.click('[data-dialog="delete-account"] [data-action="confirm"]');
          };
          const fieldError = '[data-form="delete-account"] [data-field-error]';
          if (n === 0) {
            await remove("wrong");
            await view.page.waitForSelector(`${fieldError}:text-is("Wrong email or password.")`);
            await view.page.waitForSelector('[data-dialog="delete-account"]', { state: "detached" });
            // libcurl sends a request again when a kept-alive connection is reset, once per such connection.
            await screens.service.control("script", { method: "DELETE", path: "/api/account", reset: true, repeat: 8 });
            await remove("secret");
            await view.page.waitForSelector(`${fieldError}:text-is("Can't reach the server. Check your internet connection.")`);
            await screens.service.control("clear");
            assert.equal((await view.probe("state")).authed, true);
            assert.ok(screens.has("sessions", `${prefix}chat`, "kept.json"));
          } else {
            await screens.service.control("script", { method: "DELETE", path: "/api/account", status: 204 });
          }
          await remove("secret");
          await view.page.waitForSelector('[data-screen="signed-out"] [data-auth-screen="signin"]');
          assert.deepEqual(userEntries(prefix), []);
          await eventually(async () => (await view.probe("state")).toasts.at(-1), ["success", "Your account was deleted."], "the deletion message");
          const deletes = await screens.requests("DELETE", "/api/account");
          assert.deepEqual(JSON.parse(deletes.at(-1).body), { password: "secret" });
        } finally {
          await view.close();
        }
      }
    });
  });

  describe("the data tab", () => {
    let view;
    const stats = () => view.text("[data-stats]");

    before(async () => {
      view = await screens.open({ email: "data@example.com", clock: true, time: Date.UTC(2026, 0, 5, 23, 30) });
      await view.tab("data");
      await view.page.waitForSelector('[data-stats]:text-is("3 chat(s), 0 character(s) on this computer.")');
    });
    after(() => view?.close());

    it("downloads a backup of the chats that have turns, named by the UTC date", async () => {
      const target = path.join(screens.work, "backup.json");
      screens.answerDialogs(target);
      const mark = await view.toastMark();
      await view.page.click('[data-action="download-backup"]');
      await eventually(() => view.toastsSince(mark), [["success", "Backup saved as backup.json."]], "the saved toast");
      assert.equal(screens.dialogRequests().at(-1).suggestedName, "sohbet-yedegi-2026-01-05.json");
      const backup = JSON.parse(readFileSync(target, "utf8"));
      assert.deepEqual(backup.conversations.map((c) => c.id).sort(), ["alpha", "beta"]);
      assert.equal(backup.conversations.find((c) => c.id === "alpha").messages.length, 4);
    });

    it("titles the file dialogs with the page's name for the action, in the user's language", async () => {
      const asked = () => {
        const { kind, title, accept, cancel } = screens.dialogRequests().at(-1);
        return [kind, title, accept, cancel];
      };
      const cases = {
        en: [
          ["save", "Download backup", "Save", "Cancel"],
          ["open", "Restore backup", "Open", "Cancel"],
        ],
        tr: [
          ["save", "Yedeği indir", "Kaydet", "Vazgeç"],
          ["open", "Yedeği geri yükle", "Aç", "Vazgeç"],
        ],
      };
      try {
        for (const [lang, [download, restore]] of Object.entries(cases)) {
          await view.probe("settings", { lang });
          for (const [action, expected] of [
            ["download-backup", download],
            ["restore-backup", restore],
          ]) {
            const before = screens.dialogRequests().length;
            screens.answerDialogs(null);
            await view.page.click(`[data-action="${action}"]`);
            await eventually(() => screens.dialogRequests().length, before + 1, `the ${action} dialog`);
            assert.deepEqual(asked(), expected);
            await view.page.waitForSelector(`[data-action="${action}"]:not([disabled])`);
          }
        }
      } finally {
        await view.probe("settings", { lang: "en" });
      }
    });

    it("restores the same backup twice without copies, and takes 30 of 35 characters", async () => {
      const at = "2026-01-01T00:00:00.000Z";
      const personas = Array.from({ length: 35 }, (_, n) => ({
        id: `p${n}`,
        name: `Persona ${n}`,
        description: "",
        instructions: "Be brief.",
        avatar: "🙂",
        createdAt: at,
        updatedAt: at,
      }));
      const message = (id, role, content) => ({ id, role, content, status: "complete", createdAt: "2026-01-01T00:00:00.000Z" });
      const file = path.join(screens.work, "restore.json");
      writeFileSync(
        file,
        JSON.stringify({
          format: "chat-backup",
          version: 2,
          exportedAt: "2026-01-01T00:00:00.000Z",
          conversations: [
            {
              id: "Conv_1",
              title: "From another computer",
              createdAt: "2026-01-01T00:00:00.000Z",
              updatedAt: "2026-01-01T00:00:00.000Z",
              persona: null,
              messages: [message("m1", "user", "hello"), message("m2", "assistant", "hi")],
            },
          ],
          personas,
        }),
      );
      const replaceDialog = '[data-dialog="restore-replace"]';
      for (const round of [1, 2]) {
        screens.answerDialogs(file);
        const mark = await view.toastMark();
        await view.page.click('[data-action="restore-backup"]');
        if (round === 2) await view.page.click(`${replaceDialog} [data-action="confirm"]`);
        await eventually(
          () => view.toastsSince(mark),
          [
            ["success", "Restored 1 chat(s) (2 messages) and 30 character(s)."],
            ["info", "5 character(s) skipped because of the limit."],
          ],
          `restore ${round}`,
        );
        await view.page.waitForSelector('[data-stats]:text-is("4 chat(s), 30 character(s) on this computer.")');
      }
      // The own backup matches two stored chats: it asks once, and Cancel leaves every file as it was.
      const chats = () =>
        ["alpha", "beta"].map((id) => readFileSync(screens.data("sessions", `${dataUser.prefix}chat`, `${id}.json`), "utf8"));
      const kept = chats();
      screens.answerDialogs(path.join(screens.work, "backup.json"));
      let mark = await view.toastMark();
      await view.page.click('[data-action="restore-backup"]');
      await view.page.waitForSelector(`${replaceDialog}:has-text("Replace 2 existing chat(s) with the backup's copies?")`);
      await shootAll(view, "data-restore-replace");
      mark = await view.toastMark();
      await view.page.click(`${replaceDialog} button:text-is("Cancel")`);
      await view.page.waitForSelector(replaceDialog, { state: "detached" });
      await view.page.waitForSelector('[data-action="restore-backup"]:not([disabled])');
      assert.deepEqual(await view.toastsSince(mark), []);
      assert.equal(await view.page.locator('[data-card="local-data"] [data-alert="error"]').count(), 0);
      assert.deepEqual(chats(), kept);

      screens.answerDialogs(path.join(screens.work, "backup.json"));
      mark = await view.toastMark();
      await view.page.click('[data-action="restore-backup"]');
      await view.page.click(`${replaceDialog} [data-action="confirm"]`);
      await eventually(() => view.toastsSince(mark), [["success", "Restored 2 chat(s) (6 messages) and 0 character(s)."]], "the own backup");
      await view.page.waitForSelector('[data-stats]:text-is("4 chat(s), 30 character(s) on this computer.")');

      writeFileSync(file, JSON.stringify({ format: "something-else", version: 2 }));
      screens.answerDialogs(file);
      await view.page.click('[data-action="restore-backup"]');
      await view.page.waitForSelector('[data-card="local-data"] [data-alert="error"] div:text-is("This file is not a valid chat backup.")');
    });

    it("tells of a chat whose file cannot be removed, which leaves the list and stays on disk", async () => {
      const frozen = screens.data("sessions", `${dataUser.prefix}chat`, "beta.json");
      execFileSync("chattr", ["+i", frozen]);
      try {
        const mark = await view.toastMark();
        await view.page.click('[data-action="delete-all"]');
        await view.page.click('[data-dialog="delete-all"] [data-action="confirm"]');
        await view.page.waitForSelector('[data-dialog="delete-all"]', { state: "detached" });
        // One error naming the cause and the folder; nothing claims the deletion done.
        await eventually(
          () => view.toastsSince(mark),
          [["error", `1 chat(s) couldn't be deleted in ${screens.data()}: the system doesn't allow writing there.`]],
          "the one error",
        );
        // No longer listed, its file left for the next delete or purge to remove.
        await view.page.waitForSelector('[data-stats]:text-is("0 chat(s), 30 character(s) on this computer.")');
        assert.ok(screens.has("sessions", `${dataUser.prefix}chat`, "beta.json"));
        assert.ok(screens.has("sessions", dataUser.prefix + projectBucket, "code-1.json"));
      } finally {
        execFileSync("chattr", ["-i", frozen]);
      }
    });

    it("keeps the wipe box disabled until the service answers, and its value when a save fails", async () => {
      await screens.service.control("script", { method: "GET", path: "/api/account/preferences", delay_ms: 400 });
      await view.tab("usage");
      await view.tab("data");
      const box = '[name="wipeOnLogout"]';
      await view.page.waitForSelector(`${box}:disabled`);
      await view.page.waitForSelector(`${box}:enabled`);
      assert.equal(await view.page.isChecked(box), false);
      await screens.service.control("script", { method: "PATCH", path: "/api/account/preferences", status: 503, body: { error: { code: "service_unavailable" } } });
      let mark = await view.toastMark();
      await view.page.click(box);
      await eventually(() => view.toastsSince(mark), [["error", "The service is unavailable right now. Try again later."]], "the failed save");
      await view.page.waitForSelector(`${box}:enabled`);
      assert.equal(await view.page.isChecked(box), false);
      mark = await view.toastMark();
      await view.page.click(box);
      await eventually(() => view.toastsSince(mark), [["success", "Preference saved."]], "the save");
      assert.equal(await view.page.isChecked(box), true);
      assert.equal((await screens.service.control("account", { email: "data@example.com" })).clearLocalChatsOnLogout, true);
    });

    it("lists the consents and leaves screenshots of the tab", async () => {
      await view.page.waitForSelector('[data-consent="kvkk-aydinlatma-metni"] :text-is("New version 2")');
      assert.equal(await view.text('[data-consent="beta-program"] .font-medium'), "beta-program");
      assert.equal(await view.text('[data-consent="age-18"] .font-medium'), "18+ declaration");
      await view.page.click('[data-consent="kullanim-kosullari"] [data-legal-link="terms"]');
      await eventually(async () => (await view.probe("state")).legal, "terms");
      await shootAll(view, "settings-data");
    });
  });
});
