/** The milliseconds of the time covered by at least one of `spans`. */
export function covered(spans: readonly { start: number; end: number }[]): number;
