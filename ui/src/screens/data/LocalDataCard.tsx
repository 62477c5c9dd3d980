// The chats on this computer: how many there are, a backup to download, a
// restore from one, and deleting them all. One of these runs at a time.

import { useCallback, useEffect, useRef, useState } from "react";
import { useStore } from "zustand";

import { chatsListed, deleteAllChats, downloadAllChats, localCounts, restoreFromBackup, type LocalCounts } from "../../engine/persistence/dataActions";
import { appStore } from "../../engine/store";
import { showToast } from "../../engine/toasts";
import { formatNumber } from "../../i18n/format";
import { useT } from "../../i18n/useT";
import { Card, Notice, Spinner } from "../components/bits";
import { cx } from "../components/cx";
import { useMounted } from "../components/hooks";
import { IconDownload, IconTrash, IconUpload } from "../components/icons";
import { BUTTON_GHOST, BUTTON_SECONDARY, LINK_BUTTON } from "../components/looks";
import { ConfirmDialog } from "../components/Modal";

type Operation = "none" | "download" | "restore" | "delete";

/**
 * The question a restore asks before its backup replaces stored chats: the
 * dialog is open while `asking` is set; an answer (or the card going away,
 * which counts as Cancel) settles the restore's wait.
 */
function useReplaceQuestion() {
  const [asking, setAsking] = useState<number | null>(null);
  const answer = useRef<((replace: boolean) => void) | null>(null);
  const settle = useCallback((replace: boolean) => {
    answer.current?.(replace);
    answer.current = null;
    setAsking(null);
  }, []);
  useEffect(() => () => answer.current?.(false), []);
  const ask = useCallback(
    (count: number) =>
      new Promise<boolean>((resolve) => {
        answer.current = resolve;
        setAsking(count);
      }),
    [],
  );
  return { asking, ask, settle };
}

export function LocalDataCard() {
  const t = useT();
  const lang = useStore(appStore, (state) => state.settings.lang);
  const personas = useStore(appStore, (state) => state.local.personas.length);
  const listed = useStore(appStore, (state) => state.sessions.length);
  const [stats, setStats] = useState<LocalCounts | null>(null);
  const [operation, setOperation] = useState<Operation>("none");
  const [error, setError] = useState<string | null>(null);
  const [confirming, setConfirming] = useState(false);
  const replace = useReplaceQuestion();
  const mounted = useMounted();

  const refresh = useCallback(() => {
    void localCounts().then((counts) => mounted.current && setStats(counts));
  }, [mounted]);
  // Counted when the card opens, when the chats or characters change, and once an operation has ended (not
  // while it runs: a restore's list would wait for its calls, and they for it).
  const idle = operation === "none";
  useEffect(() => {
    if (idle) refresh();
  }, [refresh, personas, listed, idle]);

  async function run(next: Operation, work: () => Promise<void>) {
    setOperation(next);
    try {
      await work();
    } finally {
      if (mounted.current) setOperation("none");
    }
  }

  const download = () =>
    run("download", async () => {
      const name = await downloadAllChats();
      if (name !== null) showToast("success", t("data.downloaded", { file: name }));
    });

  const restore = () =>
    run("restore", async () => {
      setError(null);
      try {
        const result = await restoreFromBackup(replace.ask);
        if (result === null) return;
        if (!result.ok) {
          setError(`data.restoreErrors.${result.error}`);
          return;
        }
        showToast(
          "success",
          t("data.restored", {
            conversations: formatNumber(lang, result.conversations),
            messages: formatNumber(lang, result.messages),
            personas: formatNumber(lang, result.personas),
          }),
        );
        if (result.skipped > 0) showToast("info", t("data.restoredSkipped", { count: result.skipped }));
      } catch {
        setError("data.restoreErrors.read");
      }
    });

  const removeAll = () =>
    run("delete", async () => {
      try {
        const count = await deleteAllChats();
        if (count !== null) showToast("success", t("data.deleteAllDone", { count }));
      } finally {
        setConfirming(false);
      }
    });

  // Asked only while the chats can be listed; otherwise the error says why nothing can be deleted.
  const askRemoveAll = () =>
    run("delete", async () => {
      if (await chatsListed()) setConfirming(true);
    });

  return (
    <Card title={t("data.localTitle")} dataAttr="local-data">
      <p className="text-[13px] leading-relaxed text-muted">{t("data.localBody")}</p>
      {stats && "listFailed" in stats ? (
        <div data-stats-failed="">
          <Notice
            tone="error"
            title={t("sidebar.listFailed")}
            action={
              <button type="button" data-action="retry-count" className={LINK_BUTTON} onClick={refresh}>
                {t("common.retry")}
              </button>
            }
          >
            <span className="selectable font-mono text-[12px]">{stats.listFailed}</span>
          </Notice>
        </div>
      ) : (
        <p className="text-[13px] font-medium text-fg" data-stats="">
          {stats ? t("data.stats", { conversations: formatNumber(lang, stats.conversations), personas: formatNumber(lang, stats.personas) }) : <Spinner />}
        </p>
      )}
      <div className="flex flex-wrap gap-2">
        <button type="button" className={BUTTON_SECONDARY} data-action="download-backup" disabled={!idle} onClick={() => void download()}>
          {operation === "download" ? <Spinner /> : <IconDownload className="h-4 w-4" />}
          {t("data.download")}
        </button>
        <button type="button" className={BUTTON_SECONDARY} data-action="restore-backup" disabled={!idle} onClick={() => void restore()}>
          {operation === "restore" ? <Spinner /> : <IconUpload className="h-4 w-4" />}
          {t("data.restore")}
        </button>
      </div>
      <p className="text-[12px] leading-relaxed text-subtle">
        {t("data.downloadHint")} {t("data.restoreHint")} {t("data.codeNote")}
      </p>
      {error !== null ? <Notice tone="error">{t(error)}</Notice> : null}
      <div className="border-t border-line pt-3">
        <button type="button" className={cx(BUTTON_GHOST, "text-danger")} data-action="delete-all" disabled={!idle} onClick={() => void askRemoveAll()}>
          <IconTrash className="h-4 w-4" />
          {t("data.deleteAll")}
        </button>
      </div>
      {replace.asking !== null ? (
        <ConfirmDialog
          title={t("data.replaceTitle", { n: replace.asking })}
          body={t("data.replaceBody")}
          confirmLabel={t("data.replace")}
          cancelLabel={t("common.cancel")}
          dataAttr="restore-replace"
          onConfirm={() => replace.settle(true)}
          onClose={() => replace.settle(false)}
        />
      ) : null}
      {confirming ? (
        <ConfirmDialog
          title={t("data.deleteAllTitle")}
          body={t("data.deleteAllBody")}
          confirmLabel={t("common.delete")}
          cancelLabel={t("common.cancel")}
          busy={operation === "delete"}
          dataAttr="delete-all"
          onConfirm={() => void removeAll()}
          onClose={() => setConfirming(false)}
        />
      ) : null}
    </Card>
  );
}
