// Screens and heavy modules that load on first use. Each is a chunk of its
// own among the page's files, fetched from the same origin (and under the
// same content policy) as the entry the first time it is drawn, or earlier
// through `preload`. Until it is in, its place shows the fallback; once in,
// it draws at once wherever it is used. No Suspense boundary is involved:
// React holds a revealed boundary back for a while (on a timer), which
// would delay every first opening.

import { createElement, useEffect, useReducer, type ComponentProps, type ComponentType, type ReactNode } from "react";

// Any component, whatever props it declares.
type AnyComponent = ComponentType<any>;

export type LazyScreen<C extends AnyComponent> = ((props: ComponentProps<C>) => ReactNode) & {
  /** Starts loading the chunk without drawing anything; resolves once it is in. */
  preload(): Promise<void>;
};

/**
 * The component exported as `name` by the module that `load` imports (a
 * dynamic `import()` of one module). `fallback` draws its place meanwhile
 * (nothing by default). A failed load is tried again by the next mount.
 */
export function lazyScreen<M extends Record<K, AnyComponent>, K extends keyof M>(
  load: () => Promise<M>,
  name: K,
  fallback: (props: ComponentProps<M[K]>) => ReactNode = () => null,
): LazyScreen<M[K]> {
  let loaded: M[K] | null = null;
  let loading: Promise<void> | null = null;
  const preload = (): Promise<void> =>
    (loading ??= load().then(
      (module) => {
        loaded = module[name];
      },
      (error: unknown) => {
        loading = null;
        throw error;
      },
    ));

  function Lazy(props: ComponentProps<M[K]>): ReactNode {
    const [, loadedNow] = useReducer((n: number) => n + 1, 0);
    useEffect(() => {
      if (loaded) return;
      let mounted = true;
      preload().then(
        () => {
          if (mounted) loadedNow();
        },
        () => undefined,
      );
      return () => {
        mounted = false;
      };
    }, []);
    return loaded ? createElement(loaded, props) : fallback(props);
  }
  Lazy.displayName = `Lazy(${String(name)})`;
  return Object.assign(Lazy, { preload });
}
