import { describe, expect, it, vi } from "vitest";

import { loadLocalDocument, writeLocalDocument } from "../characters";
import { setDocumentAside } from "./damagedDocuments";
import { emptyLocalDocument } from "./localDocument";
import { setRules } from "../permissions";
import { engineTestBed } from "../testing/sessionFixtures";
import { changeSettings } from "../settings";
import { startEngine } from "../start";
import { appStore, defaultSettings } from "../store";
import { testHost as host } from "../testing/testIpc";
import type { FakeCall } from "../testing/fakeHost";

vi.mock("../ipc", () => import("../testing/testIpc"));
host.present = true;
vi.mock("../../i18n", () => import("../testing/keyTexts"));

engineTestBed(host);

const unreadable = "Okunamadı: Too many open files";

describe("stored documents that cannot be read", () => {
  it("are shown with the store's words until a read works, and the user's choice puts one aside and lets changes through", async () => {
    const damaged = "/data/settings.json: parse error at line 3, column 1: syntax error";
    host.current
      .on("settings_read", (call) => call.fail(`Okunamadı: ${damaged}`))
      .on("allowlist_read", (call) => call.reply(null));
    await startEngine();
    expect(appStore.getState().unreadDocuments).toEqual([{ name: "settings", cause: damaged }]);
    await changeSettings({ theme: "light" });
    expect(host.current.callsOf("settings_write")).toHaveLength(0);

    host.current
      .on("document_set_aside", (call) => {
        // Once aside, the document reads as absent.
        host.current.on("settings_read", (read) => read.reply(null));
        call.reply("/data/settings.json.invalid-1");
      });
    await expect(setDocumentAside("settings")).resolves.toBe("/data/settings.json.invalid-1");
    expect(host.current.callsOf("document_set_aside")[0]!.args).toEqual({ document: "settings" });
    expect(appStore.getState().unreadDocuments).toEqual([]);
    // What was in force stays, and the next change stores it.
    await changeSettings({ showThinking: false });
    expect(host.current.callsOf("settings_write")[0]!.args["value"]).toMatchObject({ theme: "light", showThinking: false });
  });

  it("keep the defaults in force and are not written until a read of them succeeds", async () => {
    host.current
      .on("settings_read", (call) => call.fail(unreadable))
      .on("allowlist_read", (call) => call.fail(unreadable));
    await startEngine();
    expect(appStore.getState().settings).toEqual(defaultSettings());
    expect(appStore.getState().allowlists).toEqual({});

    // Each change tries the read again; while it fails, nothing is written.
    await changeSettings({ theme: "light" });
    await setRules("p1", [{ kind: "edits" }]);
    expect(host.current.callsOf("settings_read")).toHaveLength(2);
    expect(host.current.callsOf("allowlist_read")).toHaveLength(2);
    expect(host.current.callsOf("settings_write")).toHaveLength(0);
    expect(host.current.callsOf("allowlist_write")).toHaveLength(0);

    // Once the read works, the stored documents come into force, unwritten.
    host.current
      .on("settings_read", (call) => call.reply({ theme: "dark", showThinking: false }))
      .on("allowlist_read", (call) => call.reply({ p2: [{ kind: "edits" }] }));
    await changeSettings({ theme: "light" });
    await setRules("p1", [{ kind: "edits" }]);
    expect(host.current.callsOf("settings_write")).toHaveLength(0);
    expect(host.current.callsOf("allowlist_write")).toHaveLength(0);
    expect(appStore.getState().settings.showThinking).toBe(false);
    expect(appStore.getState().allowlists).toEqual({ p2: [{ kind: "edits" }] });

    // From then on, changes are written over what was stored.
    await changeSettings({ theme: "light" });
    await setRules("p1", [{ kind: "edits" }]);
    expect(host.current.callsOf("settings_write")[0]!.args["value"]).toMatchObject({ theme: "light", showThinking: false });
    expect(host.current.callsOf("allowlist_write")[0]!.args["value"]).toEqual({ p1: [{ kind: "edits" }], p2: [{ kind: "edits" }] });
  });

  it("hold the local document back the same way", async () => {
    appStore.setState({ user: { id: "user-1" } as never, settings: { ...defaultSettings(), lastUserId: "user-1" } });
    host.current.on("local_doc_read", (call) => call.fail(unreadable));
    await loadLocalDocument();
    await expect(writeLocalDocument(emptyLocalDocument())).rejects.toBe(unreadable);
    expect(host.current.callsOf("local_doc_write")).toHaveLength(0);
    host.current.on("local_doc_read", (call) => call.reply(null));
    await expect(writeLocalDocument(emptyLocalDocument())).rejects.toThrow();
    await writeLocalDocument(emptyLocalDocument());
    expect(host.current.callsOf("local_doc_write")).toHaveLength(1);
  });
});

describe("refused writes of the documents the settings change", () => {
  const documents = [
    {
      name: "settings",
      key: "toast.settingsSaveFailed",
      read: "settings_read",
      write: "settings_write",
      change: () => changeSettings({ theme: "light" }),
      inForce: () => appStore.getState().settings.theme === "light",
    },
    {
      name: "allow rules",
      key: "toast.allowlistSaveFailed",
      read: "allowlist_read",
      write: "allowlist_write",
      change: () => setRules("p1", [{ kind: "edits" }]),
      inForce: () => JSON.stringify(appStore.getState().allowlists) === '{"p1":[{"kind":"edits"}]}',
    },
  ];
  const denied = "Yazılamadı: Permission denied (os error 13)";
  const toasts = (): [string, string][] => appStore.getState().toasts.map((toast) => [toast.level, toast.text]);
  const told = (key: string): [string, string] => ["error", `${key} ${JSON.stringify({ folder: "/data", cause: "toast.saveCauses.denied" })}`];

  describe.each(documents)("$name", ({ key, read, write, change, inForce }) => {
    it("tells a refusal with its cause and the data folder, once for two in a row, and keeps the change in force", async () => {
      appStore.setState({ env: { dataDir: "/data" } });
      host.current.on(write, (call) => call.fail(denied));
      await change();
      await change();
      expect(host.current.callsOf(write)).toHaveLength(2);
      expect(toasts()).toEqual([told(key)]);
      expect(inForce()).toBe(true);
    });

    it("tells nothing of an older write once a later one stored the whole document", async () => {
      appStore.setState({ env: { dataDir: "/data" } });
      const held: FakeCall[] = [];
      host.current.on(write, (call) => held.push(call));
      const first = change();
      const second = change();
      await vi.advanceTimersByTimeAsync(0);
      expect(held).toHaveLength(2);
      held[1]!.reply(null);
      held[0]!.fail(denied);
      await Promise.all([first, second]);
      expect(toasts()).toEqual([]);
    });

    it("tells nothing of a write that gave way to the stored document found on a new read", async () => {
      host.current.on(read, (call) => call.fail(unreadable));
      await startEngine();
      // The start tells an unreadable settings file itself; the write adds nothing.
      const atStart = toasts();
      expect(atStart.filter(([, text]) => !text.startsWith("toast.settingsUnread"))).toEqual([]);
      host.current.on(read, (call) => call.reply({}));
      await change();
      expect(host.current.callsOf(write)).toHaveLength(0);
      expect(toasts()).toEqual(atStart);
    });
  });
});
