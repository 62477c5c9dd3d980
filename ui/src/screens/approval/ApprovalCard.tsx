// The approval of a file write or edit, or of a command: what would change or
// run, shown whole, and the user's decision.

import { useRef, useState } from "react";
import { useStore } from "zustand";

import { hasShellSyntax } from "../../engine/policy";
import type { PendingApproval } from "../../engine/run/runControl";
import { runIsDisplayed } from "../../engine/persistence/sessions";
import { appStore, type AppState } from "../../engine/store";
import { hasHiddenCharacters } from "../../engine/text";
import { useT } from "../../i18n/useT";
import { ChangeCounts } from "../blocks/ChangeRow";
import { DiffView } from "../blocks/LazyDiffView";
import { IconFileEdit, IconFilePlus, IconShield, IconTerminal } from "../components/icons";
import { ApprovalButtons, CardFrame, useRequestFocus, type DenyState } from "./cardParts";
import { McpApprovalCard } from "./McpApprovalCard";
import { alwaysOffer, approvalTitleKey, isNewFile, onlyOnceKey, type CommandRequest, type EditRequest } from "./requestText";
import { MarksNote, RevealedText, useOverflow } from "./RevealedText";
import { revealedString } from "./revealText";

/** The shell a command runs in, as the card names it. */
const SHELL_NAME = "bash";
/** The prompt before the command; not selectable. */
const SHELL_PROMPT = "$ ";

function approvalInView(state: AppState): PendingApproval | null {
  return runIsDisplayed(state) ? (state.run!.pendingApproval as PendingApproval | null) : null;
}

function CommandBody({ request }: { request: CommandRequest }) {
  const t = useT();
  return (
    <>
      {request.description ? <p className="text-[13px] leading-relaxed text-fg [overflow-wrap:anywhere]">{request.description}</p> : null}
      <RevealedText text={request.command} prompt={SHELL_PROMPT} maxHeight="max-h-[12rem]" data={{ "data-command": "" }} countBelow />
      <p className="text-[12px] text-subtle">{t("approval.cwd")}</p>
      {request.operators && hasShellSyntax(request.command) ? (
        <p data-only-once="" className="text-[12.5px] text-warning">
          {t(onlyOnceKey(request.command))}
        </p>
      ) : null}
      {hasHiddenCharacters(request.command) ? (
        <p data-hidden-note="" className="text-[12.5px] text-warning">
          {t("approval.hidden")}
        </p>
      ) : null}
    </>
  );
}

function EditBody({ request, wholePath }: { request: EditRequest; wholePath: boolean }) {
  const t = useT();
  const { preview } = request;
  return (
    <>
      {wholePath ? <RevealedText text={request.path} maxHeight="max-h-[6rem]" data={{ "data-approval-path": "" }} /> : null}
      <MarksNote texts={[request.path]} />
      {preview.oldIsBinary ? <p className="text-[12.5px] text-warning">{t("approval.binary")}</p> : null}
      <DiffView path={preview.path} oldText={preview.oldContent} newText={preview.newContent} maxHeight="min(22rem, 40vh)" />
    </>
  );
}

function ApprovalBody({ request }: { request: PendingApproval }) {
  const t = useT();
  const once = useRef<HTMLButtonElement>(null);
  const [denyOpen, setDenyOpen] = useState(false);
  const [reason, setReason] = useState("");
  const targetBox = useRef<HTMLSpanElement>(null);
  const target = request.tool === "run_command" ? SHELL_NAME : request.tool === "mcp" ? "" : request.path;
  const shownTarget = revealedString(target);
  // A path cut in the header, or one with marks, is shown whole in the body.
  const targetCut = useOverflow(targetBox, shownTarget).wider;
  useRequestFocus(once);
  // An edit's diff is a chunk of its own: the card waits for it.
  const diffReady = DiffView.useReady();
  const deny: DenyState = { denyOpen, setDenyOpen, reason, setReason };

  if (request.tool === "mcp") return <McpApprovalCard request={request} mcp={request.mcp} onceRef={once} {...deny} />;

  const command = request.tool === "run_command";
  const ToolIcon = command ? IconTerminal : isNewFile(request) ? IconFilePlus : IconFileEdit;
  return (
    <CardFrame
      tone="approval"
      title={t(approvalTitleKey(request))}
      icon={<IconShield className="h-4 w-4 shrink-0 text-warning" />}
      data={{ "data-approval": request.tool }}
      ready={command || diffReady}
      aside={
        <>
          <ToolIcon className="h-3.5 w-3.5 shrink-0" />
          <span ref={targetBox} data-approval-target="" className="block max-w-[28rem] truncate font-mono text-fg" title={shownTarget}>
            {shownTarget}
          </span>
          {command ? null : <ChangeCounts oldText={request.preview.oldContent} newText={request.preview.newContent} />}
        </>
      }
    >
      {command ? <CommandBody request={request} /> : <EditBody request={request} wholePath={targetCut || shownTarget !== target} />}
      <ApprovalButtons onceRef={once} always={alwaysOffer(request, t)} state={deny} does={t(approvalTitleKey(request))} />
    </CardFrame>
  );
}

export function ApprovalCard() {
  const request = useStore(appStore, approvalInView);
  return request ? <ApprovalBody key={request.callId} request={request} /> : null;
}
