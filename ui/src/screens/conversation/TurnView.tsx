// One turn: the user's prompt as a bubble (or its editor), then the reply's
// blocks in order, the files the turn changed, and the actions of a finished
// turn. A compaction turn is a divider.

import { memo, useEffect, useMemo, useState } from "react";
import { useStore } from "zustand";

import { appStore } from "../../engine/store";
import { openDialog } from "../../engine/toasts";
import { turnText, type Turn } from "../../engine/turn";
import { regenerateTurn, retryTurn } from "../../engine/run/retry";
import { formatNumber } from "../../i18n/format";
import { useT } from "../../i18n/useT";
import { ChangeRow } from "../blocks/ChangeRow";
import { ToolCallView } from "../blocks/ToolCallView";
import { cx } from "../components/cx";
import { IconFlag, IconInfo, IconPencil, IconRefresh, IconUndo } from "../components/icons";
import { LogoTile } from "../components/LogoTile";
import { CopyButton, useCopyLabels } from "./CopyButton";
import { MarkdownView } from "./LazyMarkdownView";
import { replyCacheKey } from "./markdownCache";
import { NoticeView } from "./NoticeView";
import { ReplyBoundary } from "./PlainReply";
import { PromptEditor } from "./PromptEditor";
import { ReasoningView } from "./ReasoningView";

/** The event that opens the editor of the last prompt. */
export const EDIT_LAST_EVENT = "vexlo:edit-last";

/**
 * Where a finished turn ended: its end time, else the latest time its blocks
 * know (a turn stored while it ran has none of its own).
 */
export function turnEnd(turn: Turn): number {
  if (turn.endedAt !== undefined) return turn.endedAt;
  let latest = turn.startedAt;
  for (const block of turn.blocks) {
    if (block.type === "reasoning") latest = Math.max(latest, block.startedAt + (block.ms ?? 0));
    else if (block.type === "tool") latest = Math.max(latest, block.endedAt ?? block.startedAt);
  }
  return latest;
}

/** The waiting indicator's start while a turn runs between steps; null when it is not waiting. */
function waitingSince(turn: Turn): number | null {
  const last = turn.blocks[turn.blocks.length - 1];
  if (!last) return turn.startedAt;
  if (last.type !== "tool") return null;
  if (last.status === "pending" || last.status === "running" || last.status === "awaiting") return null;
  return last.endedAt ?? turn.startedAt;
}

const footerButton = "inline-flex items-center gap-1 rounded-md px-1.5 py-0.5 text-[12px] text-subtle hover:bg-surface-3 hover:text-fg";

function CompactDivider({ turn }: { turn: Turn }) {
  return (
    <div data-turn="compact" className="flex items-center gap-3 py-3 text-[12px] text-subtle">
      <span className="h-px flex-1 bg-line" />
      {turn.status === "running" ? (
        <span className="h-1.5 w-1.5 animate-pulse rounded-full bg-primary" />
      ) : (
        <IconInfo className="h-3.5 w-3.5" />
      )}
      <span>{turn.prompt}</span>
      <span className="h-px flex-1 bg-line" />
    </div>
  );
}

function ChangesBox({ turn, index, running }: { turn: Turn; index: number; running: boolean }) {
  const t = useT();
  const rewound = turn.rewound === true;
  return (
    <div data-changes="" className="mt-3 rounded-xl border border-line bg-surface/60 p-1.5">
      <div className="flex items-center gap-2 px-2 py-1 text-[12.5px] font-medium text-muted">
        <span className="flex-1">{t("turn.changedFiles", { n: turn.changes.length })}</span>
        {rewound ? (
          <span className="text-[12px] text-subtle">{t("turn.rewound")}</span>
        ) : (
          <button
            type="button"
            data-action="rewind"
            disabled={running}
            onClick={() => openDialog({ kind: "rewind", turnIndex: index })}
            className={cx(footerButton, "disabled:opacity-50 disabled:hover:bg-transparent")}
          >
            <IconUndo className="h-3.5 w-3.5" />
            {t("turn.rewind")}
          </button>
        )}
      </div>
      {turn.changes.map((change) => (
        <ChangeRow key={change.path} change={change} rewound={rewound} />
      ))}
    </div>
  );
}

