// The strip above the main column while the signed-in user's address is
// known to be unverified.

import { useStore } from "zustand";

import { appStore } from "../../engine/store";
import { useT } from "../../i18n/useT";
import { openVerify } from "../actions";
import { IconWarning } from "../components/icons";

export function VerifyBanner() {
  const t = useT();
  const shown = useStore(appStore, (state) => state.authed && state.emailVerified === false);
  if (!shown) return null;
  return (
    <div role="status" data-verify-banner="" className="flex items-center gap-2.5 border-b border-warning/30 bg-warning-soft px-4 py-1.5 text-[12.5px] text-fg">
      <IconWarning className="h-4 w-4 shrink-0 text-warning" />
      <span className="min-w-0 flex-1 truncate">{t("verify.banner")}</span>
      <button
        type="button"
        data-action="open-verify"
        onClick={openVerify}
        className="shrink-0 rounded-md border border-warning/40 px-2 py-0.5 text-[12px] font-medium hover:bg-warning/10"
      >
        {t("verify.bannerAction")}
      </button>
    </div>
  );
}
