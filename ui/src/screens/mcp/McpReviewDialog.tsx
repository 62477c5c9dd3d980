// The review of the open project's MCP servers: for each server that awaits
// the user's decision, exactly what approving it lets run (program, arguments
// and every value written in the project file, or the mark of a value the
// user is asked for) and, for a changed one, what changed since the approval.

import { useEffect, useState } from "react";
import { useStore } from "zustand";

import { changedFields, mcpErrorText, mcpPanel, refreshOverview, serversWaitingForReview } from "../../engine/mcpActions";
import { isJsonObject, ownMember } from "../../engine/json";
import { revealedString } from "../../engine/text";
import { appStore, type Dialog } from "../../engine/store";
import { openDialog } from "../../engine/toasts";
import { useT } from "../../i18n/useT";
import { Spinner } from "../components/bits";
import { Chevron } from "../blocks/ChangeRow";
import { IconPlug, IconWarning } from "../components/icons";
import { BUTTON_PRIMARY, BUTTON_SECONDARY } from "../components/looks";
import { Modal } from "../components/Modal";
import { McpDefinitionView } from "./McpDefinitionView";
import { McpStatusBadge } from "./McpStatusBadge";
import { readServer } from "./mcpView";
import type { JsonObject } from "../../engine/json";
import { McpActionError } from "./McpActionError";

/** The dialog to show when one opened from another closes: `back` when it names one. */
export function dialogBehind(dialog: Dialog): Dialog | null {
  const back = ownMember(dialog as unknown as JsonObject, "back");
  return isJsonObject(back) && typeof ownMember(back, "kind") === "string" ? (back as Dialog) : null;
}

function ReviewBox({ raw, error, onResult }: { raw: JsonObject; error: string; onResult: (name: string, error: string) => void }) {
  const t = useT();
  const s = readServer(raw);
  const [busy, setBusy] = useState<"approve" | "decline" | null>(null);
  const [beforeOpen, setBeforeOpen] = useState(false);

  const decide = async (approve: boolean) => {
    setBusy(approve ? "approve" : "decline");
    const failure = await mcpPanel.review(s.name, s.defHash, approve);
    setBusy(null);
    onResult(s.name, failure ?? "");
    // A refusal may mean that the file changed: show the definition as it is now.
    if (failure !== null) await refreshOverview();
  };

  const what = s.review === "changed" ? changedFields(ownMember(raw, "previous"), ownMember(raw, "transport")) : [];
  return (
    <section data-review-server={s.name} className="space-y-3 rounded-2xl border border-line bg-surface/70 px-4 py-3.5">
      <div className="flex flex-wrap items-center gap-2">
        <IconPlug className="h-4 w-4 shrink-0 text-muted" />
        <span className="selectable min-w-0 font-mono text-[13.5px] font-semibold text-fg [overflow-wrap:anywhere]">{revealedString(s.name)}</span>
        <McpStatusBadge s={s} />
      </div>
      {what.length > 0 ? (
        <p data-changed-note="" className="flex items-start gap-1.5 text-[12.5px] text-warning">
          <IconWarning className="mt-0.5 h-3.5 w-3.5 shrink-0" />
          {t("mcp.reviewDialog.changedNote", { what: what.map((part) => t(`mcp.reviewDialog.what.${part}`)).join(", ") })}
        </p>
      ) : null}
      <McpDefinitionView tr={s.transport} secrets={s.secrets} changesFrom={s.review === "changed" ? s.previous : null} />
      {s.previous ? (
        <div data-before-section="">
          <button
            type="button"
            data-action="toggle-before"
            aria-expanded={beforeOpen}
            className="inline-flex items-center gap-1 text-[12.5px] font-medium text-muted hover:text-fg"
            onClick={() => setBeforeOpen((open) => !open)}
          >
            <Chevron open={beforeOpen} />
            {t("mcp.reviewDialog.before")}
          </button>
          {beforeOpen ? (
            <div className="mt-2 border-l-2 border-line pl-3">
              <McpDefinitionView tr={s.previous} dimmed />
            </div>
          ) : null}
        </div>
      ) : null}
      {s.error ? <p className="selectable text-[12.5px] text-danger [overflow-wrap:anywhere]">{mcpErrorText(s.error)}</p> : null}
      <McpActionError text={error} name="review" />
      <div className="flex gap-2">
        <button type="button" data-action="approve" className={BUTTON_PRIMARY} disabled={busy !== null} onClick={() => void decide(true)}>
          {busy === "approve" ? <Spinner /> : null}
          {t("mcp.reviewDialog.approve")}
        </button>
        <button type="button" data-action="decline" className={BUTTON_SECONDARY} disabled={busy !== null} onClick={() => void decide(false)}>
          {busy === "decline" ? <Spinner /> : null}
          {t("mcp.reviewDialog.decline")}
        </button>
      </div>
    </section>
  );
}

export function McpReviewDialog(dialog: Dialog) {
  const t = useT();
  const overview = useStore(appStore, (state) => state.mcp);
  const project = useStore(appStore, (state) => state.project);
  const [errors, setErrors] = useState<ReadonlyMap<string, string>>(new Map());
  useEffect(() => {
    void refreshOverview();
  }, []);
  const close = () => openDialog(dialogBehind(dialog));
  const waiting = serversWaitingForReview(overview);

  return (
    <Modal
      wide
      title={t("mcp.reviewDialog.title")}
      onClose={close}
      dataAttr="mcp-review"
      footer={
        <button type="button" data-action="later" className={BUTTON_SECONDARY} onClick={close}>
          {t("mcp.reviewDialog.later")}
        </button>
      }
    >
      <p className="mb-3 text-[13px] leading-relaxed text-muted">{t("mcp.reviewDialog.intro", { name: project?.name ?? "" })}</p>
      {waiting.length === 0 ? <p className="text-[13px] text-subtle">{t("mcp.reviewDialog.none")}</p> : null}
      <div className="space-y-3">
        {waiting.map((raw) => {
          const name = String(ownMember(raw, "name") ?? "");
          return (
            <ReviewBox
              key={String(ownMember(raw, "key") ?? name)}
              raw={raw}
              error={errors.get(name) ?? ""}
              onResult={(server, text) => setErrors((old) => new Map(old).set(server, text))}
            />
          );
        })}
      </div>
    </Modal>
  );
}
