// The permission mode of code mode: a button with the mode's icon and name
// that opens a menu of the three modes above it.

import { useEffect, useState, type ComponentType } from "react";
import { useStore } from "zustand";

import { setPermMode } from "../../engine/permissions";
import { permModes } from "../../engine/policy";
import { appStore, type PermMode } from "../../engine/store";
import { useT } from "../../i18n/useT";
import { cx } from "../components/cx";
import { useEscapeLayer } from "../components/hooks";
import { IconChevronDown, IconEye, IconFileEdit, IconShield, type IconProps } from "../components/icons";

export const MODE_ICONS: Readonly<Record<PermMode, ComponentType<IconProps>>> = {
  ask: IconShield,
  acceptEdits: IconFileEdit,
  plan: IconEye,
};

const modeLooks: Readonly<Record<PermMode, string>> = {
  ask: "border-line-strong text-muted hover:text-fg",
  acceptEdits: "border-warning/50 bg-warning-soft text-warning",
  plan: "border-info/50 bg-info-soft text-info",
};

export function PermissionModePicker() {
  const t = useT();
  const mode = useStore(appStore, (state) => state.permMode);
  const [open, setOpen] = useState(false);
  const Icon = MODE_ICONS[mode];

  useEscapeLayer(() => setOpen(false), open);
  // While open, any click in the window closes the menu; the button's own click does not reach the window.
  useEffect(() => {
    if (!open) return;
    const close = () => setOpen(false);
    window.addEventListener("click", close);
    return () => window.removeEventListener("click", close);
  }, [open]);

  return (
    <div className="relative" data-perm-picker="">
      <button
        type="button"
        data-perm-mode={mode}
        aria-haspopup="menu"
        aria-expanded={open}
        title={`${t("composer.mode")} (Shift+Tab)`}
        onClick={(event) => {
          event.stopPropagation();
          setOpen((value) => !value);
        }}
        className={cx(
          "inline-flex items-center gap-1.5 rounded-lg border px-2 py-1 text-[12.5px] font-medium",
          modeLooks[mode],
        )}
      >
        <Icon className="h-3.5 w-3.5" />
        <span>{t(`perm.${mode}`)}</span>
        <IconChevronDown className="h-3 w-3 opacity-70" />
      </button>
      {open ? (
        <div
          role="menu"
          className="absolute bottom-full left-0 z-20 mb-2 w-[20rem] animate-fade-in rounded-xl border border-line-strong bg-surface p-1 shadow-lift"
        >
          {permModes.map((option) => {
            const OptionIcon = MODE_ICONS[option];
            const current = option === mode;
            return (
              <button
                key={option}
                type="button"
                role="menuitemradio"
                aria-checked={current}
                data-perm-option={option}
                onClick={() => {
                  setPermMode(option);
                  setOpen(false);
                }}
                className={cx(
                  "flex w-full items-start gap-2.5 rounded-lg px-3 py-2 text-left",
                  current ? "bg-surface-3 shadow-[inset_2px_0_0_var(--primary)]" : "hover:bg-row-hover",
                )}
              >
                <OptionIcon className="mt-0.5 h-4 w-4 shrink-0 text-muted" />
                <span className="min-w-0">
                  <span className="block text-[13px] font-medium text-fg">{t(`perm.${option}`)}</span>
                  <span className="block text-[12px] leading-snug text-subtle">{t(`perm.${option}Hint`)}</span>
                </span>
              </button>
            );
          })}
        </div>
      ) : null}
    </div>
  );
}
