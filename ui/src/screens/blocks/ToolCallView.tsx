// One tool call of a turn: a header with its icon, label, summary, counts,
// duration and state, that opens a body with the approval, the diff, the
// command's output, the arguments and the result. Every value is text.

import { memo, useEffect, useState, type ComponentType, type ReactNode } from "react";
import { useStore } from "zustand";

import { readDenial } from "../../engine/approvals";
import { appStore } from "../../engine/store";
import { callSummary, isBuiltinTool } from "../../engine/tools";
import type { ToolBlock } from "../../engine/turn";
import type { Translate } from "../../i18n";
import { useT } from "../../i18n/useT";
import { markCharacters, revealedString } from "../approval/revealText";
import { markedServerLine } from "../../engine/text";
import { cx } from "../components/cx";
import { useElapsedSeconds } from "../components/hooks";
import {
  IconAsk,
  IconCheck,
  IconChecklist,
  IconClose,
  IconFile,
  IconFileEdit,
  IconFilePlus,
  IconFolder,
  IconPlug,
  IconSearch,
  IconShield,
  IconStop,
  IconTerminal,
  IconWarning,
  type IconProps,
} from "../components/icons";
import { ChangeCounts, Chevron } from "./ChangeRow";
import { CommandOutputView } from "./CommandOutputView";
import { DiffView } from "./LazyDiffView";
import { commandEndNote, commandExitCode, formatDuration, prettyJson, unwrapMcpResult } from "./toolText";

const toolIcons: Readonly<Record<string, ComponentType<IconProps>>> = {
  read_file: IconFile,
  list_dir: IconFolder,
  glob: IconSearch,
  grep: IconSearch,
  write_file: IconFilePlus,
  edit_file: IconFileEdit,
  run_command: IconTerminal,
  todo_write: IconChecklist,
  ask_user: IconAsk,
};

function isLive(status: ToolBlock["status"]): boolean {
  return status === "pending" || status === "running" || status === "awaiting";
}

function StateIcon({ status }: { status: ToolBlock["status"] }) {
  switch (status) {
    case "done":
      return <IconCheck className="h-3.5 w-3.5 text-success" />;
    case "error":
      return <IconWarning className="h-3.5 w-3.5 text-danger" />;
    case "denied":
      return <IconClose className="h-3.5 w-3.5 text-danger" />;
    case "stopped":
      return <IconStop className="h-3 w-3 text-subtle" />;
    case "awaiting":
      return <IconShield className="h-3.5 w-3.5 animate-pulse text-warning" />;
    default:
      return <span className="mx-1 h-1.5 w-1.5 animate-pulse rounded-full bg-primary" />;
  }
}

/**
 * The tool's own time: from when it began to run (in older sessions, from the
 * call) to its end, counted live while it runs. A call waiting for the user,
 * denied, or stopped before it ran, shows none.
 */
function Duration({ block }: { block: ToolBlock }) {
  const t = useT();
  const lang = useStore(appStore, (state) => state.settings.lang);
  const from = block.runStartedAt ?? block.startedAt;
  const counting = block.status === "running" && block.endedAt === undefined;
  const seconds = useElapsedSeconds(from, counting);
  if (block.status === "denied" || (block.status === "stopped" && block.runStartedAt === undefined)) return null;
  if (block.endedAt !== undefined) return <span data-duration="">{formatDuration(block.endedAt - from, lang)}</span>;
  return counting ? <span data-duration="">{t("common.seconds", { n: seconds })}</span> : null;
}

/** How the call was allowed: its word, then what the word means. */
function ApprovalText({ t, approval }: { t: Translate; approval: "auto" | "once" | "always" }) {
  const key = approval === "auto" ? "tools.autoApproved" : approval === "once" ? "tools.approvedOnce" : "tools.approvedAlways";
  return (
    <>
      <span>{t(key)}</span> — <span>{t(`${key}Hint`)}</span>
    </>
  );
}

function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <div>
      <div className="mb-1 text-[11px] font-semibold tracking-wide text-subtle uppercase">{title}</div>
      {children}
    </div>
  );
}

const textBox = "thin-scroll overflow-auto rounded-lg bg-code px-3 py-2 font-mono text-[12px] leading-relaxed whitespace-pre-wrap [overflow-wrap:anywhere]";

