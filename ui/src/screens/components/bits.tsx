// Small shared pieces: spinner, notice, card, badge, segmented control,
// loading-or-error line and persona avatar.

import type { ReactNode } from "react";

import { cx } from "./cx";
import { IconCheckCircle, IconInfo, IconWarning } from "./icons";
import { BUTTON_SECONDARY } from "./looks";

export function Spinner({ className }: { className?: string }) {
  return (
    <span
      aria-hidden="true"
      className={cx(
        "relative top-[2px] inline-block h-3.5 w-3.5 animate-spin rounded-full border-2 border-current border-r-transparent",
        className,
      )}
    />
  );
}

export type NoticeTone = "error" | "warn" | "success" | "info";

const noticeTones: Record<NoticeTone, string> = {
  error: "border-danger/40 bg-danger-soft text-danger",
  warn: "border-warning/40 bg-warning-soft text-fg",
  success: "border-success/40 bg-success-soft text-fg",
  info: "border-line bg-surface-2 text-fg",
};

export function Notice({
  tone = "info",
  children,
  title,
  action,
}: {
  tone?: NoticeTone | string;
  children?: ReactNode;
  title?: ReactNode;
  action?: ReactNode;
}) {
  const known: NoticeTone = tone in noticeTones ? (tone as NoticeTone) : "info";
  const icon =
    known === "success" ? (
      <IconCheckCircle className="h-4 w-4 text-success" />
    ) : known === "info" ? (
      <IconInfo className="h-4 w-4 text-primary-text" />
    ) : (
      <IconWarning className={cx("h-4 w-4", known === "warn" && "text-warning")} />
    );
  return (
    <div
      role={known === "error" ? "alert" : "status"}
      data-alert={tone}
      className={cx("flex items-start gap-2.5 rounded-xl border px-3.5 py-2.5 text-[13px] leading-relaxed", noticeTones[known])}
    >
      <span className="mt-0.5 shrink-0">{icon}</span>
      <div className="min-w-0 flex-1 [overflow-wrap:anywhere]">
        {title ? <div className="font-semibold">{title}</div> : null}
        {children}
      </div>
      {action ? <div className="shrink-0">{action}</div> : null}
    </div>
  );
}

export function Card({
  title,
  children,
  actions,
  tone,
  id,
  dataAttr,
}: {
  title?: ReactNode;
  children?: ReactNode;
  actions?: ReactNode;
  tone?: "danger";
  id?: string;
  dataAttr?: string;
}) {
  const danger = tone === "danger";
  return (
    <section
      id={id}
      data-card={dataAttr}
      className={cx("rounded-2xl border bg-surface/70 shadow-card", danger ? "border-danger/35" : "border-line")}
    >
      {title || actions ? (
        <div
          className={cx(
            "flex flex-wrap items-center justify-between gap-3 border-b px-5 py-3",
            danger ? "border-danger/25" : "border-line",
          )}
        >
          {title ? (
            <h3 className={cx("font-display text-[14.5px] font-semibold", danger && "text-danger")}>{title}</h3>
          ) : (
            <span />
          )}
          {actions}
        </div>
      ) : null}
      <div className="space-y-4 px-5 py-4">{children}</div>
    </section>
  );
}

const badgeTones: Record<string, string> = {
  primary: "border border-primary-line text-primary-text",
  warning: "bg-warning-soft text-warning",
  success: "bg-success-soft text-success",
  danger: "bg-danger-soft text-danger",
};

export function Badge({ tone = "neutral", children }: { tone?: string; children?: ReactNode }) {
  return (
    <span
      className={cx(
        "inline-flex items-center rounded-full px-2 py-0.5 text-[11.5px] font-medium",
        badgeTones[tone] ?? "bg-surface-3 text-muted",
      )}
    >
      {children}
    </span>
  );
}

export function SegmentedControl<V extends string>({
  value,
  options,
  onChange,
  label,
}: {
  value: V;
  options: readonly { v: V; label: ReactNode }[];
  onChange: (v: V) => void;
  label?: string;
}) {
  return (
    <div role="radiogroup" aria-label={label} className="inline-flex rounded-lg border border-line bg-surface-2 p-[2px]">
      {options.map((option) => {
        const selected = option.v === value;
        return (
          <button
            key={option.v}
            type="button"
            role="radio"
            aria-checked={selected}
            onClick={() => onChange(option.v)}
            className={cx(
              "rounded-md px-3 py-1 text-[12.5px] font-medium",
              selected ? "bg-primary-soft text-primary-text" : "text-muted hover:text-fg",
            )}
          >
            {option.label}
          </button>
        );
      })}
    </div>
  );
}

export function LoadState({
  loading,
  error,
  onRetry,
  retryLabel,
  loadingLabel,
}: {
  loading?: boolean;
  error?: ReactNode;
  onRetry?: () => void;
  retryLabel?: ReactNode;
  loadingLabel?: ReactNode;
}) {
  if (loading) {
    return (
      <p className="text-[13px] text-subtle" data-loading="">
        <Spinner /> {loadingLabel}
      </p>
    );
  }
  if (!error) return null;
  return (
    <Notice
      tone="error"
      action={
        <button type="button" className={BUTTON_SECONDARY} onClick={onRetry}>
          {retryLabel}
        </button>
      }
    >
      {error}
    </Notice>
  );
}

export function PersonaAvatar({ value, size = 36 }: { value: string; size?: number }) {
  return (
    <span
      aria-hidden="true"
      className="inline-flex shrink-0 items-center justify-center rounded-xl border border-line-strong bg-surface-2 font-semibold text-fg"
      style={{ width: size, height: size, fontSize: Math.round(size * 0.46) }}
    >
      {value}
    </span>
  );
}
