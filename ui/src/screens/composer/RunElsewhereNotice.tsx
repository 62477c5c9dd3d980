// The notice about a run in another session: what it waits for, or that it
// works, with the way there.

import { useStore } from "zustand";

import { runIsElsewhere } from "../../engine/persistence/sessions";
import { goToRunningSession } from "../../engine/run/runningSession";
import { appStore, type AppState } from "../../engine/store";
import { useT } from "../../i18n/useT";
import { cx } from "../components/cx";
import { IconShield } from "../components/icons";
import { BUTTON_SECONDARY } from "../components/looks";

/** What the run in another session waits for: "approval", "answer", or null while it works (or there is none). */
function elsewhereWait(state: AppState): "approval" | "answer" | null {
  if (!runIsElsewhere(state)) return null;
  if (state.run!.pendingApproval) return "approval";
  return state.run!.pendingQuestion ? "answer" : null;
}

export function RunElsewhereNotice() {
  const t = useT();
  const elsewhere = useStore(appStore, runIsElsewhere);
  const title = useStore(appStore, (state) => state.run?.session.title ?? "");
  const wait = useStore(appStore, elsewhereWait);
  if (!elsewhere) return null;
  const name = title.length > 0 ? title : t("sidebar.newSession");
  const waiting = wait !== null;
  return (
    <div
      data-run-notice={waiting ? "approval" : "running"}
      className={cx(
        "flex items-center gap-2.5 rounded-xl border px-3.5 py-2 text-[13px]",
        waiting ? "border-warning/45 bg-warning-soft text-fg" : "border-line bg-surface-2 text-muted",
      )}
    >
      {waiting ? (
        <IconShield className="h-4 w-4 shrink-0 text-warning" />
      ) : (
        <span className="mx-1 h-2 w-2 shrink-0 animate-pulse rounded-full bg-primary" aria-hidden="true" />
      )}
      <span className="min-w-0 flex-1 [overflow-wrap:anywhere]">
        {wait === "approval"
          ? t("run.awaitingApproval", { title: name })
          : wait === "answer"
            ? t("run.awaitingAnswer", { title: name })
            : t("run.busyHint")}
      </span>
      <button type="button" data-action="goto-run" className={BUTTON_SECONDARY} onClick={() => void goToRunningSession()}>
        {t(waiting ? "run.go" : "run.goTo")}
      </button>
    </div>
  );
}
