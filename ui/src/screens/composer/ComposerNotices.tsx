// The notices above the composer's text box: the project's MCP servers that
// wait for review, the weekly usage nearing its limit, and where chats are
// kept. All of them give way while a run works in another session.

import { useStore } from "zustand";

import { isJsonObject, ownMember } from "../../engine/json";
import { serversWaitingForReview } from "../../engine/mcpActions";
import { runIsElsewhere } from "../../engine/persistence/sessions";
import { changeSettings } from "../../engine/settings";
import { appStore, type AppState } from "../../engine/store";
import { openDialog } from "../../engine/toasts";
import { useT } from "../../i18n/useT";
import { Notice } from "../components/bits";
import { IconWarning } from "../components/icons";
import { BUTTON_GHOST, BUTTON_SECONDARY, LINK_BUTTON } from "../components/looks";
import { openPlans, openSettings } from "../actions";

/** The usage warning shows from 80 % up to, not including, 100 %. */
export function usageWarningPercent(usage: unknown): number | null {
  const percent = isJsonObject(usage) ? ownMember(usage, "percent") : undefined;
  if (typeof percent !== "number" || !Number.isFinite(percent)) return null;
  const rounded = Math.round(percent);
  return rounded >= 80 && rounded < 100 ? rounded : null;
}

const needsReview = (state: AppState) => state.mode === "code" && serversWaitingForReview(state.mcp).length > 0;

export function McpReviewBanner() {
  const t = useT();
  const shown = useStore(appStore, needsReview);
  if (!shown) return null;
  return (
    <div className="mx-auto w-full max-w-[48rem]" data-mcp-banner="">
      <Notice
        tone="warn"
        action={
          <button type="button" className={BUTTON_SECONDARY} onClick={() => openDialog({ kind: "mcpReview" })}>
            {t("mcp.bannerAction")}
          </button>
        }
      >
        {t("mcp.banner")}
      </Notice>
    </div>
  );
}

function UsageWarning() {
  const t = useT();
  const percent = useStore(appStore, (state) => usageWarningPercent(state.usage));
  if (percent === null) return null;
  return (
    <div
      data-usage-warning=""
      className="flex items-center gap-2.5 rounded-xl border border-warning/40 bg-warning-soft px-3.5 py-2 text-[13px] text-fg"
    >
      <IconWarning className="h-4 w-4 shrink-0 text-warning" />
      <span className="min-w-0 flex-1">{t("usageX.warning", { percent })}</span>
      <button type="button" className={LINK_BUTTON} onClick={openPlans}>
        {t("usageX.seePlans")}
      </button>
    </div>
  );
}

function LocalDataNotice() {
  const t = useT();
  const shown = useStore(appStore, (state) => state.mode === "chat" && !state.settings.localNoticeDismissed);
  if (!shown) return null;
  return (
    <div data-local-notice="" className="flex items-start gap-3 rounded-xl border border-line bg-surface-2 px-3.5 py-2.5 text-[13px]">
      <div className="min-w-0 flex-1 leading-relaxed">
        <div className="font-semibold text-fg">{t("chatx.noticeTitle")}</div>
        <span className="text-muted">{t("chatx.noticeBody")}</span>{" "}
        <button type="button" className={LINK_BUTTON} onClick={() => openSettings("data")}>
          {t("chatx.noticeBackup")}
        </button>
      </div>
      <button
        type="button"
        data-action="dismiss-local-notice"
        className={BUTTON_GHOST}
        onClick={() => void changeSettings({ localNoticeDismissed: true })}
      >
        {t("chatx.noticeDismiss")}
      </button>
    </div>
  );
}

export function ComposerNotices() {
  const elsewhere = useStore(appStore, runIsElsewhere);
  if (elsewhere) return null;
  return (
    <>
      <McpReviewBanner />
      <UsageWarning />
      <LocalDataNotice />
    </>
  );
}
