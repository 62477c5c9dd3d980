// How full the shown session's model-visible history is, from the figures the
// engine keeps per history (computed once, whatever the number of renders).

import { fullness, serializedSize, tokenEstimate } from "../../engine/run/context";
import type { ModelMessage } from "../../engine/messages";

export interface ContextFigures {
  /** Rounded percentage of the larger fill ratio, at most 100. */
  percent: number;
  /** The history's JSON length divided by 4, rounded up. */
  tokens: number;
}

/** Null for an empty history (no meter is shown). */
export function contextFigures(history: readonly ModelMessage[]): ContextFigures | null {
  if (history.length === 0) return null;
  return { percent: Math.min(100, Math.round(fullness(history) * 100)), tokens: tokenEstimate(serializedSize(history)) };
}
