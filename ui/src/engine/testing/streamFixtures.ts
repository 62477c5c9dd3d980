// Scripted replies of `api_stream` for the engine's tests: each call takes
// the next reply of the script, which may hold the stream open until the test
// lets it go on.

import type { FakeCall, FakeHost } from "./fakeHost";
import type { StreamEvent } from "../service";

export const sse = (event: string, data: object): StreamEvent => ({
  kind: "chunk",
  text: `event: ${event}\ndata: ${JSON.stringify(data)}\n\n`,
});

/** A reply with only text, ended by `done`. */
export const textReply = (text: string, credits = 0): StreamEvent[] => [
  sse("delta", { text }),
  sse("usage", { credits }),
  sse("done", { finishReason: "stop" }),
];

/** A reply asking for tool calls. */
export const toolReply = (...calls: { id: string; name: string; arguments: object }[]): StreamEvent[] => [
  ...calls.map((call) => sse("tool_call", call)),
  sse("done", { finishReason: "tool_calls" }),
];

export interface HeldStream {
  call: FakeCall;
  /** Sends more events. */
  send(...events: StreamEvent[]): void;
  /** Sends the events and ends the stream. */
  finish(...events: StreamEvent[]): void;
}

type Step = StreamEvent[] | "hold";

/**
 * Answers `api_stream` calls in order: a list of events is sent and the
 * stream ended; "hold" keeps the stream open and hands it to `held`.
 * Calls past the script end at once without events. An `api_abort` ends its
 * held stream as aborted, as the native proxy does.
 */
export function scriptStreams(host: FakeHost, ...steps: Step[]): { held: HeldStream[] } {
  const held: HeldStream[] = [];
  let next = 0;
  host.on("api_stream", (call) => {
    const step = steps[next++] ?? [];
    let ended = false;
    const send = (...events: StreamEvent[]): void => {
      for (const event of events) if (!ended) call.send("onEvent", event);
    };
    const end = (aborted: boolean, events: StreamEvent[]): void => {
      send(...events, { kind: "end", aborted });
      ended = true;
      call.reply(null);
    };
    const stream: HeldStream & { abort(): void } = {
      call,
      send,
      finish: (...events) => end(false, events),
      abort: () => end(true, []),
    };
    if (step === "hold") held.push(stream);
    else stream.finish(...step);
  });
  host.on("api_abort", (abort) => {
    (held.find((stream) => stream.call.args["id"] === abort.args["id"]) as { abort(): void } | undefined)?.abort();
    abort.reply(null);
  });
  return { held };
}
