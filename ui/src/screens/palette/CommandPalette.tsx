// The command palette: a search field over the fixed actions and the stored
// sessions, moved through with the arrow keys and run with Enter or a click.

import { Fragment, useEffect, useMemo, useRef, useState, type ComponentType, type KeyboardEvent } from "react";
import { useStore } from "zustand";

import { appStore } from "../../engine/store";
import { openDialog } from "../../engine/toasts";
import { useT } from "../../i18n/useT";
import { cx } from "../components/cx";
import { useDialogFocus, useEscapeLayer } from "../components/hooks";
import {
  IconCard,
  IconChat,
  IconCode,
  IconDatabase,
  IconGauge,
  IconGlobe,
  IconKeyboard,
  IconLifebuoy,
  IconPalette,
  IconSettings,
  IconSignOut,
  IconSmile,
  IconSparkles,
  IconUser,
  type IconProps,
} from "../components/icons";
import { Backdrop } from "../components/Modal";
import { KeyCap } from "../help/ShortcutList";
import { filterEntries, paletteEntries, type PaletteIcon } from "./paletteEntries";

const icons: Record<PaletteIcon, ComponentType<IconProps>> = {
  chat: IconChat,
  code: IconCode,
  characters: IconSmile,
  account: IconUser,
  plans: IconCard,
  usage: IconGauge,
  personalization: IconSparkles,
  data: IconDatabase,
  settings: IconSettings,
  theme: IconPalette,
  lang: IconGlobe,
  help: IconLifebuoy,
  shortcuts: IconKeyboard,
  signout: IconSignOut,
};

const close = (): void => openDialog(null);

export function CommandPalette() {
  const t = useT();
  const authed = useStore(appStore, (state) => state.authed);
  const theme = useStore(appStore, (state) => state.settings.theme);
  const lang = useStore(appStore, (state) => state.settings.lang);
  const sessions = useStore(appStore, (state) => state.sessions);
  const [query, setQuery] = useState("");
  const [index, setIndex] = useState(0);
  const panel = useDialogFocus<HTMLDivElement>();
  const list = useRef<HTMLDivElement | null>(null);
  useEscapeLayer(close);

  const entries = useMemo(() => paletteEntries({ authed, theme, lang, sessions }, t), [authed, theme, lang, sessions, t]);
  const shown = useMemo(() => filterEntries(entries, query), [entries, query]);
  const selected = Math.max(0, Math.min(index, shown.length - 1));

  useEffect(() => {
    list.current?.querySelector('[aria-selected="true"]')?.scrollIntoView({ block: "nearest" });
  }, [selected, shown]);

  const onKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "ArrowDown") {
      event.preventDefault();
      setIndex(Math.min(selected + 1, shown.length - 1));
    } else if (event.key === "ArrowUp") {
      event.preventDefault();
      setIndex(Math.max(selected - 1, 0));
    } else if (event.key === "Enter") {
      event.preventDefault();
      shown[selected]?.run();
    }
  };

  return (
    <Backdrop onClose={close} className="z-50 justify-center px-6 pt-24 backdrop-blur-[2px]">
      <div
        ref={panel}
        role="dialog"
        aria-modal="true"
        aria-label={t("palette.title")}
        data-dialog="palette"
        tabIndex={-1}
        className="flex h-fit w-full max-w-[36rem] animate-rise flex-col overflow-hidden rounded-2xl border border-line-strong bg-surface shadow-lift outline-none"
      >
        <input
          value={query}
          placeholder={t("palette.placeholder")}
          aria-label={t("palette.placeholder")}
          spellCheck={false}
          onChange={(event) => {
            setQuery(event.target.value);
            setIndex(0);
          }}
          onKeyDown={onKey}
          className="w-full border-b border-line bg-transparent px-4 py-3 text-[14px] text-fg outline-none placeholder:text-subtle"
        />
        <div ref={list} role="listbox" aria-label={t("palette.title")} className="thin-scroll max-h-[50vh] overflow-y-auto p-1.5">
          {shown.length === 0 ? <p className="px-3 py-3 text-[13px] text-subtle">{t("palette.noResults")}</p> : null}
          {shown.map((entry, at) => {
            const Icon = icons[entry.icon];
            const heading = at === 0 || shown[at - 1]!.group !== entry.group;
            return (
              <Fragment key={entry.id}>
                {heading ? (
                  <div className="px-3 pb-1 pt-2 text-[11px] font-semibold uppercase tracking-wide text-subtle">
                    {t(entry.group === "actions" ? "palette.actions" : "palette.sessions")}
                  </div>
                ) : null}
                <div
                  role="option"
                  data-palette-entry={entry.id}
                  aria-selected={at === selected}
                  onMouseMove={() => {
                    if (at !== selected) setIndex(at);
                  }}
                  onClick={entry.run}
                  className={cx(
                    "flex items-center gap-2.5 rounded-lg px-3 py-1.5 text-[13px]",
                    at === selected ? "bg-row-selected text-fg" : "text-muted",
                  )}
                >
                  <Icon className="h-4 w-4 shrink-0" />
                  <span className="min-w-0 flex-1 truncate">{entry.label}</span>
                  {entry.hint ? <KeyCap>{entry.hint}</KeyCap> : null}
                </div>
              </Fragment>
            );
          })}
        </div>
        <div className="border-t border-line px-4 py-2 text-[11.5px] text-subtle">{t("palette.hint")}</div>
      </div>
    </Backdrop>
  );
}
