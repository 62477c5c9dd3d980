// Text lookup by dotted key in the English or Turkish table, with "{name}"
// placeholders. A key missing in the language's table falls back to English,
// then to the key itself, so a caller can tell a missing text by comparing
// the result with the key.

import { en } from "./en";
import { textLanguage } from "./language";
import { tr } from "./tr";
import type { Lang, TextTree } from "./types";

export type { Lang, TextTree } from "./types";

export const TEXT_TABLES: { readonly en: TextTree; readonly tr: TextTree } = { en, tr };

/** The text at a dotted key, or undefined for a missing key or one that names a group. */
export function lookupText(table: TextTree, key: string): string | undefined {
  let node: string | TextTree | undefined = table;
  for (const segment of key.split(".")) {
    if (typeof node !== "object" || !Object.prototype.hasOwnProperty.call(node, segment)) return undefined;
    node = node[segment];
  }
  return typeof node === "string" ? node : undefined;
}

export type TextValues = Readonly<Record<string, string | number>>;
export type Translate = (key: string, values?: TextValues) => string;

/** Replaces every "{name}" that `values` names; other placeholders stay as written. */
export function fillText(text: string, values?: TextValues): string {
  if (!values) return text;
  let out = text;
  for (const [name, value] of Object.entries(values)) out = out.split(`{${name}}`).join(String(value));
  return out;
}

const translators = new Map<Lang, Translate>();

/** The translate function of a language ("tr", else English). */
export function translator(lang: string): Translate {
  const language: Lang = lang === "tr" ? "tr" : "en";
  let translate = translators.get(language);
  if (!translate) {
    const table = TEXT_TABLES[language];
    translate = (key, values) => fillText(lookupText(table, key) ?? lookupText(TEXT_TABLES.en, key) ?? key, values);
    translators.set(language, translate);
  }
  return translate;
}

/** Looks a key up in the interface language in force at the call. */
export function t(key: string, values?: TextValues): string {
  return translator(textLanguage())(key, values);
}

/** The text at `key`, or `word` itself when the tables have no such text. */
export function textOr(translate: Translate, key: string, word: string): string {
  const text = translate(key);
  return text === key ? word : text;
}
