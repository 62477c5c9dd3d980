// The followed order: its phase, checked 600 ms after the panel opens and
// then every 4 s until a final phase, for at most 15 minutes; a check can be
// asked for at any time.

import { useEffect, useState } from "react";
import { useStore } from "zustand";

import { appStore } from "../../engine/store";
import { formatDate } from "../../i18n/format";
import { useT } from "../../i18n/useT";
import { openServiceLink, openSettings } from "../actions";
import { Notice, Spinner } from "../components/bits";
import { cx } from "../components/cx";
import { useMounted } from "../components/hooks";
import { IconCheckCircle, IconExternal, IconWarning } from "../components/icons";
import { BUTTON_PRIMARY, BUTTON_SECONDARY } from "../components/looks";
import {
  afterCheck,
  CHECK_EVERY_MS,
  CHECKING_LIMIT_MS,
  checkOrder,
  FIRST_CHECK_MS,
  isFinalPhase,
  type CheckoutWaiting,
} from "./checkoutOrder";

const boxTones: Record<string, string> = {
  finished: "border-success/40 bg-success-soft",
  attention: "border-danger/40 bg-danger-soft",
  failed: "border-danger/40 bg-danger-soft",
  expired: "border-warning/40 bg-warning-soft",
};

export function CheckoutProgress({
  waiting,
  setWaiting,
  planName,
  support,
  error,
  onRetry,
  onOpenFailed,
}: {
  waiting: CheckoutWaiting;
  setWaiting: (update: (current: CheckoutWaiting | null) => CheckoutWaiting | null) => void;
  planName: string;
  support: string;
  error: string | null;
  onRetry: () => void;
  /** The payment page could not be opened again. */
  onOpenFailed: () => void;
}) {
  const t = useT();
  const lang = useStore(appStore, (state) => state.settings.lang);
  const [openedAt] = useState(() => Date.now());
  const [checking, setChecking] = useState(false);
  const mounted = useMounted();
  const { orderId, phase, stopped } = waiting;
  const final = isFinalPhase(phase);

  async function runCheck(): Promise<void> {
    const check = await checkOrder(waiting, openedAt);
    if (mounted.current) setWaiting((current) => (current ? afterCheck(current, orderId, check) : current));
  }

  useEffect(() => {
    if (final || stopped) return;
    let live = true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const tick = async () => {
      if (Date.now() - openedAt > CHECKING_LIMIT_MS) {
        setWaiting((current) => (current && current.orderId === orderId ? { ...current, stopped: true } : current));
        return;
      }
      await runCheck();
      if (live) timer = setTimeout(() => void tick(), CHECK_EVERY_MS);
    };
    timer = setTimeout(() => void tick(), phase === "loading" ? FIRST_CHECK_MS : CHECK_EVERY_MS);
    return () => {
      live = false;
      clearTimeout(timer);
    };
    // The schedule starts again only when the order, its finality or the stop changes.
  }, [orderId, final, stopped]);

  async function checkNow() {
    setChecking(true);
    setWaiting((current) => (current && current.orderId === orderId ? { ...current, stopped: false } : current));
    await runCheck();
    if (mounted.current) setChecking(false);
  }

  let text: string;
  if (phase === "confirming") text = t("checkout.phase.confirming");
  else if (phase === "finished")
    text = waiting.activeUntil ? t("checkout.phase.finishedUntil", { date: formatDate(lang, waiting.activeUntil) }) : t("checkout.phase.finished", { plan: planName });
  else if (phase === "expired") text = t("checkout.phase.expired");
  else if (phase === "failed") text = t("checkout.phase.failed");
  else if (phase === "attention") text = t("checkout.phase.attention", { support });
  else text = t("checkout.phase.waiting");

  return (
    <div className="space-y-4" data-checkout-progress={phase} data-stopped={stopped ? "" : undefined}>
      {!final ? <p className="text-[13px] leading-relaxed text-muted">{t("checkout.waitingBody")}</p> : null}
      {waiting.reused ? <Notice tone="info">{t("checkout.reused")}</Notice> : null}
      {error !== null ? <Notice tone="error">{error}</Notice> : null}
      <div aria-live="polite" role="status" data-phase-box="" className={cx("rounded-xl border px-4 py-3", boxTones[phase] ?? "border-line bg-surface-2")}>
        <div className="flex items-start gap-2.5 text-[13.5px] text-fg">
          <span className="mt-0.5 shrink-0">
            {phase === "finished" ? (
              <IconCheckCircle className="h-4 w-4 text-success" />
            ) : final ? (
              <IconWarning className="h-4 w-4 text-danger" />
            ) : (
              <Spinner />
            )}
          </span>
          <span data-phase-text="">{text}</span>
        </div>
        <p className="selectable mt-2 font-mono text-[11.5px] text-subtle">{t("checkout.order", { id: orderId })}</p>
        {stopped && !final ? (
          <p className="mt-2 text-[12.5px] text-muted" data-stopped-note="">
            {t("checkout.phase.stopped")}
          </p>
        ) : null}
      </div>
      <div className="flex flex-wrap gap-2">
        {!final && waiting.url !== "" ? (
          <button
            type="button"
            className={BUTTON_SECONDARY}
            data-action="reopen"
            onClick={() => void openServiceLink(waiting.url).then((opened) => opened || onOpenFailed())}
          >
            <IconExternal className="h-3.5 w-3.5" />
            {t("checkout.reopen")}
          </button>
        ) : null}
        {!final ? (
          <button type="button" className={BUTTON_SECONDARY} data-action="check-now" disabled={checking} onClick={() => void checkNow()}>
            {checking ? <Spinner /> : null}
            {t("checkout.checkNow")}
          </button>
        ) : null}
        {final && phase !== "finished" ? (
          <button type="button" className={BUTTON_SECONDARY} data-action="try-again" onClick={onRetry}>
            {t("checkout.tryAgain")}
          </button>
        ) : null}
        {final || stopped ? (
          <button type="button" className={BUTTON_PRIMARY} data-action="done" onClick={() => openSettings("plan")}>
            {t("checkout.done")}
          </button>
        ) : null}
      </div>
    </div>
  );
}
