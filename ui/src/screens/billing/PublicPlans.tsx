// The plans dialog of a signed-out user: the plans without buttons, and the
// way to an account.

import { appStore } from "../../engine/store";
import { openDialog } from "../../engine/toasts";
import { useT } from "../../i18n/useT";
import { Notice } from "../components/bits";
import { BUTTON_PRIMARY } from "../components/looks";
import { Modal } from "../components/Modal";
import { RequestLine } from "../components/RequestLine";
import { PlanGrid } from "./PlanGrid";
import { usePlanList } from "./usePlanList";

export function PublicPlans() {
  const t = useT();
  const plans = usePlanList(false);
  return (
    <div className="space-y-4" data-public-plans="">
      <p className="text-[13.5px] text-muted">{t("plans.subtitle")}</p>
      <RequestLine load={plans} />
      {plans.value ? <PlanGrid data={plans.value} currentKey={null} options={null} /> : null}
      <p className="text-[12px] text-subtle">{t("plans.taxNote")}</p>
      <Notice
        tone="info"
        action={
          <button
            type="button"
            className={BUTTON_PRIMARY}
            data-action="create-account"
            onClick={() => appStore.setState({ dialog: null, authScreen: { kind: "signup" } })}
          >
            {t("auth.createAccount")}
          </button>
        }
      >
        {t("plans.signInToBuy")}
      </Notice>
    </div>
  );
}

/** The dialog slot's "plans" kind. */
export function PlansDialog() {
  const t = useT();
  return (
    <Modal title={t("plans.title")} wide dataAttr="public-plans" onClose={() => openDialog(null)}>
      <PublicPlans />
    </Modal>
  );
}
