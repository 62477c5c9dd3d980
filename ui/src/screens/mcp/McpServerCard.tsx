// One server on the MCP settings page: its state, definition, secrets, tools
// and log, with its switches and actions. Tool names, descriptions, errors and
// log lines come from the server and show as plain text; a description shows
// any hidden character left in it as a mark and a run of blank lines as one
// marked line, and opens whole where its three lines cut it off.

import { memo, useState } from "react";

import { mcpErrorText, mcpPanel } from "../../engine/mcpActions";
import { openDialog } from "../../engine/toasts";
import { McpApi } from "../../engine/wrappers";
import { useT } from "../../i18n/useT";
import { revealedString } from "../../engine/text";
import { ServerMarksNote } from "../approval/RevealedText";
import { Chevron } from "../blocks/ChangeRow";
import { Badge, Notice, SegmentedControl, Spinner } from "../components/bits";
import { cx } from "../components/cx";
import { IconPlug, IconWarning } from "../components/icons";
import { BUTTON_GHOST, BUTTON_PRIMARY, BUTTON_SECONDARY } from "../components/looks";
import { ConfirmDialog } from "../components/Modal";
import { McpDefinitionView } from "./McpDefinitionView";
import { McpLogView } from "./McpLogView";
import { McpSecretEditor } from "./McpSecretEditor";
import { McpStatusBadge } from "./McpStatusBadge";
import { McpToolsConfirm } from "./McpToolsConfirm";
import { awaitsReview, logLines, toolAwaitsApproval, type ServerOverview } from "./mcpView";
import { McpActionError } from "./McpActionError";
import { RemovedTools } from "./RemovedTools";
import { ToolDescription } from "./ToolDescription";
import { useToolList } from "./useToolList";

/** An on/off choice; choosing the side already chosen does nothing. */
export function OnOff({ on, label, onChange }: { on: boolean; label: string; onChange: (on: boolean) => void }) {
  const t = useT();
  return (
    <SegmentedControl
      value={on ? "on" : "off"}
      label={label}
      options={[
        { v: "on", label: t("common.on") },
        { v: "off", label: t("common.off") },
      ]}
      onChange={(value) => {
        if ((value === "on") !== on) onChange(value === "on");
      }}
    />
  );
}

/** The tools of an open card, its server's list asked for only now that it is shown. */
function ToolList({ s, onResult }: { s: ServerOverview; onResult: (error: string | null) => void }) {
  const t = useT();
  const { tools, error } = useToolList(s);
  if (tools === null) return error === null ? <Spinner /> : <McpActionError text={error} name="tools" />;
  if (tools.length === 0) return <p className="text-[12.5px] text-subtle">{t("mcp.noTools")}</p>;
  return (
    <div className="space-y-1.5">
      <ServerMarksNote texts={tools.map((tool) => tool.description)} />
      <ul data-tools="" className="divide-y divide-line rounded-xl border border-line">
        {tools.map((tool) => (
          <li key={tool.name} data-tool={tool.name} className="flex items-start gap-3 px-3 py-2">
            <div className="min-w-0 flex-1">
              <div className="flex flex-wrap items-center gap-2">
                <span className="selectable font-mono text-[12.5px] font-medium text-fg [overflow-wrap:anywhere]">{tool.name}</span>
                {toolAwaitsApproval(tool) ? <Badge tone="warning">{t(tool.state === "new" ? "mcp.toolNew" : "mcp.toolChanged")}</Badge> : null}
              </div>
              {tool.description ? <ToolDescription text={tool.description} className="mt-0.5 text-[12px]" /> : null}
            </div>
            <div className="shrink-0">
              <OnOff on={tool.enabled} label={tool.name} onChange={(on) => void mcpPanel.setToolEnabled(s.key, tool.name, on).then(onResult)} />
            </div>
          </li>
        ))}
      </ul>
    </div>
  );
}

/**
 * A server's card, drawn again only when its record in the overview changed
 * (a poll that finds the server as it was leaves it alone).
 */
export const McpServerCard = memo(ServerCard, (before, after) => before.s === after.s && !before.onEdit === !after.onEdit);

