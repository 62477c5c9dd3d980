// The unit tests' stand-in for the engine's "ipc" module, set up in a test file
// beside the engine's sources with
//   vi.mock("./ipc", () => import("./testing/testIpc"));
// It is the real module, except that commands and events go to the fake host
// in `testHost.current` (each test puts a new one there, or `engineTestBed`
// does) and `hasHost` answers true once a test sets `testHost.present`.

import { vi } from "vitest";

import type { FakeHost } from "./fakeHost";
import type { EventHandler, UnlistenFn } from "../ipc";

const actual = await vi.importActual<typeof import("../ipc")>("../ipc");

export const testHost: { current: FakeHost; present: boolean } = { current: null as unknown as FakeHost, present: false };

export const { Channel, Ipc, NoHostError, bridgeToken, currentWindow, setWebviewBackgroundColor } = actual;

export function hasHost(): boolean {
  return testHost.present || actual.hasHost();
}

export function invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  return testHost.current.ipc.invoke<T>(cmd, args);
}

export function listen<T = unknown>(event: string, handler: EventHandler<T>): Promise<UnlistenFn> {
  return testHost.current.ipc.listen<T>(event, handler);
}