/** Re-renders only when its block changes (a running turn replaces only the block that changed). */
export const ToolCallView = memo(function ToolCallView({ block }: { block: ToolBlock }) {
  const t = useT();
  const [open, setOpen] = useState(false);
  const command = block.name === "run_command";
  // A command opens by itself once it runs; the user may close it again.
  useEffect(() => {
    if (command && block.status === "running") setOpen(true);
  }, [command, block.status]);

  const live = isLive(block.status);
  const builtin = !block.mcp && isBuiltinTool(block.name);
  const Icon = block.mcp ? IconPlug : (toolIcons[block.name] ?? IconWarning);
  // Characters that would hide or reorder what the call names are shown as marks, as on the approval card.
  const summary = builtin ? markCharacters(callSummary(block.name, block.args)) : "";
  const exitCode = command ? commandExitCode(block.result) : null;
  const output = block.output ?? "";
  // A command's output shows once: a result that only repeats it is left out, and
  // of a stopped or timed-out command's result only its first line is kept.
  // The user's own denial is shown as such; the text written for the model is not.
  const denial = block.status === "denied" ? readDenial(block.result) : null;
  const endNote = command && output.length > 0 ? commandEndNote(block.result) : null;
  const showResult = denial === null && block.result !== undefined && !(command && output.length > 0 && !block.isError);
  // A server's result shows what the model read of it, with any character
  // left in it that would not show as its mark.
  const resultText = endNote ?? (block.mcp ? markedServerLine(unwrapMcpResult(block.result ?? "")) : block.result);

  return (
    <div
      data-tool={block.name}
      data-status={block.status}
      data-mcp-server={block.mcp?.server}
      data-mcp-tool={block.mcp?.tool}
      className={cx("my-2 rounded-lg border bg-surface/60", block.status === "awaiting" ? "border-warning/60" : "border-line")}
    >
      <button
        type="button"
        aria-expanded={open}
        onClick={() => setOpen(!open)}
        className="flex w-full min-w-0 items-center gap-2 px-2.5 py-1.5 text-left text-[12.5px]"
      >
        <Chevron open={open} />
        <Icon className="h-3.5 w-3.5 shrink-0 text-muted" />
        {block.mcp ? (
          <span data-mcp-badge="" title="MCP" className="shrink-0 rounded-full border border-line px-1.5 text-[11px] text-muted">
            {revealedString(block.mcp.server)}
          </span>
        ) : null}
        <span className={cx("shrink-0 font-medium text-fg", block.mcp && "font-mono")}>
          {block.mcp ? revealedString(block.mcp.tool) : builtin ? t(`tools.${block.name}`) : t("tools.unknown")}
        </span>
        <span className="min-w-0 flex-1 truncate font-mono text-[12px] text-subtle" title={summary || undefined}>
          {summary}
        </span>
        <span className="flex shrink-0 items-center gap-2 text-[11.5px] text-subtle">
          {block.preview ? <ChangeCounts oldText={block.preview.old} newText={block.preview.new} /> : null}
          {exitCode !== null ? <span className="text-danger">{t("tools.exit", { code: exitCode })}</span> : null}
          {block.status === "denied" ? <span className="text-danger">{t("tools.status.denied")}</span> : null}
          {block.status === "stopped" ? <span data-stopped="">{t("tools.status.stopped")}</span> : null}
          {block.status === "awaiting" ? <span className="text-warning">{t("tools.status.awaiting")}</span> : null}
          <Duration block={block} />
          <StateIcon status={block.status} />
        </span>
      </button>
      {open ? (
        <div className="flex flex-col gap-2.5 border-t border-line px-3 py-2.5">
          {block.approval !== undefined && block.approval !== "denied" ? (
            <div className="text-[11.5px] text-subtle">
              <ApprovalText t={t} approval={block.approval} />
            </div>
          ) : null}
          {block.preview ? <DiffView path={block.preview.path} oldText={block.preview.old} newText={block.preview.new} maxHeight="18rem" /> : null}
          {command && (block.output !== undefined || live) ? (
            <Section title={t("tools.output")}>
              <CommandOutputView text={output} live={live} />
            </Section>
          ) : null}
          {!block.preview && !command ? (
            <Section title={t("tools.args")}>
              <pre data-args="" className={cx(textBox, "max-h-[12rem]")}>
                {prettyJson(block.argsRaw)}
              </pre>
            </Section>
          ) : null}
          {denial ? (
            <p data-denial="" className="text-[12.5px] leading-relaxed whitespace-pre-wrap text-fg [overflow-wrap:anywhere]">
              {t("tools.deniedByUser")}
              {denial.reason ? ` ${t("tools.denyReason", { reason: denial.reason })}` : null}
            </p>
          ) : null}
          {showResult ? (
            <Section title={t("tools.result")}>
              <pre data-result="" className={cx(textBox, "max-h-[18rem]", block.isError && "text-danger")}>
                {resultText}
              </pre>
            </Section>
          ) : null}
        </div>
      ) : null}
    </div>
  );
});
