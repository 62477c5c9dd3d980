// How full the shown session's model-visible history is.

export const contextLimits = { maxChars: 600_000, maxMessages: 300 } as const;

export interface ContextFigures {
  /** Rounded percentage of the larger fill ratio, at most 100. */
  percent: number;
  /** The history's JSON length divided by 4, rounded up. */
  tokens: number;
}

/** Null for an empty history (no meter is shown). */
export function contextFigures(history: readonly unknown[]): ContextFigures | null {
  if (history.length === 0) return null;
  const size = JSON.stringify(history).length;
  const ratio = Math.max(size / contextLimits.maxChars, history.length / contextLimits.maxMessages);
  return { percent: Math.min(100, Math.round(ratio * 100)), tokens: Math.ceil(size / 4) };
}
