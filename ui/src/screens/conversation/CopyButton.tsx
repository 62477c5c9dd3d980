// The copy button: copies a text taken at click time and shows a check mark
// with its copied label for 1.5 s; a failed copy changes nothing.

import { useEffect, useMemo, useRef, useState } from "react";

import { useT } from "../../i18n/useT";
import { cx } from "../components/cx";
import { IconCheck, IconCopy } from "../components/icons";

/** The copy button's labels in the page's language, the same object while they read the same. */
export function useCopyLabels(): { copy: string; copied: string } {
  const t = useT();
  const copy = t("common.copy");
  const copied = t("common.copied");
  return useMemo(() => ({ copy, copied }), [copy, copied]);
}

/** How long the button shows that it copied. */
export const COPIED_MS = 1_500;

/** Writes the text to the system clipboard; true on success. */
export async function copyText(text: string): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    return false;
  }
}

export function CopyButton({
  text,
  label,
  copiedLabel,
  className,
}: {
  text: () => string;
  label: string;
  copiedLabel: string;
  className?: string;
}) {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(
    () => () => {
      if (timer.current !== null) clearTimeout(timer.current);
    },
    [],
  );
  const copy = async () => {
    if (!(await copyText(text()))) return;
    if (timer.current !== null) clearTimeout(timer.current);
    setCopied(true);
    timer.current = setTimeout(() => {
      timer.current = null;
      setCopied(false);
    }, COPIED_MS);
  };
  return (
    <button
      type="button"
      data-copy={copied ? "copied" : "ready"}
      onClick={() => void copy()}
      className={cx(
        "inline-flex items-center gap-1 rounded-md px-1.5 py-0.5 text-[12px] text-subtle hover:bg-surface-3 hover:text-fg",
        className,
      )}
    >
      {copied ? <IconCheck className="h-3.5 w-3.5 text-success" /> : <IconCopy className="h-3.5 w-3.5" />}
      <span>{copied ? copiedLabel : label}</span>
    </button>
  );
}
