import { beforeEach, describe, expect, it, vi } from "vitest";

import { AbortedError, ApiError } from "./errors";
import { FakeHost, settle, type FakeCall } from "./testing/fakeHost";
import { apiCall, stream, type StreamEvent } from "./service";
import { testHost as host } from "./testing/testIpc";

vi.mock("./ipc", () => import("./testing/testIpc"));

beforeEach(() => {
  host.current = new FakeHost();
});

/** Answers `api_stream` with `events` on its channel, then null. */
function streamAnswers(...events: StreamEvent[]): void {
  host.current.on("api_stream", (call) => {
    for (const event of events) call.send("onEvent", event);
    call.reply(null);
  });
}

/** Holds `api_stream` open; the test drives it through the returned call. */
function heldStream(): () => FakeCall {
  let held: FakeCall | undefined;
  host.current.on("api_stream", (call) => {
    held = call;
  });
  return () => {
    if (!held) throw new Error("api_stream was not called");
    return held;
  };
}

async function readAll(pieces: AsyncIterable<string>): Promise<string[]> {
  const got: string[] = [];
  for await (const piece of pieces) got.push(piece);
  return got;
}

describe("apiCall", () => {
  it("sends null for an undefined body and answers the 2xx body", async () => {
    host.current.on("api_call", (call) => call.reply({ status: 200, body: { plans: [] } }));
    await expect(apiCall("GET", "/api/plans")).resolves.toEqual({ plans: [] });
    expect(host.current.calls[0]!.args).toEqual({ method: "GET", path: "/api/plans", body: null });
  });

  it("turns a status outside 200-299 into an ApiError", async () => {
    host.current.on("api_call", (call) => call.reply({ status: 0, body: { error: { code: "timeout" } } }));
    const error = await apiCall("POST", "/api/contact", { a: 1 }).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ApiError);
    expect(error).toMatchObject({ code: "timeout", kind: "timeout", status: 0 });
  });
});

