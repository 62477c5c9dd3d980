// The user's local document in the store, and the actions of the characters
// and personalization screens on it.

import { localDocumentKey } from "./persistence/buckets";
import type { JsonValue } from "./json";
import {
  keptCustomInstructions,
  putPersona,
  PersonaLimitError,
  readLocalDocument,
  type LocalDocument,
  type PersonaForm,
  type PersonaRef,
} from "./persistence/localDocument";
import { storedDocuments } from "./persistence/readGuard";
import { displaySession, switchMode } from "./persistence/sessions";
import { newSessionDocument } from "./persistence/sessionDocument";
import { randomId } from "./ids";
import { appStore } from "./store";
import { openDialog, showToast } from "./toasts";
import { StoreApi } from "./wrappers";
import { t } from "../i18n";

/** Reads the user's local document into the state; a failed read gives the empty document. */
export async function loadLocalDocument(): Promise<void> {
  const key = localDocumentKey(appStore.getState());
  if (key === null) return;
  let value: JsonValue = null;
  try {
    value = await storedDocuments.read(`local:${key}`, () => StoreApi.localRead(key));
  } catch {
    value = null;
  }
  if (localDocumentKey(appStore.getState()) === key) appStore.setState({ local: readLocalDocument(value) });
}

/** Stores the whole document and puts it into the state; a refusal (too large, disk) reaches the caller. */
export async function writeLocalDocument(doc: LocalDocument): Promise<void> {
  const key = localDocumentKey(appStore.getState());
  if (key === null) throw new Error("no account");
  await storedDocuments.write(
    `local:${key}`,
    () => StoreApi.localRead(key),
    (stored) => {
      if (localDocumentKey(appStore.getState()) === key) appStore.setState({ local: readLocalDocument(stored) });
    },
    () => StoreApi.localWrite(key, doc as unknown as JsonValue),
  );
  appStore.setState({ local: doc });
}

function diskError(): void {
  showToast("error", t("apiErrors.generic", { code: "disk" }));
}

export type SavePersonaAnswer = "ok" | "limit" | "error";

/** Creates or edits a character. */
export async function savePersona(form: PersonaForm): Promise<SavePersonaAnswer> {
  const local = appStore.getState().local;
  const editing = form.id !== undefined && local.personas.some((persona) => persona.id === form.id);
  try {
    const { list } = putPersona(local.personas, form, new Date());
    await writeLocalDocument({ ...local, personas: list });
  } catch (error) {
    return error instanceof PersonaLimitError ? "limit" : "error";
  }
  showToast("success", t(editing ? "characters.saved" : "characters.created"));
  return "ok";
}

/** Deletes a character; false (after the error toast) when the document could not be written. */
export async function deletePersona(id: string): Promise<boolean> {
  const local = appStore.getState().local;
  try {
    await writeLocalDocument({ ...local, personas: local.personas.filter((persona) => persona.id !== id) });
  } catch {
    diskError();
    return false;
  }
  showToast("success", t("characters.deleted"));
  return true;
}

/** Keeps the first 1,500 characters of a text that is not blank; a blank one or null clears them. */
export async function saveCustomInstructions(text: string | null): Promise<void> {
  const customInstructions = keptCustomInstructions(text);
  try {
    await writeLocalDocument({ ...appStore.getState().local, customInstructions });
  } catch {
    diskError();
    return;
  }
  showToast("success", t(customInstructions === null ? "personal.cleared" : "personal.saved"));
}

/** Starts a chat with the character (null for none): the displayed empty chat takes it, else a new chat does. */
export function startChatWithCharacter(persona: PersonaRef | null): void {
  switchMode("chat");
  const { session } = appStore.getState();
  if (session.mode === "chat" && session.turns.length === 0) {
    appStore.setState({ session: { ...session, persona } });
  } else {
    displaySession({ ...newSessionDocument("chat", randomId()), persona });
  }
  appStore.setState({ screen: "conversation" });
  openDialog(null);
  globalThis.dispatchEvent?.(new Event("vexlo:focus-composer"));
}
