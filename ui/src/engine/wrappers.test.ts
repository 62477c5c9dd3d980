import { beforeEach, describe, expect, it, vi } from "vitest";

import { AccountApi, cutReportText, legalDocuments } from "./account";
import { ApiError } from "./errors";
import { FakeHost, settle } from "./testing/fakeHost";
import { FileApi, McpApi, ProjectApi, ServiceApi, ShellApi, StoreApi, SystemApi, toolApi } from "./wrappers";
import { testHost as host } from "./testing/testIpc";

vi.mock("./ipc", () => import("./testing/testIpc"));

beforeEach(() => {
  host.current = new FakeHost();
});

function sent(): [string, Record<string, unknown>][] {
  return host.current.calls.map((call) => [call.cmd, call.args]);
}

describe("command wrappers", () => {
  it("send exactly the members shown, leaving undefined ones out", async () => {
    const tools = toolApi("p0123456789abcdef");
    const calls: Promise<unknown>[] = [
      tools.readFile("a.ts"),
      tools.readFile("a.ts", 10, 5),
      tools.listDir(),
      tools.glob("*.ts"),
      tools.grep({ pattern: "x", caseInsensitive: true }),
      tools.previewWrite("a", "b"),
      tools.previewEdit("a", "old", "new"),
      tools.writeFile("a", "b"),
      tools.editFile("a", "old", "new", true),
      tools.killCommand("c1"),
      ProjectApi.open("/home/u/p"),
      ProjectApi.restore("p1", "a.ts", null, { expectPath: "a.ts", fileId: "1:2:3", folderId: "1:0:3" }),
      StoreApi.save("b", "id", { title: "t" }, { x: 1 }),
      StoreApi.restore("b", [{ id: "id", meta: { title: "t" }, data: { x: 1 } }]),
      StoreApi.remove("b", "id"),
      StoreApi.purge("u1234abcd-"),
      FileApi.saveText("chat.md", "# hi", { title: "Export as Markdown", accept: "Save", cancel: "Cancel" }),
      SystemApi.setNativeTheme("dark"),
      ShellApi.set({ closeToTray: true }),
      ShellApi.takeLinks(),
      ShellApi.linkShown("vexlo://open"),
      McpApi.ensure(null),
      McpApi.ensure("p1", 8_000),
      McpApi.review("p1", "srv", "h", true),
      McpApi.call("p1", "t1", "once"),
      McpApi.allowRemove("p1", "p:p1:srv", "search"),
      McpApi.toolsAccept(null, "u:a", { search: "0123456789abcdef01234567" }),
      ServiceApi.serverSet(null),
    ];
    await Promise.all(calls);
    expect(sent()).toEqual([
      ["tool_read_file", { project: "p0123456789abcdef", path: "a.ts" }],
      ["tool_read_file", { project: "p0123456789abcdef", path: "a.ts", offset: 10, limit: 5 }],
      ["tool_list_dir", { project: "p0123456789abcdef" }],
      ["tool_glob", { project: "p0123456789abcdef", pattern: "*.ts" }],
      ["tool_grep", { project: "p0123456789abcdef", pattern: "x", caseInsensitive: true }],
      ["tool_preview_write", { project: "p0123456789abcdef", path: "a", content: "b" }],
      ["tool_preview_edit", { project: "p0123456789abcdef", path: "a", oldString: "old", newString: "new" }],
      ["tool_write_file", { project: "p0123456789abcdef", path: "a", content: "b" }],
      ["tool_edit_file", { project: "p0123456789abcdef", path: "a", oldString: "old", newString: "new", replaceAll: true }],
      ["tool_kill_command", { id: "c1" }],
      ["project_open", { path: "/home/u/p" }],
      ["checkpoint_restore", { project: "p1", path: "a.ts", snapshot: null, expectPath: "a.ts", fileId: "1:2:3", folderId: "1:0:3" }],
      ["session_save", { bucket: "b", id: "id", meta: { title: "t" }, data: { x: 1 } }],
      ["sessions_restore", { bucket: "b", sessions: [{ id: "id", meta: { title: "t" }, data: { x: 1 } }] }],
      ["session_delete", { bucket: "b", id: "id" }],
      ["sessions_purge", { prefix: "u1234abcd-" }],
      ["file_save_text", { name: "chat.md", content: "# hi", dialog: { title: "Export as Markdown", accept: "Save", cancel: "Cancel" } }],
      ["set_native_theme", { theme: "dark" }],
      ["shell_settings_set", { patch: { closeToTray: true } }],
      ["deeplink_take", {}],
      ["deeplink_shown", { link: "vexlo://open" }],
      ["mcp_ensure", { project: null, waitMs: 0, toolLists: false }],
      ["mcp_ensure", { project: "p1", waitMs: 8_000, toolLists: false }],
      ["mcp_project_review", { project: "p1", name: "srv", hash: "h", approve: true }],
      ["mcp_call", { project: "p1", ticket: "t1", decision: "once" }],
      ["mcp_allow_remove", { project: "p1", server: "p:p1:srv", tool: "search" }],
      ["mcp_tools_accept", { project: null, key: "u:a", tools: { search: "0123456789abcdef01234567" } }],
      ["server_set", { base: null }],
    ]);
  });

  it("pass answers and refusals through unchanged", async () => {
    host.current.on("project_open", (call) => call.fail("Klasör bulunamadı."));
    host.current.on("sessions_list", (call) => call.reply([{ id: "a" }]));
    await expect(ProjectApi.open("/nope")).rejects.toBe("Klasör bulunamadı.");
    await expect(StoreApi.list("b")).resolves.toEqual([{ id: "a" }]);
  });

  it("hands each output message of a running command to the callback as (text, stream)", async () => {
    host.current.on("tool_run_command", (call) => {
      call.send("onOutput", { stream: "stdout", text: "one\n" });
      call.send("onOutput", { stream: "stderr", text: "two\n" });
      call.reply({ exitCode: 0 });
    });
    const seen: [string, string][] = [];
    const result = await toolApi("p1").runCommand("c1", "ls", undefined, (text, stream) => seen.push([text, stream]));
    expect(result).toEqual({ exitCode: 0 });
    expect(seen).toEqual([
      ["one\n", "stdout"],
      ["two\n", "stderr"],
    ]);
    expect(host.current.calls[0]!.args).toEqual({ project: "p1", id: "c1", command: "ls", onOutput: { __channel: expect.any(Number) } });
  });

  it("login answers a 2xx body and throws the refusal as an ApiError", async () => {
    host.current.on("auth_login", (call) =>
      call.reply(call.args["password"] === "right" ? { status: 200, body: { user: { id: 1 } } } : { status: 401, body: { error: { code: "invalid_credentials" } } }),
    );
    await expect(ServiceApi.login("a@b.c", "right")).resolves.toEqual({ user: { id: 1 } });
    const error = await ServiceApi.login("a@b.c", "wrong").catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ApiError);
    expect(error).toMatchObject({ code: "invalid_credentials", kind: "invalid_credentials", status: 401 });
    host.current.on("auth_login", (call) => call.fail("Geçersiz giriş."));
    await expect(ServiceApi.login("", "")).rejects.toBe("Geçersiz giriş.");
  });

  it("me answers only the user member; usage the whole body", async () => {
    host.current.on("api_json", (call) =>
      call.reply({ status: 200, body: call.args["path"] === "/api/auth/me" ? { user: { email: "a@b.c" }, other: 1 } : { credits: 5 } }),
    );
    await expect(ServiceApi.me()).resolves.toEqual({ email: "a@b.c" });
    await expect(ServiceApi.usage()).resolves.toEqual({ credits: 5 });
    expect(sent()).toEqual([
      ["api_json", { path: "/api/auth/me" }],
      ["api_json", { path: "/api/usage" }],
    ]);
  });

  it("me throws the ApiError of an expired sign-in", async () => {
    host.current.on("api_json", (call) => call.reply({ status: 401, body: { error: { code: "unauthorized" } } }));
    await expect(ServiceApi.me()).rejects.toMatchObject({ kind: "unauthorized" });
  });
});