describe("stream", () => {
  it("sends nothing until the caller reads, then one request with a fresh s-id", async () => {
    streamAnswers({ kind: "open", status: 200 }, { kind: "chunk", text: "a" }, { kind: "end", aborted: false });
    const pieces = stream("/api/chat", '{"messages":[]}', new AbortController().signal);
    await settle();
    expect(host.current.calls).toHaveLength(0);
    expect(await readAll(pieces)).toEqual(["a"]);
    const [call] = host.current.callsOf("api_stream");
    expect(call!.args).toMatchObject({ path: "/api/chat", body: '{"messages":[]}', onEvent: { __channel: expect.any(Number) } });
    expect(call!.args["id"]).toMatch(/^s[0-9a-f]{16}$/);
  });

  it('yields the chunks in order and ends after "end"', async () => {
    streamAnswers(
      { kind: "open", status: 200 },
      { kind: "chunk", text: "one " },
      { kind: "mystery" } as unknown as StreamEvent,
      { kind: "chunk", text: "two" },
      { kind: "end", aborted: false },
    );
    expect(await readAll(stream("/api/agent", "{}", new AbortController().signal))).toEqual(["one ", "two"]);
    expect(host.current.callsOf("api_abort")).toHaveLength(0);
  });

  it('ends normally when the command answers without an "end" message', async () => {
    streamAnswers({ kind: "chunk", text: "x" });
    expect(await readAll(stream("/api/chat", "{}", new AbortController().signal))).toEqual(["x"]);
  });

  it.each([
    ["httpError 429", { kind: "httpError", status: 429, body: { error: { code: "rate_limited" } } }, "rate_limited", "rate_limited", 429],
    ["httpError without a body", { kind: "httpError", status: 500, body: null }, "generic", "generic", 500],
    ["netError timeout", { kind: "netError", message: "timeout" }, "timeout", "timeout", 0],
    ["netError offline", { kind: "netError", message: "offline" }, "offline", "offline", 0],
  ] as const)("throws the ApiError of a %s on the first read, before any text", async (_, event, code, kind, status) => {
    streamAnswers(event as StreamEvent, { kind: "chunk", text: "never" });
    const got: string[] = [];
    const error = await (async () => {
      for await (const piece of stream("/api/chat", "{}", new AbortController().signal)) got.push(piece);
    })().catch((e: unknown) => e);
    expect(got).toEqual([]);
    expect(error).toBeInstanceOf(ApiError);
    expect(error).toMatchObject({ code, kind, status });
  });

  it("reports a rejected api_stream as offline", async () => {
    host.current.on("api_stream", (call) => call.fail("invalid args `onEvent` for command `api_stream`: x"));
    const error = await readAll(stream("/api/chat", "{}", new AbortController().signal)).catch((e: unknown) => e);
    expect(error).toMatchObject({ name: "ApiError", code: "offline", status: 0 });
  });

  it("throws AbortedError when the signal stops the reply, with one api_abort for the stream id", async () => {
    const held = heldStream();
    const controller = new AbortController();
    const reading = readAll(stream("/api/chat", "{}", controller.signal)).catch((e: unknown) => e);
    await settle();
    controller.abort();
    await settle();
    const aborts = host.current.callsOf("api_abort");
    expect(aborts).toHaveLength(1);
    expect(aborts[0]!.args).toEqual({ id: held().args["id"] });
    held().send("onEvent", { kind: "end", aborted: true });
    held().reply(null);
    expect(await reading).toBeInstanceOf(AbortedError);
    expect(host.current.callsOf("api_abort")).toHaveLength(1);
  });

  it("throws AbortedError for a netError that follows a stop", async () => {
    const held = heldStream();
    const controller = new AbortController();
    const reading = readAll(stream("/api/chat", "{}", controller.signal)).catch((e: unknown) => e);
    await settle();
    controller.abort();
    held().send("onEvent", { kind: "netError", message: "offline" });
    expect(await reading).toBeInstanceOf(AbortedError);
  });

  it("refuses a signal that is already set without sending the request", async () => {
    const controller = new AbortController();
    controller.abort();
    const error = await readAll(stream("/api/chat", "{}", controller.signal)).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(AbortedError);
    expect((error as Error).message).toBe("aborted");
    expect(host.current.calls).toHaveLength(0);
  });

  /** A held stream whose caller has read its first piece. */
  async function afterFirstPiece() {
    const held = heldStream();
    const controller = new AbortController();
    const pieces = stream("/api/chat", "{}", controller.signal);
    const first = pieces.next();
    await settle();
    held().send("onEvent", { kind: "chunk", text: "a" });
    expect(await first).toEqual({ done: false, value: "a" });
    return { held, controller, pieces };
  }

  it("aborts once when the caller leaves after the first piece", async () => {
    const { held, controller, pieces } = await afterFirstPiece();
    await pieces.return(undefined);
    // A later stop of the run adds nothing: the listener is gone.
    controller.abort();
    await settle();
    expect(host.current.callsOf("api_abort").map((call) => call.args)).toEqual([{ id: held().args["id"] }]);
  });

  it("sends one api_abort when the signal fired and the caller then leaves", async () => {
    const { controller, pieces } = await afterFirstPiece();
    controller.abort();
    await pieces.return(undefined);
    await settle();
    expect(host.current.callsOf("api_abort")).toHaveLength(1);
  });

  it("sends no api_abort when the caller leaves after the sequence ended", async () => {
    streamAnswers({ kind: "chunk", text: "a" }, { kind: "end", aborted: false });
    const pieces = stream("/api/chat", "{}", new AbortController().signal);
    for await (const piece of pieces) expect(piece).toBe("a");
    await pieces.return(undefined);
    await settle();
    expect(host.current.callsOf("api_abort")).toHaveLength(0);
  });
});
