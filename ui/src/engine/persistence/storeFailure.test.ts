import { describe, expect, it, vi } from "vitest";

import { apiErrorText } from "../errorText";
import { readStoreFailure, storeFailureText } from "./storeFailure";

vi.mock("../../i18n", () => import("../testing/keyTexts"));

describe("the stores' refusals", () => {
  it.each([
    ["Okunamadı: /d/sessions/u1-chat/a.json: Permission denied (os error 13)", { step: "read", path: "/d/sessions/u1-chat/a.json", system: "Permission denied", errno: 13 }],
    ["Yazılamadı: /d/a: b/x.tmp: Read-only file system (os error 30)", { step: "write", path: "/d/a: b/x.tmp", system: "Read-only file system", errno: 30 }],
    ["Klasör oluşturulamadı: /d/sessions: Operation not permitted (os error 1)", { step: "folder", path: "/d/sessions", system: "Operation not permitted", errno: 1 }],
    ["Silinemedi: /d/x.json: Is a directory (os error 21)", { step: "remove", path: "/d/x.json", system: "Is a directory", errno: 21 }],
    ["Okunamadı: Input/output error (os error 5)", { step: "read", path: null, system: "Input/output error", errno: 5 }],
    ["Yazılamadı: /d klasörünü başka bir program kilitli tutuyor.", null],
    ["Geçersiz kimlik.", null],
    [new Error("Okunamadı: /x: No such file or directory (os error 2)"), { step: "read", path: "/x", system: "No such file or directory", errno: 2 }],
  ])("reads %s", (error, read) => {
    expect(readStoreFailure(error)).toEqual(read);
  });

  it.each([
    ["Okunamadı: /d/a.json: Permission denied (os error 13)", 'toast.storeFailed.read {"path":"/d/a.json","cause":"toast.readCauses.denied"}'],
    ["Okunamadı: /d/index.json: Is a directory (os error 21)", 'toast.storeFailed.read {"path":"/d/index.json","cause":"toast.readCauses.folder"}'],
    ["Yazılamadı: /d/a.tmp: Permission denied (os error 13)", 'toast.storeFailed.write {"path":"/d/a.tmp","cause":"toast.saveCauses.denied"}'],
    ["Silinemedi: /d/a.json: Read-only file system (os error 30)", 'toast.storeFailed.remove {"path":"/d/a.json","cause":"toast.saveCauses.readOnly"}'],
    ["Yazılamadı: /d: Stale file handle (os error 116)", 'toast.storeFailed.write {"path":"/d","cause":"toast.saveCauses.moved"}'],
    ["Yazılamadı: /d/sessions/b1: Invalid cross-device link (os error 18)", 'toast.storeFailed.write {"path":"/d/sessions/b1","cause":"toast.saveCauses.movedDuring"}'],
    ["Yazılamadı: /d: Device or resource busy (os error 16)", 'toast.storeFailed.write {"path":"/d","cause":"toast.saveCauses.inUse"}'],
    ["Okunamadı: /d/a.json: Input/output error (os error 5)", 'toast.storeFailed.read {"path":"/d/a.json","cause":"Input/output error (os error 5)"}'],
  ])("tells %s with the whole path and the cause", (error, text) => {
    expect(storeFailureText(error)).toBe(text);
    expect(apiErrorText(error)).toBe(text);
  });

  it("leaves a refusal that names no path to the generic text", () => {
    expect(storeFailureText("Okunamadı: Input/output error (os error 5)")).toBeNull();
    expect(apiErrorText("Okunamadı: Input/output error (os error 5)")).toBe('apiErrors.generic {"code":"Okunamadı: Input/output error (os error 5)"}');
  });
});
