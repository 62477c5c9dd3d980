// The account's signed-in devices, and signing out all but this one.

import { useState } from "react";
import { useStore } from "zustand";

import { AccountApi } from "../../engine/account";
import { isJsonObject, ownMember } from "../../engine/json";
import { appStore } from "../../engine/store";
import { showToast } from "../../engine/toasts";
import { formatDateTime } from "../../i18n/format";
import { useT } from "../../i18n/useT";
import { apiErrorText } from "../actions";
import { Badge } from "../components/bits";
import { useLoad } from "../components/hooks";
import { BUTTON_SECONDARY } from "../components/looks";
import { ConfirmDialog } from "../components/Modal";
import { RequestLine } from "../components/RequestLine";
import { listOrUnavailable } from "../serviceList";

interface SignedInSession {
  app: boolean;
  current: boolean;
  createdAt: string | null;
  lastUsedAt: string | null;
}

function readSession(value: unknown): SignedInSession | null {
  if (!isJsonObject(value)) return null;
  const date = (name: string) => {
    const member = ownMember(value, name);
    return typeof member === "string" ? member : null;
  };
  return { app: ownMember(value, "kind") === "bearer", current: ownMember(value, "current") === true, createdAt: date("createdAt"), lastUsedAt: date("lastUsedAt") };
}

const loadSessions = () => listOrUnavailable(AccountApi.sessions, "sessions", readSession);

export function ActiveSessions() {
  const t = useT();
  const lang = useStore(appStore, (state) => state.settings.lang);
  const sessions = useLoad(loadSessions);
  const [confirming, setConfirming] = useState(false);
  const [busy, setBusy] = useState(false);
  const when = (date: string | null) => (date !== null ? formatDateTime(lang, date) : "—");

  async function revoke() {
    setBusy(true);
    try {
      const reply = await AccountApi.revokeOtherSessions();
      const revoked = isJsonObject(reply) ? ownMember(reply, "revoked") : undefined;
      showToast("success", t("account.signedOutOthers", { n: typeof revoked === "number" ? revoked : 0 }));
      setConfirming(false);
      sessions.reload();
    } catch (error) {
      showToast("error", apiErrorText(error));
    } finally {
      setBusy(false);
    }
  }

  if (sessions.value === "unavailable") return <p className="text-[13px] text-muted" data-sessions="unavailable">{t("account.sessionsUnavailable")}</p>;
  const list = sessions.value ?? null;
  return (
    <div className="space-y-3" data-sessions="">
      <RequestLine load={sessions} />
      {list ? (
        <ul className="divide-y divide-line">
          {list.map((session, index) => (
            <li key={index} data-session={session.app ? "app" : "web"} className="py-2 first:pt-0 last:pb-0">
              <div className="flex items-center gap-2 text-[13.5px] font-medium text-fg">
                {t(session.app ? "account.sessionApp" : "account.sessionWeb")}
                {session.current ? <Badge tone="primary">{t("account.thisDevice")}</Badge> : null}
              </div>
              <div className="text-[12px] text-subtle">
                {t("account.signedIn", { date: when(session.createdAt) })} · {t("account.lastUsed", { date: when(session.lastUsedAt) })}
              </div>
            </li>
          ))}
        </ul>
      ) : null}
      {list?.some((session) => !session.current) ? (
        <button type="button" className={BUTTON_SECONDARY} data-action="sign-out-others" onClick={() => setConfirming(true)}>
          {t("account.signOutOthers")}
        </button>
      ) : null}
      {confirming ? (
        <ConfirmDialog
          title={t("account.signOutOthersTitle")}
          body={t("account.signOutOthersBody")}
          confirmLabel={t("account.signOutOthers")}
          cancelLabel={t("common.cancel")}
          busy={busy}
          dataAttr="sign-out-others"
          onConfirm={() => void revoke()}
          onClose={() => setConfirming(false)}
        />
      ) : null}
    </div>
  );
}
