// The command palette's list: the fixed actions and the stored sessions of the
// current bucket, and the filter over them.

import { changeSettings } from "../../engine/settings";
import { openSession, startNewSession, switchMode } from "../../engine/persistence/sessions";
import { signOut } from "../../engine/signIn";
import type { Lang, Mode, SessionMeta, Theme } from "../../engine/store";
import { openDialog } from "../../engine/toasts";
import type { Translate } from "../../i18n";
import { openCharacters, openSettings } from "../actions";

export type PaletteIcon =
  | "chat"
  | "code"
  | "characters"
  | "account"
  | "plans"
  | "usage"
  | "personalization"
  | "data"
  | "settings"
  | "theme"
  | "lang"
  | "help"
  | "shortcuts"
  | "signout";

export interface PaletteEntry {
  id: string;
  label: string;
  icon: PaletteIcon;
  group: "actions" | "sessions";
  hint?: string;
  run: () => void;
}

export interface PaletteInput {
  authed: boolean;
  theme: Theme;
  lang: Lang;
  sessions: readonly SessionMeta[];
}

/** Sessions offered, at most; entries shown with no query (the actions always); matches shown, at most. */
export const paletteLimits = { sessions: 200, unfiltered: 22, matches: 40 } as const;

const close = (): void => openDialog(null);

interface ActionRow {
  id: string;
  labelKey: string;
  icon: PaletteIcon;
  hint?: string;
  /** Offered while signed out as well. */
  public?: true;
  run: (input: PaletteInput) => void;
}

function newIn(mode: Mode): void {
  close();
  switchMode(mode);
  startNewSession();
}

const actionRows: readonly ActionRow[] = [
  { id: "new-chat", labelKey: "palette.newChat", icon: "chat", hint: "Ctrl+1", run: () => newIn("chat") },
  { id: "new-code", labelKey: "palette.newCode", icon: "code", hint: "Ctrl+2", run: () => newIn("code") },
  { id: "characters", labelKey: "palette.characters", icon: "characters", run: () => openCharacters() },
  { id: "account", labelKey: "palette.account", icon: "account", run: () => openSettings("account") },
  { id: "plans", labelKey: "palette.plans", icon: "plans", run: () => openSettings("plan") },
  { id: "usage", labelKey: "palette.usage", icon: "usage", run: () => openSettings("usage") },
  { id: "personalization", labelKey: "palette.personalization", icon: "personalization", run: () => openSettings("personalization") },
  { id: "data", labelKey: "palette.data", icon: "data", run: () => openSettings("data") },
  { id: "settings", labelKey: "palette.settings", icon: "settings", hint: "Ctrl+,", public: true, run: () => openSettings("general") },
  {
    id: "theme",
    labelKey: "palette.toggleTheme",
    icon: "theme",
    public: true,
    run: ({ theme }) => {
      close();
      void changeSettings({ theme: theme === "light" ? "dark" : "light" });
    },
  },
  {
    id: "lang",
    labelKey: "palette.switchLanguage",
    icon: "lang",
    public: true,
    run: ({ lang }) => {
      close();
      void changeSettings({ lang: lang === "tr" ? "en" : "tr" });
    },
  },
  { id: "help", labelKey: "palette.help", icon: "help", public: true, run: () => openSettings("help") },
  { id: "shortcuts", labelKey: "palette.shortcuts", icon: "shortcuts", public: true, run: () => openDialog({ kind: "help" }) },
  {
    id: "signout",
    labelKey: "palette.signOut",
    icon: "signout",
    run: () => {
      close();
      void signOut();
    },
  },
];

/** Every entry of the palette, actions first, in the palette's order. */
export function paletteEntries(input: PaletteInput, t: Translate): PaletteEntry[] {
  const actions = actionRows
    .filter((row) => input.authed || row.public)
    .map((row): PaletteEntry => {
      const entry: PaletteEntry = { id: row.id, label: t(row.labelKey), icon: row.icon, group: "actions", run: () => row.run(input) };
      if (row.hint) entry.hint = row.hint;
      return entry;
    });
  if (!input.authed) return actions;
  const sessions = input.sessions.slice(0, paletteLimits.sessions).map(
    (meta): PaletteEntry => ({
      id: `s-${meta.id}`,
      label: meta.title || "…",
      icon: meta.mode === "chat" ? "chat" : "code",
      group: "sessions",
      run: () => {
        close();
        void openSession(meta.id);
      },
    }),
  );
  return [...actions, ...sessions];
}

/**
 * What the filter compares: every letter folded to its base letter, so that a
 * label is found whatever marks its letters carry and from either keyboard,
 * whatever the platform's language. The text is decomposed (NFKD),
 * lower-cased in `locale`, stripped of its combining marks and each "ı" made
 * an "i": "Çiçek" folds to "cicek", "IŞIK" to "isik", "Café" to "cafe".
 */
export function foldForSearch(text: string, locale?: string): string {
  return text.normalize("NFKD").toLocaleLowerCase(locale).replace(/\p{M}/gu, "").replace(/\u0131/g, "i");
}

/**
 * The entries shown for a query, in list order: with text, those whose label
 * contains it (both folded by `foldForSearch` in `locale`, the platform's by
 * default), at most 40; without, every action and the first entries up to 22
 * in all.
 */
export function filterEntries(entries: readonly PaletteEntry[], query: string, locale?: string): PaletteEntry[] {
  const q = foldForSearch(query.trim(), locale);
  if (q.length === 0) return entries.filter((entry, index) => entry.group === "actions" || index < paletteLimits.unfiltered);
  return entries.filter((entry) => foldForSearch(entry.label, locale).includes(q)).slice(0, paletteLimits.matches);
}
