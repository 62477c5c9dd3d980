// The link from the e-mail, pasted: a verification link (or a bare token)
// verifies the address, a confirmation link confirms a change of address.

import { useState, type FormEvent } from "react";

import { AccountApi } from "../../engine/account";
import { refreshVerification } from "../../engine/accountState";
import { ApiError } from "../../engine/errors";
import { tokenFromLink } from "../../i18n/checks";
import { useT } from "../../i18n/useT";
import { apiErrorText } from "../actions";
import { Spinner } from "../components/bits";
import { TextField } from "../components/fields";
import { BUTTON_PRIMARY } from "../components/looks";

export function VerificationLinkForm({ initial }: { initial?: string }) {
  const t = useT();
  const [link, setLink] = useState(initial ?? "");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  async function submit(event: FormEvent) {
    event.preventDefault();
    if (busy) return;
    const verifyToken = tokenFromLink(link, "verify");
    const changeToken = verifyToken === null ? tokenFromLink(link, "change") : null;
    if (verifyToken === null && changeToken === null) {
      setError(t("verify.linkInvalid"));
      return;
    }
    setBusy(true);
    setError(null);
    try {
      if (verifyToken !== null) await AccountApi.verify(verifyToken);
      else await AccountApi.confirmEmail(changeToken!);
      await refreshVerification();
    } catch (failure) {
      const used = failure instanceof ApiError && (failure.code === "invalid_token" || failure.code === "invalid_input");
      setError(used ? t("verify.linkUsed") : apiErrorText(failure));
    } finally {
      setBusy(false);
    }
  }

  return (
    <form noValidate onSubmit={submit} className="space-y-3" data-form="verify-link">
      <TextField
        label={t("verify.linkLabel")}
        name="verify-link"
        spellCheck={false}
        autoComplete="off"
        className="font-mono text-[12px]"
        value={link}
        error={error ?? undefined}
        onChange={(event) => {
          setLink(event.target.value);
          setError(null);
        }}
      />
      <button type="submit" className={BUTTON_PRIMARY} disabled={busy || link.trim() === ""}>
        {busy ? <Spinner /> : null}
        {t("verify.linkSubmit")}
      </button>
    </form>
  );
}
