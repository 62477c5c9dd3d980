// Hooks shared by the screens: layered Escape, dialog focus and a seconds
// counter.

import { useEffect, useLayoutEffect, useRef, useState, type RefObject } from "react";

/** The page-wide stack of Escape layers, oldest first. */
const escapeLayers: symbol[] = [];

/**
 * While enabled, the caller is the newest layer of the Escape stack: an
 * Escape key press reaches only the top layer, which consumes it.
 */
export function useEscapeLayer(onEscape: () => void, enabled = true): void {
  const latest = useRef(onEscape);
  useLayoutEffect(() => {
    latest.current = onEscape;
  });
  useEffect(() => {
    if (!enabled) return;
    const layer = Symbol("escape layer");
    escapeLayers.push(layer);
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || escapeLayers[escapeLayers.length - 1] !== layer) return;
      event.stopPropagation();
      event.preventDefault();
      latest.current();
    };
    window.addEventListener("keydown", onKey, true);
    return () => {
      window.removeEventListener("keydown", onKey, true);
      const at = escapeLayers.indexOf(layer);
      if (at >= 0) escapeLayers.splice(at, 1);
    };
  }, [enabled]);
}

const autofocusSelector =
  '[data-autofocus], input:not([type="hidden"]):not([disabled]), textarea, select';

/**
 * A reference for a dialog panel: on mount the first element marked
 * data-autofocus or the first usable field (document order) gets the focus,
 * else the panel; on unmount the focus goes back where it was.
 */
export function useDialogFocus<T extends HTMLElement = HTMLDivElement>(): RefObject<T | null> {
  const ref = useRef<T | null>(null);
  useEffect(() => {
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const panel = ref.current;
    const target = panel?.querySelector<HTMLElement>(autofocusSelector) ?? panel;
    target?.focus({ preventScroll: true });
    return () => before?.focus({ preventScroll: true });
  }, []);
  return ref;
}

/** Whole seconds since `startedAt` (never below 0); ticks every second while running. */
export function useElapsedSeconds(startedAt: number | undefined, running: boolean): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!running) return;
    setNow(Date.now());
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [running]);
  return elapsedSeconds(startedAt, running ? now : Date.now());
}

export function elapsedSeconds(startedAt: number | undefined, now: number): number {
  if (startedAt === undefined) return 0;
  return Math.max(0, Math.floor((now - startedAt) / 1000));
}

/** A reference that is true while the component is mounted, for answers that arrive later. */
export function useMounted(): RefObject<boolean> {
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  return mounted;
}

export interface Loaded<T> {
  /** The answer, until the next reload starts. */
  value: T | undefined;
  /** The failure of the last load, or null. */
  failure: { error: unknown } | null;
  loading: boolean;
  /** Loads again (the answer of an earlier load is then ignored). */
  reload: () => void;
  /** Replaces the answer, as after a change the screen made itself. */
  set: (value: T) => void;
}

/** Runs `load` when the component mounts and on each reload; answers of a superseded load or after unmount are dropped. */
export function useLoad<T>(load: () => Promise<T>): Loaded<T> {
  const latest = useRef(load);
  useLayoutEffect(() => {
    latest.current = load;
  });
  const [round, setRound] = useState(0);
  const [state, setState] = useState<{ value: T | undefined; failure: { error: unknown } | null; loading: boolean }>({
    value: undefined,
    failure: null,
    loading: true,
  });
  useEffect(() => {
    let current = true;
    setState({ value: undefined, failure: null, loading: true });
    latest.current().then(
      (value) => current && setState({ value, failure: null, loading: false }),
      (error: unknown) => current && setState({ value: undefined, failure: { error }, loading: false }),
    );
    return () => {
      current = false;
    };
  }, [round]);
  return {
    ...state,
    reload: () => setRound((value) => value + 1),
    set: (value) => setState({ value, failure: null, loading: false }),
  };
}
