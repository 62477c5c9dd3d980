// Calling native commands and the service through the native proxy.

import { Channel, invoke } from "./ipc";
import { AbortedError, ApiError, errorFromResponse, unwrapResponse, type ApiResponse } from "./errors";
import { randomId } from "./ids";
import type { JsonValue } from "./json";

export { invoke };

/** One message of `api_stream`'s channel. */
export type StreamEvent =
  | { kind: "open"; status: number }
  | { kind: "chunk"; text: string }
  | { kind: "httpError"; status: number; body: JsonValue }
  | { kind: "netError"; message: string }
  | { kind: "end"; aborted: boolean };

export type StreamPath = "/api/chat" | "/api/agent";

/** The service's origin for links while the page knows no server address. */
export const DEFAULT_SERVICE_ORIGIN = "https://api.vexlo.app";

/** An allowed service call through `api_call`: the 2xx body, or a thrown `ApiError`. */
export async function apiCall(method: string, path: string, body?: JsonValue): Promise<JsonValue> {
  const response = await invoke<ApiResponse>("api_call", { method, path, body: body === undefined ? null : body });
  return unwrapResponse(response);
}

function rejectionText(reason: unknown): string {
  if (typeof reason === "string") return reason;
  if (reason instanceof Error) return reason.message;
  try {
    return JSON.stringify(reason) ?? String(reason);
  } catch {
    return String(reason);
  }
}

/**
 * Posts `body` to a streaming path and yields the reply's decoded text pieces.
 * Ends normally when the reply ends; throws `ApiError` for an HTTP or network
 * failure and `AbortedError` when `signal` stopped it. Leaving the loop early
 * aborts the request on the native side.
 */
export async function* stream(path: StreamPath, body: string, signal: AbortSignal): AsyncGenerator<string, void, undefined> {
  // A request started under a signal that is already set could never be aborted:
  // its listener would not fire. Refuse it before anything goes out.
  if (signal.aborted) throw new AbortedError();

  const id = randomId("s");
  const queue: StreamEvent[] = [];
  let finished = false;
  let wake: (() => void) | null = null;
  const notify = (): void => {
    const resume = wake;
    wake = null;
    resume?.();
  };

  let abortSent = false;
  const sendAbort = (): void => {
    if (abortSent) return;
    abortSent = true;
    invoke("api_abort", { id }).catch(() => undefined);
  };
  let listening = true;
  const onAbort = (): void => sendAbort();
  const stopListening = (): void => {
    if (!listening) return;
    listening = false;
    signal.removeEventListener("abort", onAbort);
  };
  signal.addEventListener("abort", onAbort, { once: true });

  const channel = new Channel<StreamEvent>();
  channel.onmessage = (message: StreamEvent): void => {
    queue.push(message);
    notify();
  };
  invoke("api_stream", { id, path, body, onEvent: channel }).then(
    () => {
      finished = true;
      notify();
    },
    (reason: unknown) => {
      queue.push({ kind: "netError", message: rejectionText(reason) });
      finished = true;
      notify();
    },
  );

  // Set once the sequence itself has ended (normally or by throwing); otherwise
  // the caller left the loop early.
  let settled = false;
  try {
    for (;;) {
      const message = queue.shift();
      if (message !== undefined) {
        switch (message.kind) {
          case "chunk":
            if (typeof message.text === "string") yield message.text;
            break;
          case "httpError":
            settled = true;
            stopListening();
            throw errorFromResponse(message.status, message.body);
          case "netError":
            settled = true;
            stopListening();
            if (signal.aborted) throw new AbortedError();
            throw new ApiError(message.message === "timeout" ? "timeout" : "offline", 0);
          case "end":
            settled = true;
            stopListening();
            if (message.aborted) throw new AbortedError();
            return;
          default:
            // "open" and anything unknown carry nothing for the reader.
            break;
        }
        continue;
      }
      if (finished) {
        settled = true;
        stopListening();
        if (signal.aborted) throw new AbortedError();
        return;
      }
      await new Promise<void>((resolve) => {
        wake = resolve;
      });
    }
  } finally {
    if (!settled) {
      stopListening();
      if (!finished) sendAbort();
    }
  }
}
