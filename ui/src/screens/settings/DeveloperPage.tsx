// The developer page: the service's address.

import { useEffect, useState, type FormEvent } from "react";
import { useStore } from "zustand";

import { setServerAddress } from "../../engine/signIn";
import { appStore } from "../../engine/store";
import { useT } from "../../i18n/useT";
import { Card } from "../components/bits";
import { BUTTON_SECONDARY, INPUT_CLASS, LINK_BUTTON } from "../components/looks";
import { SettingsPageHeader } from "./blocks";

export function ServerAddressForm() {
  const t = useT();
  const server = useStore(appStore, (state) => state.server);
  const [base, setBase] = useState(server?.base ?? "");
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    if (server) setBase(server.base);
  }, [server?.base]);
  if (!server) return null;

  if (server.fromEnv) {
    return (
      <p data-server-env="" className="text-[13px] text-warning">
        {t("settings.serverEnv")} ({server.base})
      </p>
    );
  }

  const save = async (address: string | null) => setError(await setServerAddress(address));
  const submit = (event: FormEvent) => {
    event.preventDefault();
    const trimmed = base.trim();
    void save(trimmed.length > 0 ? trimmed : null);
  };

  return (
    <div className="space-y-2">
      <form className="flex gap-2" onSubmit={submit}>
        <input
          name="serverBase"
          value={base}
          spellCheck={false}
          aria-label={t("settings.server")}
          onChange={(event) => setBase(event.target.value)}
          className={`${INPUT_CLASS} font-mono`}
        />
        <button type="submit" className={BUTTON_SECONDARY}>
          {t("common.save")}
        </button>
      </form>
      {server.base !== server.defaultBase ? (
        <button type="button" data-action="server-reset" className={LINK_BUTTON} onClick={() => void save(null)}>
          {t("settings.serverReset")} ({server.defaultBase})
        </button>
      ) : null}
      {error ? (
        <p role="alert" data-server-error="" className="text-[12.5px] text-danger">
          {error}
        </p>
      ) : null}
    </div>
  );
}

export function DeveloperPage() {
  const t = useT();
  return (
    <div className="space-y-5">
      <SettingsPageHeader title={t("settings.developer")} />
      <Card title={t("settings.server")} dataAttr="server">
        <p className="text-[13px] text-muted">{t("settings.serverHint")}</p>
        <ServerAddressForm />
      </Card>
    </div>
  );
}
