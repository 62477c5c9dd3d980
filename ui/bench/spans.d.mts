/** The milliseconds of the time covered by at least one of `spans`. */
export function covered(spans: readonly { start: number; end: number }[]): number;

export interface RestoreFigures {
  total: number;
  open: number;
  lists: number;
  listMs: number;
  restores: number;
  restoreMs: number;
  restoreChars: number;
  page: number;
  others: string[];
}
/** The figures of a restore from the calls made between the click and the toast, and the time from one to the other. */
export function restoreFigures(inClick: readonly { cmd: string; start: number; end: number; chars: number }[], total: number): RestoreFigures;
