// What the restore benchmarks share between Node and the page they measure.

const MEASURED = ["file_open_text", "sessions_list", "sessions_restore"];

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

/**
 * The figures of a restore from the calls made between the click and the
 * toast (`inClick`: each { cmd, start, end, chars }) and the time from one
 * to the other (`total`): the time in each measured command, their counts,
 * the characters the restore calls sent, the page's own time outside every
 * call, and the other commands called.
 */
export function restoreFigures(inClick, total) {
  const of = (cmd) => inClick.filter((c) => c.cmd === cmd);
  return {
    total,
    open: covered(of("file_open_text")),
    lists: of("sessions_list").length,
    listMs: covered(of("sessions_list")),
    restores: of("sessions_restore").length,
    restoreMs: covered(of("sessions_restore")),
    restoreChars: of("sessions_restore").reduce((sum, c) => sum + c.chars, 0),
    page: total - covered(inClick),
    others: [...new Set(inClick.map((c) => c.cmd))].filter((cmd) => !MEASURED.includes(cmd)),
  };
}
