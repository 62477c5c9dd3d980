// Compaction: when a session's model-visible history grows too large, the
// service is asked for a summary, which then replaces the history.

import {
  contextText,
  runContextInputs,
  summaryAcknowledgement,
  summaryHeader,
  summaryRequestText,
  toolList,
} from "./context";
import { ApiError } from "../errors";
import { randomId } from "../ids";
import { engineLimits, trimChatHistory } from "../limits";
import { creditsOf, singleReplyExchange, type StreamFunction } from "./loop";
import type { ModelMessage } from "../messages";
import { saveSession } from "../persistence/saving";
import { stream, type StreamPath } from "../service";
import { updateSession, updateTurn } from "../persistence/sessions";
import { appStore } from "../store";
import { cutUnits } from "../text";
import { showToast } from "../toasts";
import { applyLiveEvent, finishTurn, startTurn } from "./turnRecords";
import { t } from "../../i18n";

export const summaryLimits = {
  /** Serialized characters of the history sent for a summary. */
  chars: engineLimits.maxSerializedChars - 50_000,
  /** Messages of the history sent for a summary. */
  messages: engineLimits.maxMessages - 2,
  /** UTF-8 bytes of a whole request body the native proxy accepts. */
  requestBytes: 3_000_000,
} as const;

const clipLengths = [20_000, 4_000, 1_000] as const;
const clipMark = "\n…[clipped for summary]";

/** UTF-8 bytes of a text whose lone surrogates are escaped already (JSON text). */
export function utf8Length(text: string): number {
  let bytes = text.length;
  for (let index = 0; index < text.length; index += 1) {
    const unit = text.charCodeAt(index);
    if (unit < 0x80) continue;
    if (unit < 0x800) bytes += 1;
    else if (unit >= 0xd800 && unit <= 0xdbff && index + 1 < text.length) {
      // A pair: four bytes for two units.
      bytes += 2;
      index += 1;
    } else bytes += 2;
  }
  return bytes;
}

interface Sized {
  message: ModelMessage;
  chars: number;
  bytes: number;
}

function sized(message: ModelMessage): Sized {
  const text = JSON.stringify(message);
  return { message, chars: text.length, bytes: utf8Length(text) };
}

/**
 * The history shrunk for a summary request: within 1,450,000 serialized
 * characters, 398 messages and `maxBytes` UTF-8 bytes of JSON text where that
 * can be had. Long assistant and tool messages are clipped, then whole turns
 * after the first message are dropped, oldest first; when one turn alone is
 * too large, its oldest assistant messages go with their tool results, so a
 * call never loses its result.
 */
export function shrinkForSummary(history: readonly ModelMessage[], maxBytes: number = summaryLimits.requestBytes): ModelMessage[] {
  let items = history.map(sized);
  // The array's brackets and commas.
  let chars = 2 + Math.max(0, items.length - 1);
  let bytes = chars;
  for (const item of items) {
    chars += item.chars;
    bytes += item.bytes;
  }
  const within = (): boolean => chars <= summaryLimits.chars && bytes <= maxBytes && items.length <= summaryLimits.messages;
  const remove = (start: number, end: number): void => {
    for (const item of items.slice(start, end)) {
      chars -= item.chars + 1;
      bytes -= item.bytes + 1;
    }
    items.splice(start, end - start);
  };

  for (const clip of clipLengths) {
    if (within()) return items.map((item) => item.message);
    items = items.map((item) => {
      const message = item.message;
      if (message.role === "user" || message.content.length <= clip) return item;
      const next = sized({ ...message, content: cutUnits(message.content, clip) + clipMark });
      chars += next.chars - item.chars;
      bytes += next.bytes - item.bytes;
      return next;
    });
  }

  while (!within() && items.length > 2) {
    const user = items.findIndex((item, index) => index >= 2 && item.message.role === "user");
    if (user >= 2) {
      remove(1, user);
      continue;
    }
    // One turn is too large alone: drop its oldest assistant message and that message's tool results.
    const assistant = items.findIndex((item, index) => index >= 1 && item.message.role === "assistant");
    if (assistant < 1) break;
    let end = assistant + 1;
    while (end < items.length && items[end]!.message.role === "tool") end += 1;
    remove(assistant, end);
  }
  return items.map((item) => item.message);
}

function summaryRequest(): ModelMessage {
  return { role: "user", content: summaryRequestText };
}

/** The request body and path of a summary of the run's session. */
function summaryBody(): { path: StreamPath; body: string } {
  const state = appStore.getState();
  const run = state.run!;
  const history = run.session.api;
  if (run.mode === "chat") {
    return { path: "/api/chat", body: JSON.stringify({ messages: [...trimChatHistory(history), summaryRequest()] }) };
  }
  const tools = toolList(run);
  const context = contextText(runContextInputs(run, state));
  // Everything but the history, to leave the history the rest of the proxy's room.
  const rest = utf8Length(JSON.stringify({ messages: [summaryRequest()], tools, context }));
  const messages = [...shrinkForSummary(history, summaryLimits.requestBytes - rest), summaryRequest()];
  return { path: "/api/agent", body: JSON.stringify({ messages, tools, context }) };
}

function setCompacting(compacting: boolean): void {
  const run = appStore.getState().run;
  if (run && run.compacting !== compacting) appStore.setState({ run: { ...run, compacting } });
}

/**
 * Summarises the active run's session and replaces its history by the
 * summary; a failure leaves the history as it was. The compaction turn stays
 * as a divider. `manual` compactions tell the user how it went.
 */
export async function compact(signal: AbortSignal, manual: boolean): Promise<void> {
  const run = appStore.getState().run;
  if (!run || run.session.api.length < 2) return;
  const sessionId = run.sessionId;
  const turnId = startTurn(sessionId, t("turn.compacting"), "compact");
  setCompacting(true);

  const { path, body } = summaryBody();
  const send: StreamFunction = (text, stop) => stream(path, text, stop);
  const reply = await singleReplyExchange(body, signal, send, (event) => {
    if (event.type === "usage") applyLiveEvent(sessionId, turnId, event);
  });
  if (reply.usage) {
    const credits = creditsOf(reply.usage);
    updateTurn(sessionId, turnId, (turn) => ({ ...turn, credits }));
  }

  const text = reply.text;
  if ((reply.outcome === "done" || reply.outcome === "length") && text.trim().length > 0) {
    const now = Date.now();
    updateSession(sessionId, (doc) => ({
      ...doc,
      api: [
        { role: "user", content: summaryHeader + text.trim() },
        { role: "assistant", content: summaryAcknowledgement },
      ],
    }));
    updateTurn(sessionId, turnId, (turn) => ({
      ...turn,
      status: "done",
      endedAt: now,
      prompt: t("turn.compactDivider"),
      blocks: [{ type: "text", id: randomId("x"), text }],
    }));
    if (manual) showToast("success", t("toast.compacted"));
  } else {
    const outcome = reply.outcome === "done" ? "error" : reply.outcome;
    finishTurn(sessionId, turnId, outcome, reply.error ?? new ApiError("generic", 0));
    updateTurn(sessionId, turnId, (turn) => ({ ...turn, prompt: t("toast.compactFailed") }));
    if (manual) showToast("error", t("toast.compactFailed"));
  }
  setCompacting(false);
  await saveSession(sessionId);
}
