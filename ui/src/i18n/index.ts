// Text lookup by dotted key in the English or Turkish table, with "{name}"
// placeholders. A key missing in the language's table falls back to English,
// then to the key itself.

import { appStore } from "../engine/store";
import type { Lang } from "../engine/store";
import { en } from "./en";
import { tr } from "./tr";

export type TextTree = { readonly [name: string]: string | TextTree };

export const TEXT_TABLES: { readonly en: TextTree; readonly tr: TextTree } = { en, tr };

function leaf(table: TextTree, key: string): string | undefined {
  let node: string | TextTree | undefined = table;
  for (const segment of key.split(".")) {
    if (typeof node !== "object" || !Object.prototype.hasOwnProperty.call(node, segment)) return undefined;
    node = node[segment];
  }
  return typeof node === "string" ? node : undefined;
}

export type TextValues = Readonly<Record<string, string | number>>;

export function lookupText(lang: Lang, key: string, values?: TextValues): string {
  const text = leaf(TEXT_TABLES[lang] ?? TEXT_TABLES.en, key) ?? leaf(TEXT_TABLES.en, key) ?? key;
  if (!values) return text;
  return text.replace(/\{([A-Za-z0-9_]+)\}/g, (whole, name: string) =>
    Object.prototype.hasOwnProperty.call(values, name) ? String(values[name]) : whole,
  );
}

/** Looks a key up in the language of the settings in force. */
export function t(key: string, values?: TextValues): string {
  return lookupText(appStore.getState().settings.lang, key, values);
}
