// The interface language that texts looked up without one are written in.
// The engine's store sets it whenever its settings change; the text tables
// know nothing of the store.

import type { Lang } from "./types";

let current: Lang = "en";

export function textLanguage(): Lang {
  return current;
}

export function setTextLanguage(lang: string): void {
  current = lang === "tr" ? "tr" : "en";
}
