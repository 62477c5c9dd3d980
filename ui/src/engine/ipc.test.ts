import { describe, expect, it } from "vitest";

import { bridgeToken, Channel, Ipc, NoHostError } from "./ipc";

/** A transport that records what the page sends. */
function recording() {
  const sent: { id: number; cmd: string; args: Record<string, unknown> }[] = [];
  const ipc = new Ipc({ send: (text) => sent.push(JSON.parse(text)) });
  return { ipc, sent };
}

describe("Ipc", () => {
  it("sends the wire format and settles calls by id, in any order", async () => {
    const { ipc, sent } = recording();
    const a = ipc.invoke("settings_read");
    const b = ipc.invoke("tool_read_file", { project: "p1", path: "a.txt" });
    expect(sent).toEqual([
      { id: 1, cmd: "settings_read", args: {} },
      { id: 2, cmd: "tool_read_file", args: { project: "p1", path: "a.txt" } },
    ]);
    ipc.receive(JSON.stringify({ kind: "reply", id: 2, ok: false, value: "Dosya bulunamadı: a.txt" }));
    ipc.receive({ kind: "reply", id: 1, ok: true, value: { theme: "dark" } });
    await expect(a).resolves.toEqual({ theme: "dark" });
    await expect(b).rejects.toBe("Dosya bulunamadı: a.txt");
  });

  it("ignores replies to unknown calls, a second reply, and malformed messages", async () => {
    const { ipc } = recording();
    const a = ipc.invoke("x");
    for (const bad of ["not json", "null", "[1]", '{"kind":"reply"}', '{"kind":"reply","id":99,"ok":true}']) {
      ipc.receive(bad);
    }
    ipc.receive({ kind: "reply", id: 1, ok: true, value: 1 });
    ipc.receive({ kind: "reply", id: 1, ok: true, value: 2 });
    await expect(a).resolves.toBe(1);
  });

  it("delivers channel messages in order before the reply and forgets the channel after it", async () => {
    const { ipc, sent } = recording();
    const got: unknown[] = [];
    const channel = new Channel<string>((m) => got.push(m));
    const call = ipc.invoke("tool_run_command", { onOutput: channel, command: "ls" });
    expect(sent[0]?.args.onOutput).toEqual({ __channel: channel.id });
    ipc.receive({ kind: "channel", channel: channel.id, message: "a" });
    ipc.receive({ kind: "channel", channel: channel.id, message: "b" });
    ipc.receive({ kind: "reply", id: 1, ok: true, value: null });
    ipc.receive({ kind: "channel", channel: channel.id, message: "late" });
    await call;
    expect(got).toEqual(["a", "b"]);
  });

  it("listens once per event on the host and unlistens when the last handler goes", async () => {
    const { ipc, sent } = recording();
    const seen: unknown[] = [];
    const first = ipc.listen("deep-link", (p) => seen.push(["1", p]));
    ipc.receive({ kind: "reply", id: 1, ok: true, value: null });
    const un1 = await first;
    const un2 = await ipc.listen("deep-link", (p) => seen.push(["2", p]));
    ipc.receive({ kind: "event", event: "deep-link", payload: "vexlo://x" });
    ipc.receive({ kind: "event", event: "shell-action", payload: "quit" });
    un1();
    un1();
    ipc.receive({ kind: "event", event: "deep-link", payload: "vexlo://y" });
    un2();
    expect(seen).toEqual([
      ["1", "vexlo://x"],
      ["2", "vexlo://x"],
      ["2", "vexlo://y"],
    ]);
    expect(sent.map((m) => [m.cmd, m.args])).toEqual([
      ["host_event_listen", { event: "deep-link" }],
      ["host_event_unlisten", { event: "deep-link" }],
    ]);
  });

  it("fails calls without a host and when the connection ends", async () => {
    await expect(new Ipc(null).invoke("settings_read")).rejects.toBeInstanceOf(NoHostError);
    const { ipc } = recording();
    const call = ipc.invoke("settings_read");
    ipc.failAll(new NoHostError("closed"));
    await expect(call).rejects.toThrow("closed");
    const throwing = new Ipc({
      send: () => {
        throw new Error("gone");
      },
    });
    await expect(throwing.invoke("x")).rejects.toThrow("gone");
  });
});

describe("bridgeToken", () => {
  it.each([
    ["?token=abcdefghijklmnop1234", "abcdefghijklmnop1234"],
    ["?a=1&token=AAAAAAAAAAAAAAAA_-", "AAAAAAAAAAAAAAAA_-"],
    ["", null],
    ["?token=short", null],
    ["?token=%3Cscript%3Eabcdefghijkl", null],
  ])("%s", (search, expected) => {
    expect(bridgeToken(search)).toBe(expected);
  });
});
