// The frame of the signed-out screens: a centred column over a quiet
// background, the language buttons, and the service address when it is not
// the default one; and the head and panel each screen starts with.

import type { ReactNode } from "react";
import { useStore } from "zustand";

import { changeSettings } from "../../engine/settings";
import { appStore, type Lang } from "../../engine/store";
import { useT } from "../../i18n/useT";
import { openSettings } from "../actions";
import { cx } from "../components/cx";
import { LogoTile } from "../components/LogoTile";
import { showAuthScreen, type AuthScreenKind } from "./showAuthScreen";

const languages: readonly Lang[] = ["en", "tr"];

export function AuthLayout({ wide = false, children }: { wide?: boolean; children: ReactNode }) {
  const t = useT();
  const lang = useStore(appStore, (state) => state.settings.lang);
  const server = useStore(appStore, (state) => state.server);
  return (
    <div className="relative h-full overflow-hidden pt-10" data-auth-layout="">
      <div
        aria-hidden="true"
        className="pointer-events-none absolute inset-0"
        style={{
          background:
            "radial-gradient(ellipse 70% 55% at 50% 0%, color-mix(in srgb, var(--primary) 9%, transparent), transparent 70%)",
        }}
      />
      <div
        aria-hidden="true"
        className="pointer-events-none absolute inset-0 opacity-60"
        style={{
          backgroundImage: "radial-gradient(var(--border-strong) 1px, transparent 1px)",
          backgroundSize: "22px 22px",
          maskImage: "radial-gradient(ellipse 60% 60% at 50% 40%, #000, transparent 75%)",
        }}
      />
      <div className="thin-scroll relative h-full overflow-y-auto">
        <div className="flex min-h-full flex-col items-center justify-center px-6 py-10">
          <div className={cx("w-full", wide ? "max-w-[480px]" : "max-w-[400px]")} data-auth-column="">
            {children}
            {server && server.base !== server.defaultBase ? (
              <button
                type="button"
                data-server-line=""
                onClick={() => openSettings("developer")}
                className="mx-auto mt-4 block max-w-full truncate font-mono text-[11px] text-warning hover:underline"
              >
                {t("signin.server", { base: server.base })}
              </button>
            ) : null}
          </div>
        </div>
      </div>
      <div className="absolute bottom-3 right-3 flex gap-1" data-lang-switch="">
        {languages.map((code) => (
          <button
            key={code}
            type="button"
            aria-pressed={lang === code}
            data-lang={code}
            onClick={() => void changeSettings({ lang: code })}
            className={cx(
              "rounded-md px-2 py-1 text-[11px] font-semibold tracking-wide",
              lang === code ? "bg-surface-3 text-fg" : "text-subtle hover:text-fg",
            )}
          >
            {code.toUpperCase()}
          </button>
        ))}
      </div>
    </div>
  );
}

/** The head of each screen: the logo (or an icon), a large title and a subtitle. */
export function AuthHeader({ title, subtitle, icon }: { title: ReactNode; subtitle?: ReactNode; icon?: ReactNode }) {
  return (
    <div className="mb-6 flex flex-col items-center text-center">
      {icon ?? <LogoTile size={56} />}
      <h1 className="mt-5 font-display text-[26px] font-semibold tracking-tight text-fg">{title}</h1>
      {subtitle ? <p className="mt-1.5 text-[14px] leading-relaxed text-muted">{subtitle}</p> : null}
    </div>
  );
}

/** A button that shows another signed-out screen (without a token or notice). */
export function ScreenLink({ to, className, children }: { to: AuthScreenKind; className: string; children: ReactNode }) {
  return (
    <button type="button" className={className} data-to={to} onClick={() => showAuthScreen({ kind: to })}>
      {children}
    </button>
  );
}

/** The bordered panel that holds a screen's form. */
export function AuthCard({ children }: { children: ReactNode }) {
  return <div className="rounded-2xl border border-line bg-surface/80 p-6 shadow-card">{children}</div>;
}
