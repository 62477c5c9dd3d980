// The building blocks every settings page uses: its header, a row of a card,
// and a list of facts.

import type { ReactNode } from "react";

export function SettingsPageHeader({ title, intro, actions }: { title: ReactNode; intro?: ReactNode; actions?: ReactNode }) {
  return (
    <header className="mb-5 flex flex-wrap items-end justify-between gap-3">
      <div className="min-w-0">
        <h2 data-page-title="" className="font-display text-[22px] font-bold text-fg">
          {title}
        </h2>
        {intro ? <p className="mt-1 max-w-[36rem] text-[13px] leading-relaxed text-muted">{intro}</p> : null}
      </div>
      {actions ? <div className="flex shrink-0 items-center gap-2">{actions}</div> : null}
    </header>
  );
}

export function SettingsRow({ label, hint, children }: { label: ReactNode; hint?: ReactNode; children?: ReactNode }) {
  return (
    <div className="flex flex-wrap items-center justify-between gap-3 border-b border-line py-3 first:pt-0 last:border-b-0 last:pb-0">
      <div className="min-w-0">
        <div className="text-[13.5px] font-medium text-fg">{label}</div>
        {hint ? <div className="mt-0.5 text-[12px] leading-relaxed text-subtle">{hint}</div> : null}
      </div>
      <div className="ml-auto shrink-0">{children}</div>
    </div>
  );
}

export function FactList({ rows }: { rows: readonly (readonly [ReactNode, ReactNode])[] }) {
  return (
    <dl className="grid grid-cols-1 gap-x-6 gap-y-3 sm:grid-cols-2">
      {rows.map(([label, value], index) => (
        <div key={index} className="min-w-0">
          <dt className="text-[12px] text-subtle">{label}</dt>
          <dd className="text-[13.5px] text-fg [overflow-wrap:anywhere]">{value}</dd>
        </div>
      ))}
    </dl>
  );
}
