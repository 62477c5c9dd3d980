// A scripted native host for the engine's unit tests: it receives the real wire
// texts of `Ipc` and answers them as each test's handlers say.

import { Ipc } from "../ipc";

export class FakeCall {
  constructor(
    private readonly ipc: Ipc,
    readonly id: number,
    readonly cmd: string,
    readonly args: Record<string, unknown>,
  ) {}

  /** Sends a message on the channel passed as argument `member`. */
  send(member: string, message: unknown): void {
    const channel = (this.args[member] as { __channel: number }).__channel;
    this.ipc.receive({ kind: "channel", channel, message });
  }

  reply(value: unknown = null): void {
    this.ipc.receive({ kind: "reply", id: this.id, ok: true, value });
  }

  fail(value: unknown): void {
    this.ipc.receive({ kind: "reply", id: this.id, ok: false, value });
  }
}

type Handler = (call: FakeCall) => void;

export class FakeHost {
  readonly ipc: Ipc;
  readonly calls: FakeCall[] = [];
  private readonly handlers = new Map<string, Handler>();

  constructor() {
    this.ipc = new Ipc({ send: (text) => this.receive(text) });
  }

  /** How the host answers `cmd`; a command without a handler answers null. */
  on(cmd: string, handler: Handler): this {
    this.handlers.set(cmd, handler);
    return this;
  }

  /** The calls of one command, in order. */
  callsOf(cmd: string): FakeCall[] {
    return this.calls.filter((call) => call.cmd === cmd);
  }

  private receive(text: string): void {
    const message = JSON.parse(text) as { id: number; cmd: string; args: Record<string, unknown> };
    const call = new FakeCall(this.ipc, message.id, message.cmd, message.args);
    this.calls.push(call);
    // Answer later, as a real host does: the call's promise exists by then.
    queueMicrotask(() => {
      const handler = this.handlers.get(call.cmd);
      if (handler) handler(call);
      else call.reply(null);
    });
  }
}

/** Lets every queued microtask and timer callback run. */
export function settle(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0));
}
