// A dialog that covers the whole window below the title bar, whose top 40 px
// stay usable. Escape closes it (layered); on opening the focus goes to the
// element marked data-autofocus, else the first field, else the layer.

import type { ReactNode } from "react";

import { cx } from "./cx";
import { useDialogFocus, useEscapeLayer } from "./hooks";

export function WindowLayer({
  label,
  dataAttr,
  onClose,
  translucent = false,
  children,
}: {
  label: string;
  dataAttr: string;
  onClose: () => void;
  /** The background at 95 % with a blur, else opaque. */
  translucent?: boolean;
  children: ReactNode;
}) {
  useEscapeLayer(onClose);
  const panel = useDialogFocus<HTMLDivElement>();
  return (
    <div
      ref={panel}
      role="dialog"
      aria-modal="true"
      aria-label={label}
      data-dialog={dataAttr}
      tabIndex={-1}
      className={cx(
        "thin-scroll fixed inset-x-0 bottom-0 top-10 z-50 animate-fade-in overflow-y-auto outline-none",
        translucent ? "bg-bg/95 backdrop-blur-md" : "bg-bg",
      )}
    >
      {children}
    </div>
  );
}
