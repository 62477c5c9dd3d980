// The choice a banner of a stored file that cannot be read offers: put the
// file aside (the store renames it; nothing is deleted) and start from the
// defaults. Says where the file went, or why it could not be moved.

import { useState } from "react";

import { setAsideTold } from "../../engine/persistence/damagedDocuments";
import { useT } from "../../i18n/useT";
import { LINK_BUTTON } from "./looks";

export function SetAsideButton({ name, setAside }: { name: string; setAside: () => Promise<string | null> }) {
  const t = useT();
  const [busy, setBusy] = useState(false);
  const click = async () => {
    setBusy(true);
    await setAsideTold(setAside);
    setBusy(false);
  };
  return (
    <div className="mt-1.5">
      <button type="button" data-action="set-aside" data-set-aside={name} disabled={busy} className={LINK_BUTTON} onClick={() => void click()}>
        {t("store.setAside")}
      </button>
      <p className="mt-0.5 text-[11.5px] text-muted">{t("store.setAsideHint")}</p>
    </div>
  );
}
