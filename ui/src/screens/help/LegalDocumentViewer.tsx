// The legal document viewer: one of the service's legal documents over
// everything else, signed in or not, in the interface language.

import { useEffect, useState } from "react";
import { useStore } from "zustand";

import { AccountApi } from "../../engine/account";
import { isNotFound } from "../../engine/errors";
import { isJsonObject, ownMember } from "../../engine/json";
import { appStore } from "../../engine/store";
import { formatDay } from "../../i18n/format";
import { useT } from "../../i18n/useT";
import { apiErrorText, openServicePage } from "../actions";
import { IconButton, LoadState } from "../components/bits";
import { useDialogFocus, useEscapeLayer } from "../components/hooks";
import { IconClose, IconExternal, IconFile, IconWarning } from "../components/icons";
import { BUTTON_GHOST, BUTTON_SECONDARY } from "../components/looks";
import { useCopyLabels } from "../conversation/CopyButton";
import { MarkdownView } from "../conversation/LazyMarkdownView";
import { Backdrop } from "../components/Modal";

export interface LegalDocument {
  title: string;
  version: string;
  updatedAt: string | null;
  lang: string;
  requestedLang: string | null;
  draft: boolean;
  markdown: string;
}

function text(value: unknown): string {
  return typeof value === "string" ? value : typeof value === "number" ? String(value) : "";
}

/** The service's reply as the viewer shows it; missing members read as empty. */
export function readLegalDocument(value: unknown): LegalDocument {
  const object = isJsonObject(value) ? value : {};
  const updatedAt = ownMember(object, "updatedAt");
  const requestedLang = ownMember(object, "requestedLang");
  return {
    title: text(ownMember(object, "title")),
    version: text(ownMember(object, "version")),
    updatedAt: typeof updatedAt === "string" && updatedAt.length > 0 ? updatedAt : null,
    lang: text(ownMember(object, "lang")),
    requestedLang: typeof requestedLang === "string" ? requestedLang : null,
    draft: ownMember(object, "draft") === true,
    markdown: text(ownMember(object, "markdown")),
  };
}

type Loaded = { state: "loading" } | { state: "unavailable" } | { state: "error"; text: string } | { state: "ready"; doc: LegalDocument };

function close(): void {
  appStore.setState({ legal: null });
}

/** The legal document of the store's `legal` member while it is set; a new slug mounts a new viewer. */
export function LegalDocumentHost() {
  const legal = useStore(appStore, (state) => state.legal);
  return typeof legal === "string" ? <LegalDocumentViewer key={legal} slug={legal} /> : null;
}

export function LegalDocumentViewer({ slug }: { slug: string }) {
  const t = useT();
  const lang = useStore(appStore, (state) => state.settings.lang);
  const [loaded, setLoaded] = useState<Loaded>({ state: "loading" });
  const [attempt, setAttempt] = useState(0);
  const panel = useDialogFocus<HTMLDivElement>();
  useEscapeLayer(close);

  useEffect(() => {
    let current = true;
    setLoaded({ state: "loading" });
    AccountApi.legalDoc(slug, lang).then(
      (reply) => {
        if (current) setLoaded({ state: "ready", doc: readLegalDocument(reply) });
      },
      (error: unknown) => {
        if (current) setLoaded(isNotFound(error) ? { state: "unavailable" } : { state: "error", text: apiErrorText(error) });
      },
    );
    return () => {
      current = false;
    };
  }, [slug, lang, attempt]);

  const name = t(`legal.docs.${slug}`);
  const doc = loaded.state === "ready" ? loaded.doc : null;
  const pending = doc !== null && doc.lang !== doc.requestedLang;
  const openWeb = () => void openServicePage(`/legal/${slug}`);

  return (
    <Backdrop onClose={close} aboveTitleBar className="z-[57] items-center justify-center p-6 backdrop-blur-[3px]">
      <div
        ref={panel}
        role="dialog"
        aria-modal="true"
        aria-label={name}
        data-legal-viewer={slug}
        data-state={loaded.state}
        tabIndex={-1}
        className="flex max-h-[88vh] w-full max-w-[48rem] animate-rise flex-col overflow-hidden rounded-2xl border border-line-strong bg-surface shadow-lift outline-none"
      >
        <div className="flex items-start gap-3 border-b border-line px-5 py-3.5">
          <IconFile className="mt-1 h-5 w-5 shrink-0 text-subtle" />
          <div className="min-w-0 flex-1">
            <h2 data-legal-title="" className="font-display text-[16px] font-semibold text-fg">
              {doc && !pending ? doc.title : name}
            </h2>
            {doc ? (
              <p data-legal-meta="" className="mt-0.5 text-[12px] text-subtle">
                {t("legal.version", { version: doc.version })} · {t("legal.updatedAt", { date: formatDay(lang, doc.updatedAt) })}
              </p>
            ) : null}
          </div>
          <button type="button" data-action="open-web" className={BUTTON_GHOST} onClick={openWeb}>
            <IconExternal className="h-4 w-4" />
            {t("legal.openWeb")}
          </button>
          <IconButton label={t("common.close")} onClick={close}>
            <IconClose className="h-4 w-4" />
          </IconButton>
        </div>
        <div className="thin-scroll min-h-0 flex-1 overflow-y-auto px-6 py-5">
          {loaded.state === "unavailable" ? (
            <div className="space-y-3">
              <p className="text-[13.5px] leading-relaxed text-muted">{t("legal.unavailable")}</p>
              <button type="button" className={BUTTON_SECONDARY} onClick={openWeb}>
                {t("legal.openWeb")}
              </button>
            </div>
          ) : doc ? (
            <article lang={doc.lang || undefined} className="space-y-4">
              {pending ? (
                <div data-translation-note="" lang={lang} className="rounded-xl border border-line bg-surface-2 px-3.5 py-2.5 text-[13px] text-muted">
                  {t("legal.translationPending")}
                </div>
              ) : null}
              {doc.draft ? (
                <div data-draft="" className="flex items-start gap-2.5 rounded-xl border border-warning/40 bg-warning-soft px-3.5 py-2.5 text-[13px] text-fg">
                  <IconWarning className="mt-0.5 h-4 w-4 shrink-0 text-warning" />
                  <span>{t("legal.draft")}</span>
                </div>
              ) : null}
              {pending ? (
                <p data-legal-own-title="" className="font-display text-[15px] font-semibold text-fg">
                  {doc.title}
                </p>
              ) : null}
              <LegalBody markdown={doc.markdown} />
            </article>
          ) : loaded.state === "error" ? (
            <LoadState error={loaded.text} onRetry={() => setAttempt((n) => n + 1)} retryLabel={t("common.retry")} />
          ) : (
            <LoadState loading loadingLabel={t("common.loading")} />
          )}
        </div>
      </div>
    </Backdrop>
  );
}

/** The document's text, in the safe Markdown view. */
function LegalBody({ markdown }: { markdown: string }) {
  const labels = useCopyLabels();
  return (
    <div data-legal-body="" className="text-[13.5px] leading-relaxed text-fg">
      <MarkdownView text={markdown} labels={labels} />
    </div>
  );
}
