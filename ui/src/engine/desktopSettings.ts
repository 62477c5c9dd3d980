// The desktop settings as the page reads and changes them (the store member
// `shell` holds the shell's last answer), and the hot-key recorder's rules:
// a key press becomes a hot-key text, checked before it is sent. The native
// check has the last word.

import { failureText } from "./signIn";
import { isJsonObject, type JsonObject } from "./json";
import { appStore } from "./store";
import { asideName, ShellApi } from "./wrappers";

export const MODIFIER_CODES = ["ControlLeft", "ControlRight", "AltLeft", "AltRight", "ShiftLeft", "ShiftRight", "MetaLeft", "MetaRight"];
export const ALTGR_SYMBOL_CODES = ["Minus", "Equal", "BracketLeft", "BracketRight", "Backslash", "Semicolon", "Quote", "Backquote", "Comma", "Period", "Slash", "IntlBackslash"];
export const RESERVED_KEY_CODES = ["Delete", "Escape", "Tab", "F4"];
const MODIFIER_WORDS = ["ctrl", "control", "alt", "option", "shift", "super", "cmd", "command", "meta", "win"];
const WINDOWS_KEY_WORDS = ["super", "cmd", "command", "meta", "win"];
const maxHotkeyUnits = 40;

export type HotkeyError = "invalid" | "needs_modifiers" | "windows_key" | "reserved" | "altgr" | "in_use";
export type HotkeyCheck = { ok: true; value: string } | { ok: false; error: HotkeyError };

/** The shell's settings and status; null when it cannot say (outside the desktop shell). */
export async function loadShellInfo(): Promise<JsonObject | null> {
  try {
    const info = await ShellApi.get();
    if (!isJsonObject(info)) return null;
    appStore.setState({ shell: info });
    return info;
  } catch {
    return null;
  }
}

/**
 * Puts the desktop settings' file aside while it cannot be read (renamed,
 * nothing deleted), then shows them again: the name it now has, or null.
 */
export async function setShellSettingsAside(): Promise<string | null> {
  const aside = asideName(await ShellApi.setAside());
  await loadShellInfo();
  return aside;
}

/** Sends a change; null when taken, else the refusal as text (after reading back what the shell holds). */
export async function applyShellPatch(patch: JsonObject): Promise<string | null> {
  try {
    const info = await ShellApi.set(patch);
    if (isJsonObject(info)) appStore.setState({ shell: info });
    return null;
  } catch (error) {
    await loadShellInfo();
    return failureText(error);
  }
}

/** The key name of a KeyboardEvent code; null for a modifier or an unusable key. */
export function keyNameOfCode(code: string): string | null {
  if (MODIFIER_CODES.includes(code)) return null;
  const letter = /^Key([A-Z])$/.exec(code);
  if (letter) return letter[1]!;
  const digit = /^Digit([0-9])$/.exec(code);
  if (digit) return digit[1]!;
  return /^[A-Za-z][A-Za-z0-9]*$/.test(code) ? code : null;
}

export interface KeyPress {
  code: string;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  metaKey: boolean;
}

/** The hot-key text of a key press, modifiers first; null when only modifiers are down. */
export function hotkeyFromKeyEvent(event: KeyPress): string | null {
  const key = keyNameOfCode(event.code);
  if (key === null) return null;
  const parts: string[] = [];
  if (event.metaKey) parts.push("Super");
  if (event.ctrlKey) parts.push("Ctrl");
  if (event.altKey) parts.push("Alt");
  if (event.shiftKey) parts.push("Shift");
  return [...parts, key].join("+");
}

function keyCodeOf(part: string): string {
  if (/^[A-Za-z]$/.test(part)) return `Key${part.toUpperCase()}`;
  if (/^[0-9]$/.test(part)) return `Digit${part}`;
  return part.charAt(0).toUpperCase() + part.slice(1);
}

/** The page's check of a hot-key text; ok with the text in its usual form. */
export function checkHotkey(text: string): HotkeyCheck {
  const parts = text
    .split("+")
    .map((part) => part.trim())
    .filter((part) => part !== "");
  if (parts.length < 2 || text.length > maxHotkeyUnits) return { ok: false, error: parts.length === 1 ? "needs_modifiers" : "invalid" };
  const modifiers = parts.slice(0, -1).map((part) => part.toLowerCase());
  if (modifiers.some((word) => !MODIFIER_WORDS.includes(word))) return { ok: false, error: "invalid" };
  if (modifiers.some((word) => WINDOWS_KEY_WORDS.includes(word))) return { ok: false, error: "windows_key" };
  const ctrl = modifiers.includes("ctrl") || modifiers.includes("control");
  const alt = modifiers.includes("alt") || modifiers.includes("option");
  const shift = modifiers.includes("shift");
  const code = keyCodeOf(parts[parts.length - 1]!);
  const key = keyNameOfCode(code);
  if (key === null) return { ok: false, error: "invalid" };
  if (!((ctrl || alt) && [ctrl, alt, shift].filter(Boolean).length >= 2)) return { ok: false, error: "needs_modifiers" };
  if (RESERVED_KEY_CODES.includes(code) || (code === "Space" && alt && !ctrl)) return { ok: false, error: "reserved" };
  const typesCharacters = /^Key[A-Z]$/.test(code) || /^Digit[0-9]$/.test(code) || ALTGR_SYMBOL_CODES.includes(code);
  if (ctrl && alt && !shift && typesCharacters) return { ok: false, error: "altgr" };
  const value = [ctrl ? "Ctrl" : null, alt ? "Alt" : null, shift ? "Shift" : null, key].filter((part) => part !== null).join("+");
  return { ok: true, value };
}

/** The text of a hot-key error word; an unknown word reads as "invalid". */
export function hotkeyErrorText(translate: (key: string) => string, word: string | null): string | null {
  if (word === null) return null;
  const key = `desktop.errors.${word}`;
  const text = translate(key);
  return text !== key ? text : translate("desktop.errors.invalid");
}