function ServerCard({ s, onEdit }: { s: ServerOverview; onEdit?: () => void }) {
  const t = useT();
  const [toolsOpen, setToolsOpen] = useState(false);
  const [log, setLog] = useState<string[] | null>(null);
  const [confirmRemove, setConfirmRemove] = useState(false);
  const [confirmTools, setConfirmTools] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [restarting, setRestarting] = useState(false);

  const reviewing = awaitsReview(s);
  const connected = s.status === "connected";

  const loadLog = async () => {
    try {
      setLog(logLines(await McpApi.log(s.key)));
    } catch {
      setLog([]);
    }
  };

  const restart = async () => {
    setRestarting(true);
    setError(await mcpPanel.restart(s.key));
    setRestarting(false);
  };

  return (
    <section
      data-mcp-server={s.name}
      data-scope={s.scope}
      className="space-y-3 rounded-2xl border border-line bg-surface/70 px-4 py-3.5 shadow-card"
    >
      <div className="flex flex-wrap items-center gap-2">
        <IconPlug className="h-4 w-4 shrink-0 text-muted" />
        <span className="selectable min-w-0 font-mono text-[13.5px] font-semibold text-fg [overflow-wrap:anywhere]">{revealedString(s.name)}</span>
        <Badge>{t(s.scope === "user" ? "mcp.scopeUser" : "mcp.scopeProject")}</Badge>
        <McpStatusBadge s={s} />
        {reviewing ? null : (
          <div className="ml-auto" data-switch="server">
            <OnOff on={s.enabled} label={t("mcp.enabled")} onChange={(on) => void mcpPanel.setEnabled(s.key, on).then(setError)} />
          </div>
        )}
      </div>

      {s.enabled && s.error && !reviewing ? (
        <p data-server-error="" className="selectable flex items-start gap-1.5 text-[12.5px] text-danger [overflow-wrap:anywhere]">
          <IconWarning className="mt-0.5 h-3.5 w-3.5 shrink-0" />
          <span>{mcpErrorText(s.error)}</span>
        </p>
      ) : null}

      <McpDefinitionView tr={s.transport} secrets={s.secrets} />

      {s.secrets.length > 0 ? (
        <div data-secrets="" className="divide-y divide-line border-t border-line pt-1.5">
          {s.secrets.map((secret) => (
            <McpSecretEditor key={secret.key} server={s} k={secret.key} set={secret.set} fromFile={secret.fromFile} />
          ))}
        </div>
      ) : null}

      {s.toolCounts.awaiting > 0 ? (
        <div data-tools-changed="">
          <Notice
            tone="warn"
            title={t("mcp.changedTitle")}
            action={
              <button type="button" data-action="review-tools" className={BUTTON_SECONDARY} onClick={() => setConfirmTools(true)}>
                {t("mcp.reviewTools")}
              </button>
            }
          >
            {t("mcp.changedBody")}
          </Notice>
        </div>
      ) : null}

      <RemovedTools names={s.removedTools} count={s.removedCount} />

      {s.toolsCut !== null && connected ? (
        <p data-tools-cut={s.toolsCut} className="text-[12px] text-warning [overflow-wrap:anywhere]">
          {t(s.toolsCut === "all" ? "mcp.toolsCutAll" : "mcp.toolsCutServer")}
        </p>
      ) : null}

      <McpActionError text={error} name="card" />

      <div data-card-buttons="" className="flex flex-wrap items-center gap-1.5">
        {reviewing ? (
          <button type="button" data-action="review" className={BUTTON_PRIMARY} onClick={() => openDialog({ kind: "mcpReview", back: { kind: "settings", tab: "mcp" } })}>
            {t("mcp.review")}
          </button>
        ) : (
          <>
            {connected ? (
              <button type="button" data-action="tools" aria-expanded={toolsOpen} className={BUTTON_GHOST} onClick={() => setToolsOpen((open) => !open)}>
                <Chevron open={toolsOpen} />
                {t("mcp.tools", { n: s.toolCounts.listed })}
              </button>
            ) : null}
            {s.enabled ? (
              <button type="button" data-action="restart" className={BUTTON_GHOST} disabled={restarting} onClick={() => void restart()}>
                {restarting ? <Spinner /> : null}
                {t("mcp.restart")}
              </button>
            ) : null}
          </>
        )}
        <button type="button" data-action="log" className={BUTTON_GHOST} onClick={() => (log ? setLog(null) : void loadLog())}>
          {t(log ? "mcp.hideLog" : "mcp.log")}
        </button>
        {onEdit ? (
          <button type="button" data-action="edit" className={BUTTON_GHOST} onClick={onEdit}>
            {t("mcp.edit")}
          </button>
        ) : null}
        {s.scope === "user" ? (
          <button type="button" data-action="remove" className={cx(BUTTON_GHOST, "ml-auto text-danger hover:text-danger")} onClick={() => setConfirmRemove(true)}>
            {t("mcp.remove")}
          </button>
        ) : null}
      </div>

      {toolsOpen && connected && !reviewing ? <ToolList s={s} onResult={setError} /> : null}
      {log ? <McpLogView lines={log} onRefresh={() => void loadLog()} /> : null}

      {confirmRemove ? (
        <ConfirmDialog
          title={t("mcp.removeTitle", { name: s.name })}
          body={t("mcp.removeBody")}
          confirmLabel={t("mcp.remove")}
          cancelLabel={t("common.cancel")}
          dataAttr="mcp-remove-confirm"
          onClose={() => setConfirmRemove(false)}
          onConfirm={() => {
            setConfirmRemove(false);
            void mcpPanel.remove(s.name).then(setError);
          }}
        />
      ) : null}
      {confirmTools ? <McpToolsConfirm s={s} onClose={() => setConfirmTools(false)} onResult={setError} /> : null}
    </section>
  );
}
