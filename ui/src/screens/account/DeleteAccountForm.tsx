// Permanent deletion of the account: the password, a confirmation, then the
// account is deleted at the service and this user's data on this computer is
// purged. Nothing local changes unless the service confirmed the deletion.

import { useState, type FormEvent } from "react";

import { deleteAccount } from "../../engine/persistence/dataActions";
import { useT } from "../../i18n/useT";
import { CurrentPasswordField } from "../auth/fields";
import { IconTrash } from "../components/icons";
import { BUTTON_DANGER } from "../components/looks";
import { ConfirmDialog } from "../components/Modal";

export function DeleteAccountForm() {
  const t = useT();
  const [password, setPassword] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [confirming, setConfirming] = useState(false);
  const [busy, setBusy] = useState(false);

  function submit(event: FormEvent) {
    event.preventDefault();
    if (password === "") {
      setError(t("auth.passwordRequired"));
      return;
    }
    setError(null);
    setConfirming(true);
  }

  async function confirm() {
    setBusy(true);
    const failure = await deleteAccount(password);
    // On success the page is signed out and this form is gone.
    if (failure !== null) {
      setConfirming(false);
      setError(failure);
      setBusy(false);
    }
  }

  return (
    <form noValidate onSubmit={submit} className="space-y-3" data-form="delete-account">
      <p className="text-[13px] leading-relaxed text-muted">{t("account.deleteNote")}</p>
      <CurrentPasswordField
        label={t("account.deletePassword")}
        name="deletePassword"
        value={password}
        error={error ?? undefined}
        onChange={(event) => {
          setPassword(event.target.value);
          setError(null);
        }}
      />
      <button type="submit" className={BUTTON_DANGER}>
        <IconTrash className="h-4 w-4" />
        {t("account.deleteButton")}
      </button>
      {confirming ? (
        <ConfirmDialog
          title={t("account.deleteConfirmTitle")}
          body={t("account.deleteConfirmBody")}
          confirmLabel={t("account.deleteConfirmButton")}
          cancelLabel={t("common.cancel")}
          busy={busy}
          dataAttr="delete-account"
          onConfirm={() => void confirm()}
          onClose={() => setConfirming(false)}
        />
      ) : null}
    </form>
  );
}
