// The MCP status at a glance: what is connected, how many tools are offered,
// what awaits review and what failed, with a way to the MCP settings.

import { useEffect } from "react";
import { useStore } from "zustand";

import { ensureServers, mcpErrorText, mcpSummary } from "../../engine/mcpActions";
import { appStore } from "../../engine/store";
import { revealedString } from "../../engine/text";
import { openDialog } from "../../engine/toasts";
import { useT } from "../../i18n/useT";
import { IconPlug } from "../components/icons";
import { BUTTON_PRIMARY } from "../components/looks";
import { Modal } from "../components/Modal";
import { McpStatusBadge } from "./McpStatusBadge";
import { readServer } from "./mcpView";

/** The wait of the dialog's one ensure. */
export const statusEnsureMs = 3_000;

export function McpStatusDialog() {
  const t = useT();
  const overview = useStore(appStore, (state) => state.mcp);
  useEffect(() => {
    void ensureServers(statusEnsureMs);
  }, []);
  const summary = mcpSummary(overview);
  const servers = overview.servers.map(readServer);

  return (
    <Modal
      wide
      title={t("mcp.statusDialog.title")}
      onClose={() => openDialog(null)}
      dataAttr="mcp-status"
      footer={
        <button type="button" data-action="open-mcp-settings" className={BUTTON_PRIMARY} onClick={() => openDialog({ kind: "settings", tab: "mcp" })}>
          {t("mcp.statusDialog.openSettings")}
        </button>
      }
    >
      <p data-summary="" className="mb-3 text-[13px] text-muted">
        {t("mcp.statusDialog.summary", { ...summary })}
      </p>
      {servers.length === 0 ? (
        <p className="text-[13px] text-subtle">{t("mcp.statusDialog.empty")}</p>
      ) : (
        <ul className="divide-y divide-line rounded-xl border border-line">
          {servers.map((s) => (
            <li key={s.key} data-status-server={s.name} className="px-3 py-2">
              <div className="flex flex-wrap items-center gap-2">
                <IconPlug className="h-4 w-4 shrink-0 text-muted" />
                <span className="selectable min-w-0 font-mono text-[13px] font-medium text-fg [overflow-wrap:anywhere]">{revealedString(s.name)}</span>
                <span className="text-[12px] text-subtle">{t(s.scope === "user" ? "mcp.scopeUser" : "mcp.scopeProject")}</span>
                <span className="ml-auto flex items-center gap-2">
                  {s.status === "connected" ? (
                    <span className="text-[12px] text-muted">
                      {t("mcp.tools", { n: s.toolCounts.offered })}
                    </span>
                  ) : null}
                  <McpStatusBadge s={s} />
                </span>
              </div>
              {s.enabled && s.error ? (
                <p className="selectable mt-1 text-[12px] text-danger [overflow-wrap:anywhere]">{mcpErrorText(s.error)}</p>
              ) : null}
            </li>
          ))}
        </ul>
      )}
    </Modal>
  );
}
