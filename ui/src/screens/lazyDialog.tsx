// Dialogs and overlays that load on first use. While the chunk loads, Escape
// already closes the dialog the user asked for; a chunk that failed shows a
// small dialog of its own in its place, which tries again or closes. Either
// way the dialog slot is let go on closing, so the page's keys act as before
// and the next opening loads again.

import type { ComponentType } from "react";

import { useT } from "../i18n/useT";
import { useEscapeLayer } from "./components/hooks";
import { LoadError } from "./components/LoadError";
import { Modal } from "./components/Modal";
import { lazyScreen, type LazyScreen } from "./lazyScreen";

function PendingDialog({ onClose }: { onClose: () => void }) {
  useEscapeLayer(onClose);
  return null;
}

function FailedDialog({ onClose, onRetry }: { onClose: () => void; onRetry: () => void }) {
  const t = useT();
  return (
    <Modal title={t("common.loadFailedTitle")} onClose={onClose} dataAttr="load-failed">
      <LoadError onRetry={onRetry} />
    </Modal>
  );
}

/** `lazyScreen` for a dialog or overlay that `close` closes. */
export function lazyDialog<M extends Record<K, ComponentType<any>>, K extends keyof M>(
  load: () => Promise<M>,
  name: K,
  close: () => void,
): LazyScreen<M[K]> {
  return lazyScreen(
    load,
    name,
    () => <PendingDialog onClose={close} />,
    (_props, retry) => <FailedDialog onClose={close} onRetry={retry} />,
  );
}
