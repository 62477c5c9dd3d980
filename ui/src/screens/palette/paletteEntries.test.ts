import { describe, expect, it, vi } from "vitest";

import { engineTestBed } from "../../engine/testing/sessionFixtures";
import { appStore, type SessionMeta } from "../../engine/store";
import { t } from "../../engine/testing/keyTexts";
import { filterEntries, foldForSearch, paletteEntries, type PaletteInput } from "./paletteEntries";
import { testHost as host } from "../../engine/testing/testIpc";

vi.mock("../../engine/ipc", () => import("../../engine/testing/testIpc"));
vi.mock("../../i18n", () => import("../../engine/testing/keyTexts"));

engineTestBed(host);

const meta = (id: string, title: string, mode: "chat" | "code" = "code"): SessionMeta =>
  ({ id, title, mode, createdAt: 1, updatedAt: 1, turnCount: 1, pinnedAt: null, personaAvatar: null }) as SessionMeta;
const many = (n: number) => Array.from({ length: n }, (_, i) => meta(`s${i}`, `Session ${i}`));
const input = (fields: Partial<PaletteInput> = {}): PaletteInput => ({ authed: true, theme: "dark", lang: "en", sessions: [], ...fields });
const ids = (entries: { id: string }[]) => entries.map((entry) => entry.id);

describe("the command palette's list", () => {
  it("offers five actions and no sessions while signed out", () => {
    const entries = paletteEntries(input({ authed: false, sessions: many(3) }), t);
    expect(ids(entries)).toEqual(["settings", "theme", "lang", "help", "shortcuts"]);
    expect(filterEntries(entries, "sess")).toEqual([]);
  });

  it.each([
    [30, "", 14 + 8, "s-s7"],
    [30, "  ", 14 + 8, "s-s7"],
    [30, "session 2", 11, "s-s29"],
    [30, "SESSION 29", 1, "s-s29"],
    [30, "nothing like it", 0, undefined],
    [60, "session", 40, "s-s39"],
  ])("with %i sessions and the query %j shows %i entries", (count, query, shown, last) => {
    const result = filterEntries(paletteEntries(input({ sessions: many(count) }), t), query);
    expect(result).toHaveLength(shown);
    expect(result.at(-1)?.id).toBe(last);
  });

  it("offers the first 200 sessions, lists an untitled one as an ellipsis, and keeps list order", () => {
    const entries = paletteEntries(input({ sessions: [meta("u1", ""), ...many(250)] }), t);
    expect(entries.filter((entry) => entry.group === "sessions")).toHaveLength(200);
    expect(ids(filterEntries(entries, "…"))).toEqual(["s-u1"]);
    expect(ids(filterEntries(entries, "palette.new"))).toEqual(["new-chat", "new-code"]);
  });

  // Letters are found by their base letters in every locale: I, ı, İ and i
  // are one letter, and marks are dropped, so a title is found from either
  // keyboard and without its accents; the actions are filtered the same way.
  const marked = [
    meta("k", "kırmızı"),
    meta("i", "İzmir gezisi planı"),
    meta("s", "ISPARTA"),
    meta("c", "Çorum"),
    meta("g", "IŞIK"),
    meta("f", "Çiçek"),
    meta("e", "Café ﬁle"),
  ];
  it.each([
    ["tr-TR", "izmir", ["s-i"]],
    ["en-US", "izmir", ["s-i"]],
    ["tr-TR", "İZMİR", ["s-i"]],
    ["en-US", "İZMİR", ["s-i"]],
    ["en-US", "IZMIR", ["s-i"]],
    ["tr-TR", "PLANI", ["s-i"]],
    ["en-US", "plani", ["s-i"]],
    ["en-US", "planı", ["s-i"]],
    ["tr-TR", "KIRMIZI", ["s-k"]],
    ["en-US", "KIRMIZI", ["s-k"]],
    ["en-US", "kirmizi", ["s-k"]],
    ["tr-TR", "isparta", ["s-s"]],
    ["en-US", "ısparta", ["s-s"]],
    ["tr-TR", "I", ["s-k", "s-i", "s-s", "s-g", "s-f", "s-e"]],
    ["en-US", "i", ["s-k", "s-i", "s-s", "s-g", "s-f", "s-e"]],
    ["tr-TR", "ÇORUM", ["s-c"]],
    ["en-US", "corum", ["s-c"]],
    ["tr-TR", "CORUM", ["s-c"]],
    ["en-US", "isik", ["s-g"]],
    ["tr-TR", "isik", ["s-g"]],
    ["en-US", "ışık", ["s-g"]],
    ["tr-TR", "İŞİK", ["s-g"]],
    ["en-US", "cicek", ["s-f"]],
    ["tr-TR", "ÇİÇEK", ["s-f"]],
    ["en-US", "cafe", ["s-e"]],
    ["tr-TR", "CAFÉ", ["s-e"]],
    ["en-US", "cafe\u0301 file", ["s-e"]],
    ["en-US", "cafes", []],
  ])("finds titles by their base letters in the locale %s: %j", (locale, query, found) => {
    const entries = paletteEntries(input({ sessions: marked }), t);
    expect(ids(filterEntries(entries, query, locale).filter((entry) => entry.group === "sessions"))).toEqual(found);
  });

  it.each([
    ["İzmir gezisi planı", "izmir gezisi plani"],
    ["ırmak IRMAK", "irmak irmak"],
    ["i\u0307 I\u0307 ı\u0307", "i i i"],
    ["a\u0307 e\u0307", "a e"],
    ["ÇĞÖŞÜ çğöşü", "cgosu cgosu"],
    ["IŞIK İŞIK ışık", "isik isik isik"],
    ["Café CAFÉ cafe\u0301", "cafe cafe cafe"],
    ["Ångström naïve façade", "angstrom naive facade"],
    ["ﬁle ＡＢ ⓐⒶ x\u20dd", "file ab aa x"],
    ["ΣΑΣ Ελλάδα", "σας ελλαδα"],
    ["Ünlü 😀", "unlu 😀"],
  ])("folds %j to %j", (text, folded) => {
    expect(foldForSearch(text, "tr-TR")).toBe(folded);
    expect(foldForSearch(text, "en-US")).toBe(folded);
  });

  it("filters the actions the same way", () => {
    const labels = (key: string) => (key === "palette.settings" ? "AYARLARI AÇ" : key);
    const entries = paletteEntries(input(), labels as typeof t);
    expect(ids(filterEntries(entries, "ayarları aç", "en-US"))).toEqual(["settings"]);
    expect(ids(filterEntries(entries, "ayarlari", "tr-TR"))).toEqual(["settings"]);
  });

  it.each([
    ["system", "light"],
    ["light", "dark"],
    ["dark", "light"],
  ] as const)("switches the theme from %s to %s and closes", async (from, to) => {
    appStore.setState({ dialog: { kind: "palette" } });
    paletteEntries(input({ theme: from }), t).find((entry) => entry.id === "theme")!.run();
    expect(appStore.getState()).toMatchObject({ dialog: null, settings: { theme: to } });
    expect(host.current.callsOf("set_native_theme")[0]!.args).toEqual({ theme: to });
  });

  it("lets an entry that opens a dialog replace the palette", () => {
    appStore.setState({ dialog: { kind: "palette" } });
    paletteEntries(input(), t).find((entry) => entry.id === "plans")!.run();
    expect(appStore.getState().dialog).toEqual({ kind: "settings", tab: "plan" });
    paletteEntries(input(), t).find((entry) => entry.id === "shortcuts")!.run();
    expect(appStore.getState().dialog).toEqual({ kind: "help" });
  });
});
