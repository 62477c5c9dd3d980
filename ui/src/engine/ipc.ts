// The page's one way to the native side: named commands with JSON arguments,
// per-call channels and named events, over one wire format.
//
//   page -> native  {"id":N,"cmd":"name","args":{...}}
//   native -> page  {"kind":"reply","id":N,"ok":true|false,"value":...}
//                   {"kind":"channel","channel":N,"message":...}
//                   {"kind":"event","event":"name","payload":...}
//
// In the app the web view offers a script message handler ("vexlo") and the
// native side hands messages back through the global receiver below. In
// browser tests the page is served by the test bridge and talks over its
// WebSocket (the address carries the bridge's per-run token). Without either
// there is no host: commands fail and window and event calls are skipped.

export type WireReply = { kind: "reply"; id: number | null; ok: boolean; value: unknown };
export type WireChannelMessage = { kind: "channel"; channel: number; message: unknown };
export type WireEvent = { kind: "event"; event: string; payload: unknown };
export type WireMessage = WireReply | WireChannelMessage | WireEvent;

/** Carries wire texts to the native side; `receive` is called with each answer. */
export interface Transport {
  send(text: string): void;
}

/** The error of a call that never reached a host. */
export class NoHostError extends Error {
  constructor(message = "no native host") {
    super(message);
    this.name = "NoHostError";
  }
}

type Pending = {
  resolve: (value: unknown) => void;
  reject: (error: unknown) => void;
  channels: number[];
};

export type EventHandler<T = unknown> = (payload: T) => void;
export type UnlistenFn = () => void;

const channelTag = "__channel";

/** A per-call channel: messages arrive in order, before the call's reply. */
export class Channel<T = unknown> {
  readonly id: number;
  onmessage: (message: T) => void;

  constructor(onmessage?: (message: T) => void, id: number = Channel.nextId++) {
    this.id = id;
    this.onmessage = onmessage ?? (() => {});
  }

  toJSON(): { [channelTag]: number } {
    return { [channelTag]: this.id };
  }

  private static nextId = 1;
}

/** One connection to a host: calls, channels and event listeners. */
export class Ipc {
  private transport: Transport | null;
  private nextId = 1;
  private readonly pending = new Map<number, Pending>();
  private readonly channels = new Map<number, Channel<unknown>>();
  private readonly listeners = new Map<string, Set<EventHandler<unknown>>>();

  constructor(transport: Transport | null) {
    this.transport = transport;
  }

  get hasHost(): boolean {
    return this.transport !== null;
  }

  invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
    const transport = this.transport;
    if (!transport) return Promise.reject(new NoHostError());
    const id = this.nextId++;
    // Channels are arguments of their own (`{"__channel": N}` on the wire):
    // registered here, so that the text is made without a replacer, which
    // would be called for every value of a large argument.
    const channels: number[] = [];
    for (const value of Object.values(args)) {
      if (value instanceof Channel) {
        this.channels.set(value.id, value as Channel<unknown>);
        channels.push(value.id);
      }
    }
    let text: string;
    try {
      text = JSON.stringify({ id, cmd, args });
    } catch (error) {
      for (const c of channels) this.channels.delete(c);
      return Promise.reject(error);
    }
    return new Promise<T>((resolve, reject) => {
      this.pending.set(id, { resolve: resolve as (v: unknown) => void, reject, channels });
      try {
        transport.send(text);
      } catch (error) {
        this.settle(id, false, error);
      }
    });
  }

  /** Handles one native -> page message (a parsed object or its JSON text). */
  receive(message: WireMessage | string): void {
    let m: unknown = message;
    if (typeof m === "string") {
      try {
        m = JSON.parse(m);
      } catch {
        return;
      }
    }
    if (typeof m !== "object" || m === null) return;
    const w = m as { kind?: unknown; id?: unknown; ok?: unknown; value?: unknown; channel?: unknown; message?: unknown; event?: unknown; payload?: unknown };
    if (w.kind === "reply" && typeof w.id === "number") {
      this.settle(w.id, w.ok === true, w.value);
    } else if (w.kind === "channel" && typeof w.channel === "number") {
      this.channels.get(w.channel)?.onmessage(w.message);
    } else if (w.kind === "event" && typeof w.event === "string") {
      for (const handler of [...(this.listeners.get(w.event) ?? [])]) handler(w.payload);
    }
  }

  /** Fails every call still waiting (the connection to the host is gone). */
  failAll(error: unknown): void {
    for (const id of [...this.pending.keys()]) this.settle(id, false, error);
  }

  async listen<T = unknown>(event: string, handler: EventHandler<T>): Promise<UnlistenFn> {
    let set = this.listeners.get(event);
    const first = !set;
    if (!set) {
      set = new Set();
      this.listeners.set(event, set);
    }
    const h = handler as EventHandler<unknown>;
    set.add(h);
    if (first && this.hasHost) {
      try {
        await this.invoke("host_event_listen", { event });
      } catch (error) {
        set.delete(h);
        if (set.size === 0) this.listeners.delete(event);
        throw error;
      }
    }
    let done = false;
    return () => {
      if (done) return;
      done = true;
      const current = this.listeners.get(event);
      if (!current) return;
      current.delete(h);
      if (current.size === 0) {
        this.listeners.delete(event);
        if (this.hasHost) this.invoke("host_event_unlisten", { event }).catch(() => {});
      }
    };
  }

  private settle(id: number, ok: boolean, value: unknown): void {
    const p = this.pending.get(id);
    if (!p) return;
    this.pending.delete(id);
    for (const c of p.channels) this.channels.delete(c);
    if (ok) p.resolve(value);
    else p.reject(value);
  }
}

