// Loaded into the real page by the stream end-to-end test: drives the engine's
// stream wrapper and reply collector over the page's own command bridge.

import { AbortedError, ApiError } from "../../src/engine/errors";
import { collectReply, newReply, type Reply, type ReplyEvent } from "../../src/engine/run/reply";
import { stream } from "../../src/engine/service";
import { ServiceApi } from "../../src/engine/wrappers";

export interface ProbeError {
  name: string;
  message: string;
  code?: string;
  kind?: string;
}

export interface ProbeResult {
  reply: Reply;
  events: ReplyEvent[];
  pieces: string[];
  error: ProbeError | null;
}

function describeError(error: unknown): ProbeError {
  if (error instanceof ApiError) return { name: error.name, message: error.message, code: error.code, kind: error.kind };
  if (error instanceof AbortedError) return { name: error.name, message: error.message };
  return { name: "other", message: typeof error === "string" ? error : String(error) };
}

/** Counts the pieces on their way to the collector, and may stop the run after `stopAfter` of them. */
async function* counted(pieces: AsyncIterable<string>, seen: string[], onPiece: () => void): AsyncGenerator<string, void, undefined> {
  for await (const piece of pieces) {
    seen.push(piece);
    onPiece();
    yield piece;
  }
}

const probe = {
  login: (email: string, password: string) => ServiceApi.login(email, password),

  /** Streams one reply; `stopAfter` pieces into it, the run's signal is set. */
  async collect(path: "/api/chat" | "/api/agent", body: string, stopAfter?: number): Promise<ProbeResult> {
    const controller = new AbortController();
    const events: ReplyEvent[] = [];
    const pieces: string[] = [];
    const reply = newReply();
    let error: ProbeError | null = null;
    try {
      const source = counted(stream(path, body, controller.signal), pieces, () => {
        if (stopAfter !== undefined && pieces.length >= stopAfter) controller.abort();
      });
      await collectReply(source, (event) => events.push(event), reply);
    } catch (caught) {
      error = describeError(caught);
    }
    return { reply, events, pieces, error };
  },
};

declare global {
  interface Window {
    vexloStreamProbe?: typeof probe;
  }
}

window.vexloStreamProbe = probe;
