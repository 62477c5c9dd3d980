// The keyboard shortcuts as a two-column list: the keys, each part of a
// combination drawn as its own key cap, and what they do.

import { Fragment } from "react";

import { useT } from "../../i18n/useT";

/** The keys shown (the same in both languages) and the key of their text. */
export const SHORTCUTS: readonly (readonly [string, string])[] = [
  ["Ctrl+K", "support.palette"],
  ["Ctrl+N", "help.newSession"],
  ["Esc", "help.stop"],
  ["Ctrl+1 / Ctrl+2", "help.switchMode"],
  ["Shift+Tab", "help.cyclePerm"],
  ["Ctrl+,", "help.settings"],
  ["Ctrl+L", "help.focus"],
];

export function KeyCap({ children }: { children: string }) {
  return (
    <kbd className="inline-flex min-w-[1.5rem] items-center justify-center rounded-md border border-line-strong bg-surface-2 px-1.5 py-0.5 font-mono text-[11.5px] text-fg shadow-[0_1px_0_var(--border-strong)]">
      {children}
    </kbd>
  );
}

export function ShortcutList() {
  const t = useT();
  return (
    <div data-shortcuts="" className="grid grid-cols-[auto_1fr] items-center gap-x-5 gap-y-2">
      {SHORTCUTS.map(([keys, textKey]) => (
        <Fragment key={keys}>
          <span className="flex items-center gap-1 whitespace-nowrap">
            {keys.split(" / ").map((part, index) => (
              <Fragment key={part}>
                {index > 0 ? <span className="text-[12px] text-subtle">/</span> : null}
                <KeyCap>{part}</KeyCap>
              </Fragment>
            ))}
          </span>
          <span className="text-[13px] text-muted">{t(textKey)}</span>
        </Fragment>
      ))}
    </div>
  );
}