describe("AccountApi", () => {
  beforeEach(() => {
    host.current.on("api_call", (call) => call.reply({ status: 200, body: { ok: call.args["path"] } }));
  });

  function apiCalls(): unknown[] {
    return host.current.callsOf("api_call").map((call) => call.args);
  }

  it.each<[string, () => Promise<unknown>, string, string, unknown]>([
    ["signup", () => AccountApi.signup({ email: "a", password: "b" }), "POST", "/api/auth/signup", { email: "a", password: "b" }],
    ["forgot", () => AccountApi.forgot("a@b.c"), "POST", "/api/auth/password/forgot", { email: "a@b.c" }],
    ["reset", () => AccountApi.reset("t", "p"), "POST", "/api/auth/password/reset", { token: "t", password: "p" }],
    ["verify", () => AccountApi.verify("t"), "POST", "/api/auth/verify", { token: "t" }],
    ["confirmEmail", () => AccountApi.confirmEmail("t"), "POST", "/api/auth/email/confirm", { token: "t" }],
    ["resendVerification", () => AccountApi.resendVerification(), "POST", "/api/auth/verify/resend", null],
    ["me", () => AccountApi.me(), "GET", "/api/auth/me", null],
    ["setLocale", () => AccountApi.setLocale("tr"), "POST", "/api/locale", { locale: "tr" }],
    ["overview", () => AccountApi.overview(), "GET", "/api/account", null],
    ["usage", () => AccountApi.usage(), "GET", "/api/usage", null],
    ["changeEmail", () => AccountApi.changeEmail("n@b.c", "pw"), "POST", "/api/account/email", { newEmail: "n@b.c", password: "pw" }],
    ["changePassword", () => AccountApi.changePassword("a", "b"), "POST", "/api/account/password", { currentPassword: "a", newPassword: "b" }],
    ["preferences", () => AccountApi.preferences(), "GET", "/api/account/preferences", null],
    ["setPreferences", () => AccountApi.setPreferences(true), "PATCH", "/api/account/preferences", { clearLocalChatsOnLogout: true }],
    ["exportData", () => AccountApi.exportData(), "GET", "/api/account/export", null],
    ["consents", () => AccountApi.consents(), "GET", "/api/account/consents", null],
    ["sessions", () => AccountApi.sessions(), "GET", "/api/account/sessions", null],
    ["revokeOtherSessions", () => AccountApi.revokeOtherSessions(), "DELETE", "/api/account/sessions", null],
    ["deleteAccount", () => AccountApi.deleteAccount("pw"), "DELETE", "/api/account", { password: "pw" }],
    ["billingProfile", () => AccountApi.billingProfile(), "GET", "/api/account/billing-profile", null],
    ["saveBillingProfile", () => AccountApi.saveBillingProfile({ name: "n" }), "PUT", "/api/account/billing-profile", { name: "n" }],
    ["deleteBillingProfile", () => AccountApi.deleteBillingProfile(), "DELETE", "/api/account/billing-profile", null],
    ["cancelSubscription", () => AccountApi.cancelSubscription(), "POST", "/api/account/subscription/cancel", null],
    ["plans", () => AccountApi.plans(), "GET", "/api/plans", null],
    ["billingOptions", () => AccountApi.billingOptions(), "GET", "/api/billing/options", null],
    ["orders", () => AccountApi.orders(), "GET", "/api/billing/orders", null],
    ["checkout without invoice", () => AccountApi.checkout("pro", { planKey: "max", city: "x" }), "POST", "/api/billing/checkout", { planKey: "max", city: "x" }],
    ["checkout with invoice", () => AccountApi.checkout("pro", {}, { taxId: "1" }), "POST", "/api/billing/checkout", { planKey: "pro", corporateInvoice: { taxId: "1" } }],
    ["cryptoCheckout", () => AccountApi.cryptoCheckout("pro", { acceptCryptoTerms: false, a: 1 }), "POST", "/api/billing/crypto/checkout", { plan: "pro", acceptCryptoTerms: true, a: 1 }],
    ["cryptoOrder", () => AccountApi.cryptoOrder("ord_1/../x"), "GET", "/api/billing/crypto/orders/ord_1%2F..%2Fx", null],
    ["legalDoc", () => AccountApi.legalDoc("terms", "tr"), "GET", "/api/legal/terms?locale=tr", null],
    ["contact", () => AccountApi.contact({ topic: "general" }), "POST", "/api/contact", { topic: "general" }],
    ["report", () => AccountApi.report({ reason: "other" }), "POST", "/api/reports", { reason: "other" }],
  ])("%s", async (_, run, method, path, body) => {
    await expect(run()).resolves.toEqual({ ok: path });
    expect(apiCalls()).toEqual([{ method, path, body }]);
  });

  it("throws the ApiError of a refusal", async () => {
    host.current.on("api_call", (call) => call.reply({ status: 404, body: null }));
    await expect(AccountApi.legalDoc("nope", "en")).rejects.toMatchObject({ name: "ApiError", code: "generic", status: 404 });
    await settle();
  });

  it("keeps the legal and support tables", () => {
    expect(Object.entries(legalDocuments)).toEqual([
      ["terms", "kullanim-kosullari"],
      ["privacy", "gizlilik-politikasi"],
      ["personal-data-notice", "kvkk-aydinlatma-metni"],
      ["cookies", "cerez-politikasi"],
      ["distance-sales", "mesafeli-satis-sozlesmesi"],
      ["pre-contract-information", "on-bilgilendirme-formu"],
      ["refunds", "iptal-ve-iade"],
      ["acceptable-use", "kabul-edilebilir-kullanim"],
    ]);
    expect(cutReportText("x".repeat(20_001))).toHaveLength(20_000);
  });
});
