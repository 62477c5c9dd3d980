// Screens and heavy modules that load on first use. Each is a chunk of its
// own among the page's files, fetched from the same origin (and under the
// same content policy) as the entry the first time it is drawn, or earlier
// through `preload`. Until it is in, its place shows the fallback; once in,
// it draws at once wherever it is used. A load that failed after its tries
// (see `chunkLoad`) shows an error with a button that tries again, and any
// later mount tries again too; the rest of the page works on meanwhile.
// No Suspense boundary is involved: React holds a revealed boundary back for
// a while (on a timer), which would delay every first opening.
//
// Each use reads the load's state as an external store, so a chunk that
// comes in at any moment, even between a render that drew the fallback and
// that render's effects, is drawn.

import { createElement, useEffect, useSyncExternalStore, type ComponentProps, type ComponentType, type ReactNode } from "react";

import { chunkLoad, type ChunkState } from "./chunkLoad";
import { LoadError } from "./components/LoadError";

// Any component, whatever props it declares.
type AnyComponent = ComponentType<any>;

export type LazyScreen<C extends AnyComponent> = ((props: ComponentProps<C>) => ReactNode) & {
  /** Starts loading the chunk without drawing anything; resolves once it is in, rejects when it failed. */
  preload(): Promise<void>;
  /** Whether the chunk is in, read as React state (a use draws it in the same render). */
  useReady(): boolean;
  /** Whether the chunk is asked for or on its way (neither in nor failed), read as React state. */
  useLoading(): boolean;
};

/** What draws the place of a chunk that failed to load: its props, and what tries again. */
export type LoadFailure<P> = (props: P, retry: () => void) => ReactNode;

const inlineError: LoadFailure<unknown> = (_props, retry) => createElement(LoadError, { onRetry: retry });

/**
 * The component exported as `name` by the module that `load` imports (a
 * dynamic `import()` of one module). `fallback` draws its place meanwhile
 * (nothing by default); `failure` draws it once the load has failed (a
 * plain error with a button that tries again, by default).
 */
export function lazyScreen<M extends Record<K, AnyComponent>, K extends keyof M>(
  load: () => Promise<M>,
  name: K,
  fallback: (props: ComponentProps<M[K]>) => ReactNode = () => null,
  failure: LoadFailure<ComponentProps<M[K]>> = inlineError,
): LazyScreen<M[K]> {
  const chunk = chunkLoad(() => load().then((module) => module[name]));
  const retry = () => void chunk.start().catch(() => undefined);
  const useChunk = (): ChunkState<M[K]> => useSyncExternalStore(chunk.subscribe, chunk.state, chunk.state);

  function Lazy(props: ComponentProps<M[K]>): ReactNode {
    const state = useChunk();
    // A mount asks for the chunk; one that failed before is tried again.
    useEffect(retry, []);
    if (state.status === "ready") return createElement(state.value, props);
    return state.status === "failed" ? failure(props, retry) : fallback(props);
  }
  Lazy.displayName = `Lazy(${String(name)})`;
  return Object.assign(Lazy, {
    preload: () => chunk.start().then(() => undefined),
    useReady: () => useChunk().status === "ready",
    useLoading: () => {
      const { status } = useChunk();
      return status === "idle" || status === "loading";
    },
  });
}
