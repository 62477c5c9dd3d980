// The stores' refusals in the user's words. A native store answers a failed
// file step with a Turkish word, the path and the system's error
// ("Okunamadı: <path>: Permission denied (os error 13)"); the page says what
// failed, the whole path, and the cause: in the user's language where the
// system's error has words of its own, else the system's text. The native
// words are listed in nativeAnswers.json, which the native tests read too.

import nativeAnswers from "../nativeAnswers.json";
import { t } from "../../i18n";

export type StoreStep = "read" | "write" | "folder" | "remove";

export interface StoreFailure {
  step: StoreStep;
  /** The path the step failed on; null when the answer names none. */
  path: string | null;
  /** The system's text of the error, without its number. */
  system: string;
  errno: number;
}

const stepWords: readonly (readonly [string, StoreStep])[] = [
  [nativeAnswers.stepWords.read, "read"],
  [nativeAnswers.stepWords.write, "write"],
  [nativeAnswers.stepWords.folder, "folder"],
  [nativeAnswers.stepWords.remove, "remove"],
];

/** System error numbers with words of their own, by the kind of step. */
const writeCauses: Readonly<Record<number, string>> = {
  1: "toast.saveCauses.denied",
  13: "toast.saveCauses.denied",
  // Another program holds the data folder.
  16: "toast.saveCauses.inUse",
  27: "toast.saveCauses.fileSizeLimit",
  28: "toast.saveCauses.full",
  30: "toast.saveCauses.readOnly",
  // A chat folder's name led elsewhere than to the folder a change was made in.
  18: "toast.saveCauses.movedDuring",
  // The data folder's name leads elsewhere than to the folder this program holds.
  116: "toast.saveCauses.moved",
  122: "toast.saveCauses.full",
};
const readCauses: Readonly<Record<number, string>> = {
  1: "toast.readCauses.denied",
  13: "toast.readCauses.denied",
  21: "toast.readCauses.folder",
};

export function errorMessage(error: unknown): string {
  return error instanceof Error ? error.message : typeof error === "string" ? error : String(error);
}

/** The store's refusal read as step, path and error; null for any other failure. */
export function readStoreFailure(error: unknown): StoreFailure | null {
  const text = errorMessage(error);
  const found = stepWords.find(([word]) => text.startsWith(word));
  if (!found) return null;
  // The path is all before the last ": "; the system's texts hold no colon.
  const parts = /^(?:([\s\S]*): )?([^:]*) \(os error (\d+)\)$/.exec(text.slice(found[0].length));
  if (!parts) return null;
  return { step: found[1], path: parts[1] ?? null, system: parts[2]!, errno: Number(parts[3]) };
}

/** The cause of a refusal in the user's words; null when the system's error has none. */
export function causeWords(failure: StoreFailure): string | null {
  const key = (failure.step === "read" ? readCauses : writeCauses)[failure.errno];
  return key ? t(key) : null;
}

/** The cause of a refusal in the user's words where it has some, else the system's text with its number. */
function storeCause(failure: StoreFailure): string {
  return causeWords(failure) ?? `${failure.system} (os error ${failure.errno})`;
}

/** The store's answer without the word that names its failed step. */
export function withoutStepWord(text: string): string {
  const found = stepWords.find(([word]) => text.startsWith(word));
  return found ? text.slice(found[0].length) : text;
}

/** "Couldn't read <path>: <cause>." for a store's refusal that names its path; null for any other failure. */
export function storeFailureText(error: unknown): string | null {
  const failure = readStoreFailure(error);
  if (failure === null || failure.path === null) return null;
  return t(`toast.storeFailed.${failure.step}`, { path: failure.path, cause: storeCause(failure) });
}
