// What the restore benchmarks share between Node and the page they measure.

/** The milliseconds of the time covered by at least one of `spans` ({ start, end } in ms). */
export function covered(spans) {
  let total = 0;
  let until = -Infinity;
  for (const { start, end } of [...spans].sort((a, b) => a.start - b.start)) {
    if (end <= until) continue;
    total += end - Math.max(start, until);
    until = end;
  }
  return total;
}
