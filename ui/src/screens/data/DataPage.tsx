// The data tab: the chats on this computer, the wipe-on-sign-out preference,
// the account data the service keeps, the recorded consents and how the
// program treats data.

import { useState } from "react";
import { useStore } from "zustand";

import { AccountApi, legalDocuments } from "../../engine/account";
import { downloadAccountData } from "../../engine/persistence/dataActions";
import { isJsonObject, ownMember } from "../../engine/json";
import { appStore } from "../../engine/store";
import { showToast } from "../../engine/toasts";
import { textOr } from "../../i18n";
import { formatDate } from "../../i18n/format";
import { useT } from "../../i18n/useT";
import { apiErrorText } from "../actions";
import { Badge, Card, Spinner } from "../components/bits";
import { Checkbox } from "../components/fields";
import { useLoad, useMounted } from "../components/hooks";
import { IconDownload } from "../components/icons";
import { BUTTON_SECONDARY } from "../components/looks";
import { RequestLine } from "../components/RequestLine";
import { PrivacySummary } from "../help/PrivacySummary";
import { LegalDocLink } from "../LegalDocLink";
import { SettingsPageHeader } from "../settings/blocks";
import { listOrUnavailable } from "../serviceList";
import { LocalDataCard } from "./LocalDataCard";
import { UnreadDocumentsCard } from "./UnreadDocumentsCard";

/** The stored preference; false when the request fails. */
async function loadWipePreference(): Promise<boolean> {
  try {
    const reply = await AccountApi.preferences();
    return isJsonObject(reply) && ownMember(reply, "clearLocalChatsOnLogout") === true;
  } catch {
    return false;
  }
}

function WipeOnLogoutSetting() {
  const t = useT();
  const stored = useLoad(loadWipePreference);
  const [saving, setSaving] = useState(false);

  async function change(value: boolean) {
    setSaving(true);
    try {
      const reply = await AccountApi.setPreferences(value);
      stored.set(isJsonObject(reply) && ownMember(reply, "clearLocalChatsOnLogout") === true);
      showToast("success", t("data.wipeSaved"));
    } catch (error) {
      showToast("error", apiErrorText(error));
    } finally {
      setSaving(false);
    }
  }

  return (
    <Card dataAttr="wipe-on-logout">
      <Checkbox
        name="wipeOnLogout"
        checked={stored.value === true}
        disabled={stored.loading || saving}
        onChange={(value) => void change(value)}
        label={t("data.wipeOnLogout")}
        extra={<p className="ml-[26px] text-[12px] text-subtle">{t("data.wipeOnLogoutHint")}</p>}
      />
    </Card>
  );
}

function ServerDataCard() {
  const t = useT();
  const [busy, setBusy] = useState(false);
  const mounted = useMounted();

  async function exportData() {
    setBusy(true);
    const name = await downloadAccountData();
    if (name !== null) showToast("success", t("data.exported", { file: name }));
    if (mounted.current) setBusy(false);
  }

  return (
    <Card title={t("data.serverTitle")} dataAttr="server-data">
      <p className="text-[13px] leading-relaxed text-muted">{t("data.serverBody")}</p>
      <button type="button" className={BUTTON_SECONDARY} data-action="export" disabled={busy} onClick={() => void exportData()}>
        {busy ? <Spinner /> : <IconDownload className="h-4 w-4" />}
        {t("data.export")}
      </button>
    </Card>
  );
}

interface Consent {
  documentKey: string;
  accepted: boolean;
  acceptedAt: string | null;
  version: string;
  currentVersion: string | null;
  upToDate: boolean;
}

function readConsent(value: unknown): Consent | null {
  if (!isJsonObject(value)) return null;
  const key = ownMember(value, "documentKey");
  if (typeof key !== "string" || key === "") return null;
  const textOf = (name: string) => {
    const member = ownMember(value, name);
    return typeof member === "string" ? member : typeof member === "number" ? String(member) : null;
  };
  return {
    documentKey: key,
    accepted: ownMember(value, "accepted") === true,
    acceptedAt: textOf("acceptedAt"),
    version: textOf("version") ?? "—",
    currentVersion: textOf("currentVersion"),
    upToDate: ownMember(value, "upToDate") !== false,
  };
}

const loadConsents = () => listOrUnavailable(AccountApi.consents, "consents", readConsent);

const slugByDocumentKey = new Map<string, string>(Object.entries(legalDocuments).map(([slug, key]) => [key, slug]));

function ConsentName({ documentKey }: { documentKey: string }) {
  const t = useT();
  const slug = slugByDocumentKey.get(documentKey);
  if (slug !== undefined) return <LegalDocLink slug={slug} />;
  return <span className="font-medium text-fg">{textOr(t, `data.consentNames.${documentKey}`, documentKey)}</span>;
}

function ConsentList() {
  const t = useT();
  const lang = useStore(appStore, (state) => state.settings.lang);
  const consents = useLoad(loadConsents);
  if (consents.value === "unavailable") return <p className="text-[13px] text-muted" data-consents="unavailable">{t("data.consentsUnavailable")}</p>;
  const list = consents.value ?? null;
  return (
    <div data-consents="">
      <RequestLine load={consents} />
      {list?.length === 0 ? <p className="text-[13px] text-muted">{t("data.consentsEmpty")}</p> : null}
      {list && list.length > 0 ? (
        <ul className="divide-y divide-line">
          {list.map((consent) => (
            <li key={consent.documentKey} data-consent={consent.documentKey} className="flex flex-wrap items-start justify-between gap-2 py-2 first:pt-0 last:pb-0">
              <div className="min-w-0 text-[13px]">
                <ConsentName documentKey={consent.documentKey} />
                <div className="text-[12px] text-subtle">
                  {t(consent.accepted ? "data.accepted" : "data.declined", { date: consent.acceptedAt ? formatDate(lang, consent.acceptedAt) : "—" })} ·{" "}
                  {t("data.version", { v: consent.version })}
                </div>
              </div>
              {!consent.upToDate && consent.currentVersion !== null ? <Badge tone="warning">{t("data.newer", { v: consent.currentVersion })}</Badge> : null}
            </li>
          ))}
        </ul>
      ) : null}
    </div>
  );
}

export function DataPage() {
  const t = useT();
  return (
    <div className="space-y-5" data-page="data">
      <SettingsPageHeader title={t("sections.data")} />
      <UnreadDocumentsCard />
      <LocalDataCard />
      <WipeOnLogoutSetting />
      <ServerDataCard />
      <Card title={t("data.consentsTitle")} dataAttr="consents">
        <p className="text-[13px] leading-relaxed text-muted">{t("data.consentsBody")}</p>
        <ConsentList />
      </Card>
      <Card title={t("data.privacyTitle")} dataAttr="privacy">
        <PrivacySummary />
      </Card>
    </div>
  );
}
