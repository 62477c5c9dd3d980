// The help tab of the settings: the web site, frequently asked questions, the
// contact form, the legal documents, the privacy summary and the shortcuts.

import { useState } from "react";

import { legalDocuments } from "../../engine/account";
import { appStore } from "../../engine/store";
import { useT } from "../../i18n/useT";
import { SUPPORT_EMAIL } from "../../engine/service";
import { openServicePage } from "../actions";
import { Card } from "../components/bits";
import { cx } from "../components/cx";
import { IconChevronRight, IconExternal, IconFile } from "../components/icons";
import { BUTTON_GHOST } from "../components/looks";
import { SettingsPageHeader } from "../settings/blocks";
import { ContactForm } from "./ContactForm";
import { PrivacySummary } from "./PrivacySummary";
import { ShortcutList } from "./ShortcutList";

export const FAQ_ENTRIES = ["what", "model", "where", "limit", "verify", "forgot", "cancel", "refund", "code", "delete"] as const;

/** The legal documents' slugs, in the order they are listed. */
export const LEGAL_SLUGS = Object.keys(legalDocuments);

export function FaqList() {
  const t = useT();
  const [open, setOpen] = useState<string | null>(null);
  return (
    <div data-faq="" className="divide-y divide-line overflow-hidden rounded-xl border border-line">
      {FAQ_ENTRIES.map((id) => {
        const expanded = open === id;
        return (
          <div key={id} data-faq-entry={id}>
            <button
              type="button"
              aria-expanded={expanded}
              onClick={() => setOpen(expanded ? null : id)}
              className="flex w-full items-center gap-2 px-3.5 py-2.5 text-left text-[13.5px] font-medium text-fg hover:bg-row-hover"
            >
              <IconChevronRight className={cx("h-4 w-4 shrink-0 text-subtle transition-transform", expanded && "rotate-90")} />
              {t(`support.faq.${id}Q`)}
            </button>
            {expanded ? (
              <p className="selectable px-3.5 pb-3 pl-9 text-[13px] leading-relaxed text-muted">{t(`support.faq.${id}A`)}</p>
            ) : null}
          </div>
        );
      })}
    </div>
  );
}

export function LegalDocumentList() {
  const t = useT();
  return (
    <div data-legal-list="" className="grid grid-cols-1 gap-2 sm:grid-cols-2">
      {LEGAL_SLUGS.map((slug) => (
        <button
          key={slug}
          type="button"
          data-legal-doc={slug}
          onClick={() => appStore.setState({ legal: slug })}
          className="flex min-w-0 items-center gap-2 rounded-lg border border-line bg-surface-2 px-3 py-2 text-left text-[13px] text-fg hover:border-line-strong"
        >
          <IconFile className="h-4 w-4 shrink-0 text-subtle" />
          <span className="truncate">{t(`legal.docs.${slug}`)}</span>
        </button>
      ))}
    </div>
  );
}

export function HelpPage() {
  const t = useT();
  return (
    <div className="space-y-5">
      <SettingsPageHeader
        title={t("sections.help")}
        actions={
          <button type="button" data-action="website" className={BUTTON_GHOST} onClick={() => void openServicePage("/")}>
            <IconExternal className="h-4 w-4" />
            {t("support.website")}
          </button>
        }
      />
      <Card title={t("support.faqTitle")} dataAttr="faq">
        <FaqList />
      </Card>
      <Card title={t("support.contactTitle")} dataAttr="contact">
        <p className="text-[13px] leading-relaxed text-muted">{t("support.contactBody")}</p>
        <ContactForm />
        <p data-support-email="" className="selectable text-[12px] text-subtle">
          {t("support.supportEmail", { email: SUPPORT_EMAIL })}
        </p>
      </Card>
      <Card title={t("support.legalTitle")} dataAttr="legal">
        <p className="text-[13px] leading-relaxed text-muted">{t("support.legalBody")}</p>
        <LegalDocumentList />
      </Card>
      <Card title={t("support.securityTitle")} dataAttr="security">
        <PrivacySummary />
      </Card>
      <Card title={t("support.shortcutsTitle")} dataAttr="shortcuts">
        <ShortcutList />
      </Card>
    </div>
  );
}