function TurnFooter({ turn, index, isLast, running, chat }: { turn: Turn; index: number; isLast: boolean; running: boolean; chat: boolean }) {
  const t = useT();
  const lang = useStore(appStore, (state) => state.settings.lang);
  const text = useMemo(() => turnText(turn), [turn]);
  const last = isLast && !running;
  return (
    <div className="mt-2 flex items-center gap-1">
      {text.length > 0 ? <CopyButton text={() => text} label={t("common.copy")} copiedLabel={t("common.copied")} /> : null}
      {chat && last && turn.status !== "error" && turn.prompt.length > 0 ? (
        <button type="button" data-action="regenerate" className={footerButton} onClick={() => void regenerateTurn()}>
          <IconRefresh className="h-3.5 w-3.5" />
          {t("chatx.regenerate")}
        </button>
      ) : null}
      {chat && text.length > 0 ? (
        <button type="button" data-action="report" className={footerButton} onClick={() => openDialog({ kind: "report", turnIndex: index })}>
          <IconFlag className="h-3.5 w-3.5" />
          {t("chatx.report")}
        </button>
      ) : null}
      {turn.status === "error" && last ? (
        <button type="button" data-action="retry" className={footerButton} onClick={() => void retryTurn()}>
          <IconRefresh className="h-3.5 w-3.5" />
          {t("common.retry")}
        </button>
      ) : null}
      {turn.credits > 0 ? (
        <span data-credits="" className="ml-auto text-[11.5px] text-subtle">
          {t(turn.credits === 1 ? "turn.credit" : "turn.credits", { n: formatNumber(lang, turn.credits) })}
        </span>
      ) : null}
    </div>
  );
}

/** The reply's blocks in order. */
function Blocks({ turn, showThinking, defer }: { turn: Turn; showThinking: boolean; defer: boolean }) {
  const labels = useCopyLabels();
  const running = turn.status === "running";
  const end = running ? undefined : turnEnd(turn);
  return (
    <>
      {turn.blocks.map((block) => {
        switch (block.type) {
          case "reasoning":
            return (
              <ReasoningView
                key={block.id}
                text={block.text}
                startedAt={block.startedAt}
                ms={block.ms}
                live={running && block.ms === null}
                showText={showThinking}
                endedAt={end}
              />
            );
          case "text":
            return (
              <ReplyBoundary key={block.id} text={block.text}>
                <MarkdownView text={block.text} labels={labels} live={running} cacheKey={replyCacheKey(turn.id, block.id)} defer={defer} />
              </ReplyBoundary>
            );
          case "tool":
            return <ToolCallView key={block.id} block={block} />;
          case "notice":
            return <NoticeView key={block.id} block={block} />;
          default:
            return null;
        }
      })}
    </>
  );
}

export const TurnView = memo(function TurnView({ turn, index, isLast, running }: { turn: Turn; index: number; isLast: boolean; running: boolean }) {
  const t = useT();
  const chat = useStore(appStore, (state) => state.session.mode === "chat");
  const showThinking = useStore(appStore, (state) => state.settings.showThinking);
  const [editing, setEditing] = useState(false);
  const compact = turn.kind === "compact";
  const editable = chat && isLast && !running && turn.status !== "running" && turn.prompt.length > 0 && !compact;

  useEffect(() => {
    if (!editable) return;
    const open = () => setEditing(true);
    window.addEventListener(EDIT_LAST_EVENT, open);
    return () => window.removeEventListener(EDIT_LAST_EVENT, open);
  }, [editable]);
  useEffect(() => {
    if (!editable) setEditing(false);
  }, [editable]);

  if (compact) return <CompactDivider turn={turn} />;
  const since = turn.status === "running" ? waitingSince(turn) : null;
  return (
    <section data-turn={turn.id} className="py-3">
      {editing ? (
        <PromptEditor initial={turn.prompt} onDone={() => setEditing(false)} />
      ) : (
        <div className="group flex items-start justify-end gap-1.5">
          {editable ? (
            <button
              type="button"
              data-action="edit-last"
              title={t("chatx.editLabel")}
              aria-label={t("chatx.editLabel")}
              onClick={() => setEditing(true)}
              className="mt-1.5 rounded-md p-1 text-subtle opacity-0 group-hover:opacity-100 hover:bg-surface-3 hover:text-fg focus-visible:opacity-100"
            >
              <IconPencil className="h-3.5 w-3.5" />
            </button>
          ) : null}
          <div
            data-prompt=""
            className="selectable max-w-[85%] rounded-2xl rounded-tr-md bg-bubble px-4 py-2.5 text-[14.5px] leading-relaxed whitespace-pre-wrap text-fg [overflow-wrap:anywhere]"
          >
            {turn.prompt}
          </div>
        </div>
      )}
      <div data-reply="" className="mt-3">
        <div className="mb-1.5 flex items-center gap-2">
          <LogoTile size={26} />
          <span className="font-display text-[13.5px] font-bold text-fg">Vexlo</span>
        </div>
        <ReplyBoundary text={turnText(turn)}>
          {/* Only the last turn's replies are parsed in the frame that first draws them: the others
              that come into view with it (or as the view scrolls) become Markdown in the tasks after. */}
          <Blocks turn={turn} showThinking={showThinking} defer={!isLast} />
        </ReplyBoundary>
        {since !== null ? <ReasoningView text="" startedAt={since} ms={null} live showText={false} /> : null}
        {turn.changes.length > 0 ? <ChangesBox turn={turn} index={index} running={running} /> : null}
        {turn.status !== "running" ? <TurnFooter turn={turn} index={index} isLast={isLast} running={running} chat={chat} /> : null}
      </div>
    </section>
  );
});
