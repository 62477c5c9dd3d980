// The load of one chunk of the page (a dynamic `import()`), as a small store
// that screens read: idle until first asked for, then loading, then in or
// failed. A failed import is tried again after a short pause, a few times,
// before the load counts as failed; asking again after that starts a new
// round of tries. The page never waits on a load: a failed one leaves its
// place to an error that can ask again.

/** The pauses before the second, third and fourth try of a round. */
export const RETRY_DELAYS_MS: readonly number[] = [500, 1_000, 2_000];

export type ChunkState<T> =
  | { readonly status: "idle" }
  | { readonly status: "loading" }
  | { readonly status: "ready"; readonly value: T }
  | { readonly status: "failed"; readonly error: unknown };

export interface ChunkLoad<T> {
  /** The state now; the same object until it changes. */
  state(): ChunkState<T>;
  /** Calls `listener` after each change; returns what stops it. */
  subscribe(listener: () => void): () => void;
  /**
   * Starts a round of tries unless one is under way or the chunk is in.
   * Resolves with the chunk once it is in; rejects when the round's last try failed.
   */
  start(): Promise<T>;
}

const IDLE = { status: "idle" } as const;
const LOADING = { status: "loading" } as const;

export function chunkLoad<T>(load: () => Promise<T>): ChunkLoad<T> {
  let current: ChunkState<T> = IDLE;
  let round: Promise<T> | null = null;
  const listeners = new Set<() => void>();

  const set = (next: ChunkState<T>) => {
    current = next;
    for (const listener of [...listeners]) listener();
  };

  const attempt = (tried: number): Promise<T> =>
    load().catch((error: unknown) => {
      const pause = RETRY_DELAYS_MS[tried];
      if (pause === undefined) throw error;
      return new Promise<T>((resolve) => setTimeout(() => resolve(attempt(tried + 1)), pause));
    });

  return {
    state: () => current,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    start() {
      if (current.status === "ready") return Promise.resolve(current.value);
      if (round) return round;
      set(LOADING);
      const started = attempt(0).then(
        (value) => {
          round = null;
          set({ status: "ready", value });
          return value;
        },
        (error: unknown) => {
          round = null;
          set({ status: "failed", error });
          throw error;
        },
      );
      round = started;
      return started;
    },
  };
}
