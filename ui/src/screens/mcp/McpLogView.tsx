// A server's log as the manager keeps it: one line each, oldest first, each
// already starting with its time of day.

import { useT } from "../../i18n/useT";
import { LINK_BUTTON } from "../components/looks";

export function McpLogView({ lines, onRefresh }: { lines: readonly string[]; onRefresh: () => void }) {
  const t = useT();
  return (
    <div data-log="" className="space-y-1.5">
      <button type="button" data-action="refresh-log" className={LINK_BUTTON} onClick={onRefresh}>
        {t("mcp.refresh")}
      </button>
      <div className="thin-scroll selectable max-h-[16rem] overflow-y-auto rounded-lg border border-line bg-sunken px-3 py-2 font-mono text-[11.5px] leading-relaxed text-muted">
        {lines.length === 0 ? (
          <span data-log-empty="">{t("mcp.logEmpty")}</span>
        ) : (
          lines.map((line, index) => (
            <div key={index} data-log-line="" className="whitespace-pre-wrap [overflow-wrap:anywhere]">
              {line}
            </div>
          ))
        )}
      </div>
    </div>
  );
}
