// After an account was made but could not sign in yet: confirm the address first.

import type { AuthScreen } from "../../engine/store";
import { useT } from "../../i18n/useT";
import { IconMail } from "../components/icons";
import { BUTTON_BLOCK } from "../components/looks";
import { AuthCard, AuthHeader, ScreenLink } from "./AuthLayout";

export function CheckInboxScreen({ email }: AuthScreen) {
  const t = useT();
  return (
    <div data-auth-screen="checkInbox">
      <AuthHeader
        title={t("auth.checkTitle")}
        icon={
          <span
            className={
              "inline-flex h-14 w-14 items-center justify-center rounded-2xl border border-primary-line " +
              "bg-primary-soft text-primary-text"
            }
          >
            <IconMail className="h-7 w-7" />
          </span>
        }
      />
      <AuthCard>
        <p className="text-[14px] leading-relaxed text-fg" data-check-body="">
          {t("auth.checkBody", { email: typeof email === "string" ? email : "" })}
        </p>
        <p className="mt-3 text-[12.5px] leading-relaxed text-subtle">{t("auth.checkExisting")}</p>
        <ScreenLink to="signin" className={`${BUTTON_BLOCK} mt-5`}>
          {t("auth.backToSignIn")}
        </ScreenLink>
      </AuthCard>
    </div>
  );
}
