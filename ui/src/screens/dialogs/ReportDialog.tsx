// Reporting a reply: a reason, optional details, what will be sent, and the
// prompt before the reply when the user includes it.

import { useEffect, useId, useRef, useState } from "react";
import { useStore } from "zustand";

import { AccountApi, reportReasons, type ReportReason } from "../../engine/account";
import { appStore, type Dialog } from "../../engine/store";
import { openDialog, showToast } from "../../engine/toasts";
import { turnText } from "../../engine/turn";
import { useT } from "../../i18n/useT";
import { apiErrorText, checkUnauthorized } from "../actions";
import { Notice } from "../components/bits";
import { Checkbox, TextArea } from "../components/fields";
import { Modal, ModalButtons } from "../components/Modal";
import { MAX_DETAILS_CHARS, reportBody } from "./report";

const close = () => openDialog(null);

const quoteBox =
  "selectable thin-scroll max-h-[8rem] overflow-y-auto rounded-lg border border-line bg-surface-2 px-3 py-2 text-[12.5px] leading-relaxed whitespace-pre-wrap [overflow-wrap:anywhere] text-fg";

export function ReportDialog(dialog: Dialog) {
  const t = useT();
  const turnIndex = dialog["turnIndex"] as number;
  const turn = useStore(appStore, (state) => (Number.isInteger(turnIndex) ? state.session.turns[turnIndex] : undefined));
  const [reason, setReason] = useState<ReportReason>("other");
  const [details, setDetails] = useState("");
  const [includeContext, setIncludeContext] = useState(false);
  const [sending, setSending] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const radioName = useId();
  const alert = useRef<HTMLDivElement>(null);
  // The failure shows under the form: it is scrolled into view.
  useEffect(() => {
    if (error !== null) alert.current?.scrollIntoView({ block: "nearest" });
  }, [error]);
  if (!turn) return null;

  const reply = turnText(turn);
  const hasPrompt = turn.prompt.trim().length > 0;
  const submit = async () => {
    setError(null);
    setSending(true);
    try {
      await AccountApi.report(reportBody(turn, { reason, details, includeContext }));
      showToast("success", t("chatx.reportSent"));
      close();
    } catch (failure) {
      checkUnauthorized(failure);
      setError(apiErrorText(failure));
    } finally {
      setSending(false);
    }
  };

  return (
    <Modal
      title={t("chatx.reportTitle")}
      description={t("chatx.reportDescription")}
      onClose={close}
      dataAttr="report"
      wide
      footer={
        <ModalButtons
          cancelLabel={t("common.cancel")}
          onCancel={close}
          confirmLabel={t("chatx.reportSubmit")}
          confirmAction="report-submit"
          busy={sending}
          disabled={reply.trim().length === 0}
          onConfirm={() => void submit()}
        />
      }
    >
      <div className="space-y-4">
        <div role="radiogroup" aria-label={t("chatx.reportTitle")} className="space-y-1.5">
          {reportReasons.map((option) => (
            <label key={option} className="flex items-center gap-2.5 text-[13px] text-fg">
              <input
                type="radio"
                name={radioName}
                data-reason={option}
                checked={reason === option}
                onChange={() => setReason(option)}
                className="h-4 w-4 accent-[var(--primary-strong)]"
              />
              {t(`chatx.reasons.${option}`)}
            </label>
          ))}
        </div>
        <TextArea
          label={`${t("chatx.details")} (${t("auth.optional")})`}
          rows={3}
          maxLength={MAX_DETAILS_CHARS}
          value={details}
          onChange={(event) => setDetails(event.target.value)}
        />
        <div className="space-y-2 rounded-xl border border-line px-3.5 py-3">
          <div className="text-[13px] font-semibold text-fg">{t("chatx.willSend")}</div>
          <p className="text-[12.5px] leading-relaxed text-muted">{t("chatx.willSendBody")}</p>
          <div className="text-[11px] font-semibold tracking-wide text-subtle uppercase">{t("chatx.reportedReply")}</div>
          <div data-report-preview="" className={quoteBox}>
            {reply}
          </div>
          {hasPrompt ? (
            <>
              <Checkbox
                name="include-context"
                checked={includeContext}
                onChange={setIncludeContext}
                label={t("chatx.includeContext")}
                extra={<p className="mt-0.5 ml-6.5 text-[12px] text-subtle">{t("chatx.includeContextHint")}</p>}
              />
              {includeContext ? (
                <>
                  <div className="text-[11px] font-semibold tracking-wide text-subtle uppercase">{t("chatx.precedingMessage")}</div>
                  <div data-report-context="" className={quoteBox}>
                    {turn.prompt}
                  </div>
                </>
              ) : null}
            </>
          ) : (
            <p className="text-[12.5px] text-subtle">{t("chatx.noContext")}</p>
          )}
        </div>
        {error ? (
          <div ref={alert}>
            <Notice tone="error">{error}</Notice>
          </div>
        ) : null}
      </div>
    </Modal>
  );
}
