// Small input checks that several screens share.

export const EMAIL_PATTERN = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

const maxEmailLength = 254;
const minPasswordLength = 10;
const maxPasswordLength = 200;
const tokenPattern = /^[A-Za-z0-9_-]{16,200}$/;

export function isValidEmail(text: string): boolean {
  const email = text.trim();
  return email.length <= maxEmailLength && EMAIL_PATTERN.test(email);
}

/** 10 to 200 characters as typed (not trimmed). */
export function isValidPassword(text: string): boolean {
  return text.length >= minPasswordLength && text.length <= maxPasswordLength;
}

export type LinkKind = "reset" | "verify" | "change";

const linkPaths: Record<LinkKind, string> = {
  reset: "/reset-password",
  verify: "/verify-email",
  change: "/confirm-email",
};

/** The token of a pasted e-mail link (or a bare token), or null. */
export function tokenFromLink(text: string, kind: LinkKind | string): string | null {
  const pasted = text.trim();
  if (pasted === "") return null;
  if (tokenPattern.test(pasted)) return pasted;
  let url: URL;
  try {
    url = new URL(pasted);
  } catch {
    return null;
  }
  if (url.protocol !== "https:" && url.protocol !== "http:") return null;
  const path = linkPaths[kind as LinkKind] ?? linkPaths.change;
  if (url.pathname.replace(/\/+$/, "") !== path) return null;
  const token = url.searchParams.get("token") ?? "";
  return tokenPattern.test(token) ? token : null;
}

export function digitsOnly(text: string): string {
  return text.replace(/[^0-9]/g, "");
}

/** Exactly ten digits (a Turkish tax number's format). */
export function isVknFormat(text: string): boolean {
  return /^[0-9]{10}$/.test(text);
}

/** The absolute http(s) address of a link resolved against `base`, or null. */
export function toHttpUrl(link: string, base: string): string | null {
  try {
    const url = new URL(link, base);
    return url.protocol === "http:" || url.protocol === "https:" ? url.href : null;
  } catch {
    return null;
  }
}
