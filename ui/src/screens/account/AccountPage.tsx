// The account tab: profile and verification, password, address, signed-in
// devices and sign-out, the administration link, and deletion.

import { useStore } from "zustand";

import { loadAccount } from "../../engine/accountState";
import { signOut } from "../../engine/signIn";
import { appStore } from "../../engine/store";
import { formatDate } from "../../i18n/format";
import { useT } from "../../i18n/useT";
import { openServicePage, openVerify } from "../actions";
import { readAccountView } from "../billing/billingData";
import { Badge, Card, Notice } from "../components/bits";
import { useLoad } from "../components/hooks";
import { IconExternal, IconSignOut } from "../components/icons";
import { RequestLine } from "../components/RequestLine";
import { BUTTON_GHOST, BUTTON_SECONDARY } from "../components/looks";
import { FactList, SettingsPageHeader } from "../settings/blocks";
import { ChangeEmailForm } from "../verify/ChangeEmailForm";
import { ActiveSessions } from "./ActiveSessions";
import { ChangePasswordForm } from "./ChangePasswordForm";
import { DeleteAccountForm } from "./DeleteAccountForm";

function ProfileCard() {
  const t = useT();
  const lang = useStore(appStore, (state) => state.settings.lang);
  const user = useStore(appStore, (state) => state.user);
  const verified = useStore(appStore, (state) => state.emailVerified);
  const joined = readAccountView(useStore(appStore, (state) => state.account))?.createdAt ?? user?.createdAt ?? null;
  const badge =
    verified === null ? null : verified ? <Badge tone="success">{t("account.verified")}</Badge> : <Badge tone="warning">{t("account.unverified")}</Badge>;
  return (
    <Card title={t("account.profile")} actions={badge} dataAttr="profile">
      <FactList
        rows={[
          [t("account.email"), <span className="selectable">{user?.email || "—"}</span>],
          [t("account.memberSince"), joined ? formatDate(lang, joined) : "—"],
        ]}
      />
      {verified === false ? (
        <Notice
          tone="warn"
          action={
            <button type="button" className={BUTTON_SECONDARY} data-action="verify-now" onClick={openVerify}>
              {t("account.verifyNow")}
            </button>
          }
        >
          {t("verify.trialNote")}
        </Notice>
      ) : null}
    </Card>
  );
}

export function AccountPage() {
  const t = useT();
  const hasAccount = useStore(appStore, (state) => state.account !== null);
  const admin = useStore(appStore, (state) => state.user?.role === "admin");
  const load = useLoad(loadAccount);
  return (
    <div className="space-y-5" data-page="account">
      <div>
        <SettingsPageHeader title={t("sections.account")} />
        {load.failure && !hasAccount ? <RequestLine load={load} showLoading={false} /> : null}
      </div>
      <ProfileCard />
      <Card title={t("account.changePassword")} dataAttr="password">
        <ChangePasswordForm />
      </Card>
      <Card title={t("account.changeEmail")} dataAttr="email">
        <ChangeEmailForm />
      </Card>
      <Card title={t("account.sessions")} dataAttr="sessions">
        <p className="text-[12.5px] text-subtle">{t("account.sessionsHint")}</p>
        <ActiveSessions />
        <div className="border-t border-line pt-3">
          <button type="button" className={BUTTON_GHOST} data-action="sign-out" onClick={() => void signOut()}>
            <IconSignOut className="h-4 w-4" />
            {t("account.signOut")}
          </button>
        </div>
      </Card>
      {admin ? (
        <Card title={t("account.adminTitle")} dataAttr="admin">
          <p className="text-[13px] text-muted">{t("account.adminBody")}</p>
          <button type="button" className={BUTTON_SECONDARY} data-action="admin" onClick={() => void openServicePage("/admin")}>
            <IconExternal className="h-3.5 w-3.5" />
            {t("account.adminOpen")}
          </button>
        </Card>
      ) : null}
      <Card title={t("account.deleteTitle")} tone="danger" dataAttr="delete">
        <DeleteAccountForm />
      </Card>
    </div>
  );
}
