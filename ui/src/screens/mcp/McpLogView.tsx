// A server's log as the manager keeps it, oldest first: each entry begins
// with its time of day, its text hangs beside the time (wrapped lines too),
// and every further line of the text stands under it behind a rule. Only an
// entry's own time starts a line at the left edge, so nothing a server wrote
// can pass as an entry of the system's own.

import { markedServerLine } from "../../engine/text";
import { useT } from "../../i18n/useT";
import { LINK_BUTTON } from "../components/looks";
import { logEntries } from "./mcpView";

const textLine = "whitespace-pre-wrap [overflow-wrap:anywhere]";
const furtherLine = `${textLine} indent-0 border-l border-line pl-2`;

export function McpLogView({ lines, onRefresh }: { lines: readonly string[]; onRefresh: () => void }) {
  const t = useT();
  const entries = logEntries(lines);
  return (
    <div data-log="" className="space-y-1.5">
      <button type="button" data-action="refresh-log" className={LINK_BUTTON} onClick={onRefresh}>
        {t("mcp.refresh")}
      </button>
      <div className="thin-scroll selectable max-h-[16rem] overflow-y-auto rounded-lg border border-line bg-sunken px-3 py-2 font-mono text-[11.5px] leading-relaxed text-muted">
        {entries.length === 0 ? (
          <span data-log-empty="">{t("mcp.logEmpty")}</span>
        ) : (
          entries.map((entry, index) => (
            // The time and a space are nine characters of the monospaced face.
            <div key={index} data-log-entry="" className="-indent-[9ch] pl-[9ch]">
              {entry.lines.map((line, at) =>
                at === 0 && entry.time !== null ? (
                  <div key={at} data-log-line="" className={textLine}>
                    <span data-log-time="" className="text-subtle">
                      {entry.time}{" "}
                    </span>
                    {markedServerLine(line)}
                  </div>
                ) : (
                  <div key={at} data-log-line="further" className={furtherLine}>
                    {markedServerLine(line)}
                  </div>
                ),
              )}
            </div>
          ))
        )}
      </div>
    </div>
  );
}
