// The confirmation of a server's changed tools. It asks for the server's
// list and shows it, and accepting binds to that same list: when the
// server's tools moved on since, the manager refuses, and the confirmation
// shows why and, asked for again, the list as it is now.
// Descriptions show whole until they have drawn some thousands of lines and
// marks (each an element of its own); each further one opens on request.

import { useMemo, useState } from "react";

import { mcpPanel, refreshOverview, toolHashes } from "../../engine/mcpActions";
import { useT } from "../../i18n/useT";
import { ServerMarksNote } from "../approval/RevealedText";
import { serverTextWeight } from "../approval/revealText";
import { Badge } from "../components/bits";
import { ConfirmDialog } from "../components/Modal";
import { toolAwaitsApproval, type ServerOverview } from "./mcpView";
import { McpActionError } from "./McpActionError";
import { ToolDescription } from "./ToolDescription";
import { useToolList } from "./useToolList";

/**
 * The lines and marks the confirmation's descriptions draw whole together at
 * most: more than one description of 4,000 characters can hold, so the first
 * always shows whole.
 */
const WHOLE_WEIGHT = 5_000;

/** For each description in order, whether it is drawn whole: while those so far, it included, weigh at most WHOLE_WEIGHT. */
function drawnWhole(descriptions: readonly string[]): boolean[] {
  let left = WHOLE_WEIGHT;
  return descriptions.map((text) => {
    const weight = left < 0 ? 0 : serverTextWeight(text, left);
    left -= weight;
    return left >= 0;
  });
}

export function McpToolsConfirm({ s, onClose, onResult }: { s: ServerOverview; onClose: () => void; onResult: (error: string | null) => void }) {
  const t = useT();
  const { tools: shown, list, error: listError } = useToolList(s);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const confirm = async () => {
    if (list === null) return;
    setBusy(true);
    const failure = await mcpPanel.acceptTools(s.key, toolHashes(list.tools));
    setBusy(false);
    onResult(failure);
    if (failure === null) {
      onClose();
      return;
    }
    setError(failure);
    await refreshOverview();
  };

  const { changed, whole } = useMemo(() => {
    const changed = (shown ?? []).filter(toolAwaitsApproval);
    return { changed, whole: drawnWhole(changed.map((tool) => tool.description)) };
  }, [shown]);
  return (
    <ConfirmDialog
      title={t("mcp.changedTitle")}
      body={t("mcp.changedBody")}
      confirmLabel={t("mcp.approveTools")}
      cancelLabel={t("common.cancel")}
      onConfirm={() => void confirm()}
      onClose={onClose}
      busy={busy || list === null}
      danger={false}
      dataAttr="mcp-tools-confirm"
    >
      <McpActionError text={error ?? listError} name="confirm" className="mt-3" />
      <div className="mt-3 space-y-2">
        {changed.map((tool, at) => (
          <div key={tool.name} data-confirm-tool={tool.name} className="rounded-xl border border-warning/40 bg-warning-soft px-3 py-2">
            <div className="flex items-center gap-2">
              <span className="selectable font-mono text-[12.5px] font-semibold text-fg">{tool.name}</span>
              <Badge tone="warning">{t(tool.state === "new" ? "mcp.toolNew" : "mcp.toolChanged")}</Badge>
            </div>
            {tool.description ? <ToolDescription text={tool.description} whole={whole[at]} className="mt-1 text-[12.5px]" /> : null}
          </div>
        ))}
      </div>
      <ServerMarksNote texts={changed.map((tool) => tool.description)} className="mt-2" />
    </ConfirmDialog>
  );
}
