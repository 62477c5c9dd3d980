// The permission mode of the displayed session and of the run, and the
// projects' allow rules as the page keeps them: in the store's `allowlists`,
// written whole with `allowlist_write` after every change. A refused write
// leaves the rules in force for the running page and says why; the next
// write that works stores them all. Every rule added or set passes here, the
// one place that cleans it, refuses one that could let any command run,
// stores it and tells the user.

import { t } from "../i18n";
import type { JsonObject, JsonValue } from "./json";
import {
  cleanAllowRules,
  cleanPrefix,
  isRefusedPrefix,
  nextMode,
  projectRules,
  readAllowDocument,
  type AllowDocument,
  type AllowEntry,
} from "./policy";
import { storedDocuments } from "./persistence/readGuard";
import { toldRefusals } from "./persistence/saving";
import { runIsDisplayed } from "./persistence/sessions";
import type { PermMode } from "./persistence/settingsDocument";
import { appStore, type ToastLevel } from "./store";
import { showToast } from "./toasts";
import { StoreApi } from "./wrappers";

/** Stores the new document in the page's state and writes it whole (`allowlist_write`). */
export type AllowWriter = (document: AllowDocument) => unknown;
export type ToastFunction = (level: ToastLevel, text: string) => void;

/**
 * Sets a project's rules to the cleaned `rules` (the project's member goes
 * when none are left) and hands the whole document to `write`; a failed
 * write is ignored. Answers the new document.
 */
export async function setProjectRules(
  document: AllowDocument,
  project: string,
  rules: unknown,
  write: AllowWriter,
): Promise<AllowDocument> {
  const cleaned = cleanAllowRules(rules);
  const entries = Object.entries(document).filter(([key]) => key !== project);
  if (cleaned.length > 0) entries.push([project, cleaned]);
  const next: AllowDocument = Object.fromEntries(entries);
  try {
    await write(next);
  } catch {
    // The rules stay in the page's state for this run of the program.
  }
  return next;
}

/**
 * Adds a rule after the project's current ones and shows the success toast.
 * A command rule that could let any command run, or whose prefix fails
 * cleaning, adds nothing and shows nothing.
 */
export async function addAllowRule(
  document: AllowDocument,
  project: string,
  rule: AllowEntry,
  write: AllowWriter,
  toast: ToastFunction,
): Promise<AllowDocument> {
  let named: string;
  if (rule.kind === "command") {
    const prefix = cleanPrefix(rule.prefix);
    if (prefix === null || isRefusedPrefix(prefix)) return document;
    named = prefix;
  } else {
    named = t("settings.allowEdits");
  }
  const next = await setProjectRules(document, project, [...projectRules(document, project), rule], write);
  toast("success", t("toast.allowAdded", { rule: named }));
  return next;
}

/** The document in the store; what `readAllowDocument` kept at start. */
function allowDocument(): AllowDocument {
  return appStore.getState().allowlists as unknown as AllowDocument;
}

const allowlistRefusals = toldRefusals("toast.allowlistSaveFailed");

/** Stores the document in the page's state and writes it whole; a refusal shows its cause and the data folder. */
function storeAndWrite(document: AllowDocument): Promise<unknown> {
  appStore.setState({ allowlists: document as unknown as JsonObject });
  return allowlistRefusals(
    storedDocuments.write(
      "allowlist",
      StoreApi.allowlistRead,
      (stored) => appStore.setState({ allowlists: allowlistsOf(stored) }),
      () => StoreApi.allowlistWrite(document as unknown as JsonValue),
    ),
  );
}

/** The stored allow-list document as the store keeps it, every project's rules cleaned. */
export function allowlistsOf(stored: unknown): JsonObject {
  return readAllowDocument(stored) as unknown as JsonObject;
}

/** The current rules of a project. */
export function rulesOf(project: string): AllowEntry[] {
  return projectRules(allowDocument(), project);
}

/** Sets a project's rules (cleaned; none removes the project) and writes the document; the rules stay in force when the write is refused, which is told. */
export async function setRules(project: string, rules: unknown): Promise<void> {
  await setProjectRules(allowDocument(), project, rules, storeAndWrite);
}

/** Adds a rule after the project's current ones and tells the user. */
export async function addRule(project: string, rule: AllowEntry): Promise<void> {
  await addAllowRule(allowDocument(), project, rule, storeAndWrite, (level, text) => showToast(level, text));
}

/** Sets the displayed session's mode, and the run's when the run works in the displayed session. */
export function setPermMode(mode: PermMode): void {
  const state = appStore.getState();
  if (runIsDisplayed(state)) appStore.setState({ permMode: mode, run: { ...state.run!, permMode: mode } });
  else appStore.setState({ permMode: mode });
}

/** The next mode in the cycle ask, acceptEdits, plan. */
export function cycleMode(): void {
  setPermMode(nextMode(appStore.getState().permMode));
}
