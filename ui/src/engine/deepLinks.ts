// Links of the app's scheme, read strictly: a link becomes one of a few
// routes or is refused with a reason. Nothing here acts on a link.

import { cutUnits } from "./text";

/** The settings tabs a link may open (every tab but developer). */
export const SETTINGS_SECTIONS = [
  "general",
  "permissions",
  "mcp",
  "about",
  "account",
  "plan",
  "usage",
  "personalization",
  "data",
  "help",
] as const;
export type SettingsSection = (typeof SETTINGS_SECTIONS)[number];

export const TOKEN_PATTERN = /^[A-Za-z0-9_-]{16,200}$/;
export const ORDER_PATTERN = /^[A-Za-z0-9_-]{10,64}$/;

export const maxLinkUnits = 4_096;
export const maxDraftUnits = 2_000;
export const defaultLinkScheme = "vexlo";

export type DeepLinkRoute =
  | { kind: "open" }
  | { kind: "chatNew"; draft: string | null }
  | { kind: "settings"; section: SettingsSection }
  | { kind: "verify"; token: string }
  | { kind: "resetPassword"; token: string }
  | { kind: "checkoutReturn"; order: string };

export type DeepLinkFailure = "malformed" | "scheme" | "invalid" | "unknown";

export type DeepLinkParse = { ok: true; route: DeepLinkRoute } | { ok: false; reason: DeepLinkFailure };

const fail = (reason: DeepLinkFailure): DeepLinkParse => ({ ok: false, reason });
const routeOf = (route: DeepLinkRoute): DeepLinkParse => ({ ok: true, route });

const BAD_LINK_CHARS = /[\s\u0000-\u001F\u007F]/u;
const DRAFT_STRIPPED = /[\u0000-\u0008\u000B-\u001F\u007F-\u009F\u202A-\u202E\u2066-\u2069\u200B-\u200F\uFEFF]/gu;

/** Line ends as LF, control and invisible direction characters removed, at most 2,000 units. */
export function cleanDraft(text: string): string {
  return cutUnits(text.replace(/\r\n?/g, "\n").replace(DRAFT_STRIPPED, ""), maxDraftUnits);
}

function decodeSegment(segment: string): string | null {
  let decoded: string;
  try {
    decoded = decodeURIComponent(segment);
  } catch {
    return null;
  }
  if (decoded.includes("\u0000") || decoded === "." || decoded === "..") return null;
  return decoded;
}

/** Reads `link` against `scheme` (lower case); the first failing step decides the reason. */
export function parseDeepLink(link: string, scheme: string): DeepLinkParse {
  const trimmed = link.trim();
  if (trimmed.length > maxLinkUnits || BAD_LINK_CHARS.test(trimmed)) return fail("malformed");
  const prefix = `${scheme}://`;
  if (trimmed.slice(0, prefix.length).toLowerCase() !== prefix) return fail("scheme");
  let url: URL;
  try {
    url = new URL(trimmed);
  } catch {
    return fail("malformed");
  }
  if (url.username !== "" || url.password !== "" || url.port !== "") return fail("malformed");
  const raw = [url.hostname.toLowerCase(), ...url.pathname.split("/").filter((part) => part !== "")];
  const segments: string[] = [];
  for (const part of raw) {
    const decoded = decodeSegment(part);
    if (decoded === null) return fail("malformed");
    segments.push(decoded);
  }
  const path = segments.join("/").toLowerCase();
  const query = url.searchParams;

  if (path === "open") return routeOf({ kind: "open" });
  if (path === "chat/new") {
    const given = query.get("draft");
    const draft = given === null ? null : cleanDraft(given);
    return routeOf({ kind: "chatNew", draft: draft === null || draft.trim() === "" ? null : draft });
  }
  if (segments.length === 2 && segments[0]!.toLowerCase() === "settings") {
    const section = segments[1]!.toLowerCase();
    return (SETTINGS_SECTIONS as readonly string[]).includes(section)
      ? routeOf({ kind: "settings", section: section as SettingsSection })
      : fail("invalid");
  }
  if (path === "verify" || path === "reset-password") {
    const token = query.get("token") ?? "";
    if (!TOKEN_PATTERN.test(token)) return fail("invalid");
    return routeOf(path === "verify" ? { kind: "verify", token } : { kind: "resetPassword", token });
  }
  if (path === "checkout/return") {
    const order = query.get("order") ?? "";
    return ORDER_PATTERN.test(order) ? routeOf({ kind: "checkoutReturn", order }) : fail("invalid");
  }
  return fail("unknown");
}
