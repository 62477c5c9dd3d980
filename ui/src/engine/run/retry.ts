// Retry, regenerate and edit: the last turn sent again as a new run, the new
// turn taking the old one's place once it starts.

import { initPrompt } from "./context";
import { send } from "./runControl";
import { replaceNextTurn } from "./turnRecords";
import type { SessionDocument } from "../persistence/sessionDocument";
import { appStore } from "../store";
import type { Turn } from "../turn";

function lastTurn(): { doc: SessionDocument; turn: Turn } | null {
  const state = appStore.getState();
  const turn = state.session.turns[state.session.turns.length - 1];
  if (state.run !== null || !turn || turn.kind === "compact") return null;
  return { doc: state.session, turn };
}

async function replaceLastTurn(sessionId: string, turnId: string, prompt: string, displayed: string): Promise<void> {
  const replaced = replaceNextTurn(sessionId, turnId);
  try {
    await send(prompt, displayed);
  } finally {
    replaced();
  }
}

/** Sends the last turn's prompt again in its place. */
export function retryTurn(): Promise<void> {
  const last = lastTurn();
  if (!last) return Promise.resolve();
  const { doc, turn } = last;
  // A turn of the "/init" command shows "/init"; the model gets the full prompt again.
  const prompt = turn.prompt === "/init" && doc.mode === "code" ? initPrompt(appStore.getState().settings.lang) : turn.prompt;
  return replaceLastTurn(doc.id, turn.id, prompt, turn.prompt);
}

/** A new answer to the last prompt of a chat. */
export function regenerateTurn(): Promise<void> {
  const last = lastTurn();
  if (!last || last.doc.mode !== "chat") return Promise.resolve();
  return retryTurn();
}

/** Replaces the last prompt of a chat by the text and sends it. */
export function editAndResend(text: string): Promise<void> {
  const last = lastTurn();
  if (!last || last.doc.mode !== "chat" || text.trim().length === 0) return Promise.resolve();
  return replaceLastTurn(last.doc.id, last.turn.id, text, text);
}
