// Sends the verification e-mail again, then counts down before the next
// send: 60 s, or as long as the service's refusal asks.

import { useEffect, useState } from "react";

import { AccountApi } from "../../engine/account";
import { refreshVerification } from "../../engine/accountState";
import { ApiError } from "../../engine/errors";
import { isJsonObject, ownMember } from "../../engine/json";
import { showToast } from "../../engine/toasts";
import { useT } from "../../i18n/useT";
import { apiErrorText } from "../actions";
import { Spinner } from "../components/bits";
import { BUTTON_SECONDARY } from "../components/looks";

const resendPauseMs = 60_000;
const tickMs = 500;

/** Whole seconds left until `until` (never below 0). */
export function secondsLeft(until: number, now: number): number {
  return Math.max(0, Math.ceil((until - now) / 1000));
}

export function ResendVerificationButton({ className }: { className?: string }) {
  const t = useT();
  const [until, setUntil] = useState(0);
  const [now, setNow] = useState(() => Date.now());
  const [busy, setBusy] = useState(false);
  const remaining = secondsLeft(until, now);

  useEffect(() => {
    if (until <= Date.now()) return;
    setNow(Date.now());
    const timer = setInterval(() => {
      const time = Date.now();
      setNow(time);
      if (time >= until) clearInterval(timer);
    }, tickMs);
    return () => clearInterval(timer);
  }, [until]);

  async function resend() {
    setBusy(true);
    try {
      const reply = await AccountApi.resendVerification();
      if (isJsonObject(reply) && ownMember(reply, "status") === "already_verified") {
        showToast("success", t("verify.already"));
        void refreshVerification();
      } else {
        showToast("success", t("verify.resent"));
      }
      setUntil(Date.now() + resendPauseMs);
    } catch (error) {
      showToast("error", apiErrorText(error));
      const wait = error instanceof ApiError ? error.extra["retryAfterSeconds"] : undefined;
      if (typeof wait === "number" && Number.isFinite(wait)) setUntil(Date.now() + wait * 1000);
    } finally {
      setNow(Date.now());
      setBusy(false);
    }
  }

  return (
    <button
      type="button"
      data-action="resend"
      disabled={busy || remaining > 0}
      onClick={() => void resend()}
      className={className ?? BUTTON_SECONDARY}
    >
      {busy ? <Spinner /> : null}
      {remaining > 0 ? t("verify.resendIn", { s: remaining }) : t("verify.resend")}
    </button>
  );
}
