// The verification dialog: waits for the address to be verified (asking the
// service every 5 s while it is open), resends the e-mail, takes a pasted
// link, and changes a wrong address.

import { useEffect, useState } from "react";
import { useStore } from "zustand";

import { refreshVerification } from "../../engine/accountState";
import { appStore, type Dialog } from "../../engine/store";
import { openDialog } from "../../engine/toasts";
import { useT } from "../../i18n/useT";
import { Notice, Spinner } from "../components/bits";
import { cx } from "../components/cx";
import { useMounted } from "../components/hooks";
import { IconCheckCircle, IconClose, IconMail } from "../components/icons";
import { BUTTON_BLOCK, BUTTON_GHOST, BUTTON_SECONDARY, LINK_BUTTON } from "../components/looks";
import { WindowLayer } from "../components/WindowLayer";
import { ChangeEmailForm } from "./ChangeEmailForm";
import { ResendVerificationButton } from "./ResendVerificationButton";
import { VerificationLinkForm } from "./VerificationLinkForm";

export const VERIFY_POLL_MS = 5_000;

type Mode = "none" | "change" | "paste";

const close = (): void => openDialog(null);

/** While the address is not verified: asks once at once, then every 5 s, until verified or unmounted. */
function useVerificationPoll(verified: boolean): void {
  useEffect(() => {
    if (verified) return;
    void refreshVerification();
    const timer = setInterval(() => void refreshVerification(), VERIFY_POLL_MS);
    return () => clearInterval(timer);
  }, [verified]);
}

export function VerifyEmailDialog({ token }: Dialog) {
  const t = useT();
  const verified = useStore(appStore, (state) => state.emailVerified === true);
  const email = useStore(appStore, (state) => state.user?.email ?? "");
  const pasted = typeof token === "string" ? token : undefined;
  const [mode, setMode] = useState<Mode>(pasted ? "paste" : "none");
  const [message, setMessage] = useState<string | null>(null);
  const [checking, setChecking] = useState(false);
  useVerificationPoll(verified);

  const mounted = useMounted();

  async function check() {
    setMessage(null);
    setChecking(true);
    const answer = await refreshVerification();
    if (!mounted.current) return;
    setChecking(false);
    if (answer !== true) setMessage("verify.stillUnverified");
  }

  const toggle = (next: Mode) => setMode((current) => (current === next ? "none" : next));

  return (
    <WindowLayer label={t("verify.title")} dataAttr="verify" onClose={close} translucent>
      <div className="relative flex min-h-full items-start justify-center px-6 py-12" data-verify-state={verified ? "verified" : "unverified"}>
        <button
          type="button"
          aria-label={t("common.close")}
          title={t("common.close")}
          data-action="close-verify"
          onClick={close}
          className="absolute right-4 top-4 rounded-md p-1.5 text-subtle hover:bg-surface-2 hover:text-fg"
        >
          <IconClose className="h-4 w-4" />
        </button>
        <div className="w-full max-w-[460px]">
          <div className="mb-6 flex flex-col items-center text-center">
            <span
              className={cx(
                "inline-flex h-14 w-14 items-center justify-center rounded-2xl border",
                verified ? "border-success/40 bg-success-soft text-success" : "border-primary-line bg-primary-soft text-primary-text",
              )}
            >
              {verified ? <IconCheckCircle className="h-7 w-7" /> : <IconMail className="h-7 w-7" />}
            </span>
            <h1 className="mt-5 font-display text-[24px] font-semibold tracking-tight text-fg">{t(verified ? "verify.done" : "verify.title")}</h1>
            {verified ? null : (
              <p className="mt-1.5 text-[14px] leading-relaxed text-muted" data-verify-body="">
                {t("verify.body", { email })}
              </p>
            )}
          </div>
          {verified ? (
            // Takes the focus when it appears too (the dialog turns verified while open), so Enter goes on.
            <button type="button" className={BUTTON_BLOCK} data-autofocus="" autoFocus data-action="continue" onClick={close}>
              {t("verify.continue")}
            </button>
          ) : (
            <>
              <div className="space-y-4 rounded-2xl border border-line bg-surface/80 p-5 shadow-card">
                <p className="flex items-center gap-2 text-[13px] text-muted" data-verify-waiting="">
                  <Spinner /> {t("verify.waiting")}
                </p>
                <Notice tone="warn">{t("verify.trialNote")}</Notice>
                {message !== null ? <Notice tone="info">{t(message)}</Notice> : null}
                <div className="flex flex-wrap gap-2">
                  <ResendVerificationButton />
                  <button
                    type="button"
                    className={BUTTON_SECONDARY}
                    data-action="check"
                    disabled={checking}
                    onClick={() => void check()}
                  >
                    {checking ? <Spinner /> : null}
                    {t("verify.check")}
                  </button>
                </div>
                <div className="space-y-3 border-t border-line pt-4">
                  <p className="flex flex-wrap items-baseline gap-x-1.5 text-[12.5px] text-muted">
                    {t("verify.wrongEmail")}
                    <button type="button" className={LINK_BUTTON} data-action="change-email" aria-expanded={mode === "change"} onClick={() => toggle("change")}>
                      {t("verify.changeEmail")}
                    </button>
                  </p>
                  <button type="button" className={LINK_BUTTON} data-action="paste-link" aria-expanded={mode === "paste"} onClick={() => toggle("paste")}>
                    {t("verify.pasteLink")}
                  </button>
                  {mode === "change" ? <ChangeEmailForm compact /> : null}
                  {mode === "paste" ? <VerificationLinkForm initial={pasted} /> : null}
                </div>
              </div>
              <button type="button" className={cx(BUTTON_GHOST, "mt-3 w-full")} data-action="later" onClick={close}>
                {t("verify.later")}
              </button>
            </>
          )}
        </div>
      </div>
    </WindowLayer>
  );
}
