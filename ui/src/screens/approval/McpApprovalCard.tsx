// The approval of an MCP tool call: which server, which tool, with which
// arguments.

import type { RefObject } from "react";

import type { PendingApproval } from "../../engine/run/runControl";
import { useT } from "../../i18n/useT";
import { IconPlug, IconShield } from "../components/icons";
import { ApprovalButtons, CardFrame, type DenyState } from "./cardParts";
import { MarksNote, RevealedText } from "./RevealedText";
import { revealedString } from "./revealText";

export type McpCall = Extract<PendingApproval, { tool: "mcp" }>["mcp"];

export function McpApprovalCard({
  mcp,
  onceRef,
  denyOpen,
  setDenyOpen,
  reason,
  setReason,
}: {
  request: PendingApproval;
  mcp: McpCall;
  onceRef: RefObject<HTMLButtonElement | null>;
} & DenyState) {
  const t = useT();
  const title = t("mcp.approval.title");
  const server = revealedString(mcp.server);
  const tool = revealedString(mcp.tool);
  return (
    <CardFrame
      tone="approval"
      title={title}
      icon={<IconShield className="h-4 w-4 shrink-0 text-warning" />}
      data={{ "data-approval": "mcp", "data-mcp-server": mcp.server, "data-mcp-tool": mcp.tool }}
      aside={
        <>
          <span
            data-mcp-badge=""
            title={server}
            className="inline-flex max-w-[14rem] items-center gap-1 rounded-full border border-line-strong bg-surface-2 px-2 py-0.5 text-[11.5px] font-medium text-fg"
          >
            <IconPlug className="h-3 w-3 shrink-0" />
            <span className="truncate">{server}</span>
          </span>
          <span className="truncate font-mono text-[12px] text-fg" title={tool}>
            {tool}
          </span>
        </>
      }
    >
      <dl className="grid grid-cols-[auto_1fr] gap-x-4 gap-y-1 text-[13px]">
        <dt className="text-subtle">{t("mcp.approval.server")}</dt>
        <dd className="min-w-0 [overflow-wrap:anywhere] text-fg">
          {server} · {t(mcp.scope === "user" ? "mcp.approval.user" : "mcp.approval.project")}
        </dd>
        <dt className="text-subtle">{t("mcp.approval.tool")}</dt>
        <dd className="min-w-0 font-mono [overflow-wrap:anywhere] text-fg">{tool}</dd>
      </dl>
      <div>
        <div className="mb-1 text-[11px] font-semibold tracking-wide text-subtle uppercase">{t("mcp.approval.args")}</div>
        <RevealedText text={mcp.args} maxHeight="max-h-[16rem]" data={{ "data-mcp-args": "" }} />
      </div>
      <MarksNote texts={[mcp.server, mcp.tool, mcp.args]} />
      <p className="text-[12.5px] leading-relaxed text-muted">{t("mcp.approval.note")}</p>
      <ApprovalButtons
        onceRef={onceRef}
        always={{ label: t("mcp.approval.always", { tool }) }} state={{ denyOpen, setDenyOpen, reason, setReason }}
        does={`${title} ${server} › ${tool}`}
      />
    </CardFrame>
  );
}
