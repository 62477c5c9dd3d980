// Dates, times, numbers and relative times in the interface language, and
// the choice of that language from the web view's preferred languages.

import type { Translate } from ".";
import type { Lang } from "./types";

function locale(lang: string): string {
  return lang === "tr" ? "tr-TR" : "en-US";
}

/** "tr" when the first preferred language is Turkish, else "en". */
export function pickLanguage(languages: readonly string[]): Lang {
  const first = (languages[0] ?? "").toLowerCase();
  return first === "tr" || first.startsWith("tr-") ? "tr" : "en";
}

function formatTime(lang: string, time: number | string, options: Intl.DateTimeFormatOptions): string {
  try {
    const date = new Date(time);
    if (Number.isNaN(date.getTime())) return String(time);
    return new Intl.DateTimeFormat(locale(lang), options).format(date);
  } catch {
    return String(time);
  }
}

/** Short date and time: "Dec 12, 02:05 PM" / "12 Ara 14:05". */
export function formatDateTime(lang: string, time: number | string): string {
  return formatTime(lang, time, { day: "numeric", month: "short", hour: "2-digit", minute: "2-digit" });
}

/** Long date: "December 12, 2026" / "12 Aralık 2026". */
export function formatDate(lang: string, time: number | string): string {
  return formatTime(lang, time, { day: "numeric", month: "long", year: "numeric" });
}

const calendarDay = /^\d{4}-\d{2}-\d{2}$/;

/**
 * A date given as a plain calendar day ("2026-12-12") as a long date of that
 * very day, the same in every time zone; any other text as it is, and "—"
 * for none.
 */
export function formatDay(lang: string, day: string | null | undefined): string {
  if (day === null || day === undefined || day === "") return "—";
  if (!calendarDay.test(day)) return day;
  return formatTime(lang, `${day}T00:00:00Z`, { day: "numeric", month: "long", year: "numeric", timeZone: "UTC" });
}

// A number format is costly to make (every drawn turn shows one number), so
// one is made per language and kept.
const numberFormats = new Map<string, Intl.NumberFormat>();

function numberFormat(lang: string): Intl.NumberFormat {
  const tag = locale(lang);
  let format = numberFormats.get(tag);
  if (format === undefined) {
    format = new Intl.NumberFormat(tag, { maximumFractionDigits: 3 });
    numberFormats.set(tag, format);
  }
  return format;
}

/** A number with the locale's grouping and at most three fraction digits. */
export function formatNumber(lang: string, value: number): string {
  return numberFormat(lang).format(value);
}

/** A percentage in the language's order: "13%" in English, "%13" in Turkish. */
export function formatPercent(lang: string, value: number): string {
  const number = formatNumber(lang, value);
  return lang === "tr" ? `%${number}` : `${number}%`;
}

/**
 * Makes the language's number format ahead of its first use: the first one
 * a page makes loads the locale's data, which would otherwise hold up the
 * first drawing that shows a number (the first turn of a session opened).
 */
export function prepareNumberFormat(lang: string): void {
  numberFormat(lang);
}

/** "now", minutes, hours or days ago; a time in the future is "now". */
export function relativeTime(t: Translate, time: number, now = Date.now()): string {
  const minutes = Math.floor((now - time) / 60_000);
  if (minutes < 1) return t("time.now");
  if (minutes < 60) return t("time.minutes", { n: minutes });
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return t("time.hours", { n: hours });
  return t("time.days", { n: Math.floor(hours / 24) });
}