// ---------------------------------------------------------------------------
// The page's connection, chosen once from what the environment offers.

type WebKitHandler = { postMessage(text: string): void };
type HostWindow = Window & {
  webkit?: { messageHandlers?: { vexlo?: WebKitHandler } };
  __vexloReceive?: (text: string) => void;
};

/** The token of the test bridge, from the page's own address. */
export function bridgeToken(search: string): string | null {
  const token = new URLSearchParams(search).get("token");
  return token && /^[A-Za-z0-9_-]{16,128}$/.test(token) ? token : null;
}

class SocketTransport implements Transport {
  private socket: WebSocket;
  private queue: string[] = [];
  private open = false;

  constructor(url: string, ipc: () => Ipc) {
    this.socket = new WebSocket(url);
    this.socket.addEventListener("open", () => {
      this.open = true;
      for (const text of this.queue) this.socket.send(text);
      this.queue = [];
    });
    this.socket.addEventListener("message", (e: MessageEvent) => {
      if (typeof e.data === "string") ipc().receive(e.data);
    });
    this.socket.addEventListener("close", () => {
      this.open = false;
      ipc().failAll(new NoHostError("the connection to the native host was closed"));
    });
  }

  send(text: string): void {
    if (this.socket.readyState > WebSocket.OPEN) throw new NoHostError("the connection to the native host was closed");
    if (this.open) this.socket.send(text);
    else this.queue.push(text);
  }
}

function connect(): Ipc {
  if (typeof window === "undefined") return new Ipc(null);
  const w = window as HostWindow;
  const handler = w.webkit?.messageHandlers?.vexlo;
  if (handler) {
    const ipc = new Ipc({ send: (text) => handler.postMessage(text) });
    Object.defineProperty(w, "__vexloReceive", {
      value: (text: string) => ipc.receive(text),
      writable: false,
      configurable: false,
    });
    return ipc;
  }
  const token = bridgeToken(w.location.search);
  if (token && w.location.protocol === "http:") {
    let ipc: Ipc | null = null;
    const url = `ws://${w.location.host}/ws?token=${encodeURIComponent(token)}`;
    ipc = new Ipc(new SocketTransport(url, () => ipc as Ipc));
    return ipc;
  }
  return new Ipc(null);
}

let shared: Ipc | null = null;

function ipc(): Ipc {
  shared ??= connect();
  return shared;
}

/** True when the page runs inside a host that answers commands. */
export function hasHost(): boolean {
  return ipc().hasHost;
}

/** Calls a command; resolves with its value, rejects with its error value. */
export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return ipc().invoke<T>(cmd, args);
}

/** Listens to a named event of the native side. */
export function listen<T = unknown>(event: string, handler: EventHandler<T>): Promise<UnlistenFn> {
  return ipc().listen<T>(event, handler);
}

/** A colour as [red, green, blue, alpha], each 0 to 255. */
export type Rgba = [number, number, number, number];

/** The page's own window ("main"). Skipped without a host. */
export const currentWindow = {
  show: () => windowCall<null>("host_window_show"),
  setFocus: () => windowCall<null>("host_window_set_focus"),
  minimize: () => windowCall<null>("host_window_minimize"),
  toggleMaximize: () => windowCall<null>("host_window_toggle_maximize"),
  isMaximized: () => windowCall<boolean>("host_window_is_maximized", {}, false),
  close: () => windowCall<null>("host_window_close"),
  setBackgroundColor: (color: Rgba) => windowCall<null>("host_window_set_background_color", { color }),
};

/** Sets the web view's own background colour. Skipped without a host. */
export function setWebviewBackgroundColor(color: Rgba): Promise<null> {
  return windowCall<null>("host_webview_set_background_color", { color });
}

function windowCall<T>(cmd: string, args: Record<string, unknown> = {}, fallback: T | null = null): Promise<T> {
  if (!hasHost()) return Promise.resolve(fallback as T);
  return invoke<T>(cmd, args);
}
