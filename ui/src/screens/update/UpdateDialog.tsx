// The update dialog: the versions, the release's date and notes, the install
// flow's state (confirmation, progress, verified, error) and its buttons.

import { useStore } from "zustand";

import { appStore } from "../../engine/store";
import { cancelUpdateDownload, closeUpdateDialog, installUpdate } from "../../engine/updateClient";
import { formatDateTime } from "../../i18n/format";
import { useT } from "../../i18n/useT";
import { IconCheckCircle, IconInfo, IconWarning } from "../components/icons";
import { BUTTON_GHOST, BUTTON_PRIMARY } from "../components/looks";
import { Modal } from "../components/Modal";
import { ReleaseNotes } from "./ReleaseNotes";
import { UpdateProgress } from "./UpdateProgress";

const BUTTON_WARNING =
  "inline-flex items-center justify-center gap-1.5 rounded-lg bg-warning px-3.5 py-1.5 text-[13px] font-semibold text-black hover:opacity-90 disabled:opacity-50";

function LaterButton() {
  const t = useT();
  return (
    <button type="button" className={BUTTON_GHOST} data-action="update-later" onClick={closeUpdateDialog}>
      {t("update.later")}
    </button>
  );
}

function Footer() {
  const t = useT();
  const phase = useStore(appStore, (state) => state.update.install.phase);
  const available = useStore(appStore, (state) => state.update.info?.available === true);
  if (phase === "confirm") {
    return (
      <>
        <LaterButton />
        <button type="button" className={BUTTON_WARNING} data-action="update-confirm" onClick={() => void installUpdate(true)}>
          {t("update.confirmStop")}
        </button>
      </>
    );
  }
  if (phase === "downloading") {
    return (
      <>
        <button type="button" className={BUTTON_GHOST} data-action="update-cancel" onClick={cancelUpdateDownload}>
          {t("update.cancel")}
        </button>
        <button type="button" className={BUTTON_GHOST} data-action="update-hide" onClick={closeUpdateDialog}>
          {t("update.hide")}
        </button>
      </>
    );
  }
  if (phase === "verified") {
    return (
      <button type="button" className={BUTTON_GHOST} data-action="update-close" onClick={closeUpdateDialog}>
        {t("common.close")}
      </button>
    );
  }
  const retry = phase === "error";
  return (
    <>
      <LaterButton />
      <button
        type="button"
        className={BUTTON_PRIMARY}
        data-action={retry ? "update-retry" : "update-install"}
        disabled={!available}
        onClick={() => void installUpdate()}
      >
        {t(retry ? "update.retry" : "update.install")}
      </button>
    </>
  );
}

export function UpdateDialog() {
  const t = useT();
  const info = useStore(appStore, (state) => state.update.info);
  const install = useStore(appStore, (state) => state.update.install);
  const lang = useStore(appStore, (state) => state.settings.lang);
  const appVersion = useStore(appStore, (state) => state.env?.["appVersion"]);
  const current = info?.currentVersion || (typeof appVersion === "string" ? appVersion : "") || "?";
  const { phase } = install;
  return (
    <Modal
      title={t("update.title")}
      onClose={closeUpdateDialog}
      dataAttr="update"
      footer={phase === "installing" ? undefined : <Footer />}
    >
      <div className="grid gap-4">
        <div className="flex items-end justify-between gap-4 rounded-xl border border-line bg-surface-2 px-4 py-3">
          <div className="min-w-0">
            <div className="text-[11.5px] font-medium uppercase tracking-wide text-subtle">{t("update.newVersion")}</div>
            <div data-update-version="" className="truncate font-display text-[26px] font-semibold leading-tight text-fg">
              {info?.version ?? "?"}
            </div>
          </div>
          <div className="shrink-0 text-right">
            <div className="text-[11.5px] font-medium uppercase tracking-wide text-subtle">{t("update.currentVersion")}</div>
            <div data-update-current="" className="font-mono text-[13px] text-muted">
              {current}
            </div>
          </div>
        </div>
        {info?.date ? (
          <div className="text-[12.5px] text-muted">{t("update.published", { date: formatDateTime(lang, info.date) })}</div>
        ) : null}
        {info && !info.canInstall ? (
          <div data-update-testbuild="" className="flex items-start gap-2 text-[12.5px] leading-relaxed text-muted">
            <IconInfo className="mt-0.5 h-4 w-4 shrink-0 text-primary-text" />
            <span>{t("update.testBuild")}</span>
          </div>
        ) : null}
        {phase === "confirm" ? (
          <div data-update-confirm="" className="flex items-start gap-2.5 rounded-xl border border-warning/40 bg-warning-soft px-3.5 py-2.5 text-[13px] leading-relaxed text-fg">
            <IconWarning className="mt-0.5 h-4 w-4 shrink-0 text-warning" />
            <div>
              <div className="font-semibold">{t("update.confirmTitle")}</div>
              <div>{t("update.confirmBody")}</div>
            </div>
          </div>
        ) : null}
        {phase === "downloading" || phase === "installing" ? <UpdateProgress /> : null}
        {phase === "verified" ? (
          <div data-update-verified="" className="flex items-start gap-2.5 rounded-xl border border-success/40 bg-success-soft px-3.5 py-2.5 text-[13px] leading-relaxed text-fg">
            <IconCheckCircle className="mt-0.5 h-4 w-4 shrink-0 text-success" />
            <span>{t("update.verified")}</span>
          </div>
        ) : null}
        {phase === "error" ? (
          <div
            role="alert"
            data-update-error={install.error ?? "generic"}
            className="flex items-start gap-2.5 rounded-xl border border-danger/40 bg-danger-soft px-3.5 py-2.5 text-[13px] leading-relaxed text-danger"
          >
            <IconWarning className="mt-0.5 h-4 w-4 shrink-0" />
            <span>{t(`update.errors.${install.error ?? "generic"}`)}</span>
          </div>
        ) : null}
        <div className="grid gap-1.5">
          <h3 className="text-[12.5px] font-semibold text-fg">{t("update.notes")}</h3>
          <div className="thin-scroll max-h-48 overflow-y-auto rounded-xl border border-line px-3.5 py-2.5">
            <ReleaseNotes notes={info?.notes ?? null} />
          </div>
        </div>
      </div>
    </Modal>
  );
}
