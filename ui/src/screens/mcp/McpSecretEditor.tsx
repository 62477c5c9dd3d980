// One secret of a server: its key and whether a value is stored, and a
// password field to store one. A typed value lives only in this row's field:
// it is emptied after a save, forgotten when the row closes, never shown back.

import { useState } from "react";

import { mcpPanel } from "../../engine/mcpActions";
import { useT } from "../../i18n/useT";
import { Spinner } from "../components/bits";
import { cx } from "../components/cx";
import { BUTTON_PRIMARY, LINK_BUTTON } from "../components/looks";
import { maxSecretChars } from "./mcpForm";
import type { ServerOverview } from "./mcpView";
import { McpActionError } from "./McpActionError";
import { SecretInput } from "./SecretInput";

export function McpSecretEditor({ server, k, set, fromFile }: { server: ServerOverview; k: string; set: boolean; fromFile: boolean }) {
  const t = useT();
  const [open, setOpen] = useState(false);
  const [value, setValue] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const toggle = () => {
    setOpen((was) => !was);
    setValue("");
    setError(null);
  };

  const save = async () => {
    setBusy(true);
    const failure = await mcpPanel.setSecret(server.key, k, value);
    setBusy(false);
    setError(failure);
    if (failure === null) {
      setValue("");
      setOpen(false);
    }
  };

  const state = fromFile
    ? { text: t("mcp.secretFromFile"), tone: "text-subtle", name: "file" }
    : set
      ? { text: t("mcp.secretSet"), tone: "text-success", name: "set" }
      : { text: t("mcp.secretMissing"), tone: "text-warning", name: "missing" };

  return (
    <div data-secret={k} data-secret-state={state.name} className="py-1.5">
      <div className="flex flex-wrap items-center gap-x-3 gap-y-1">
        <span className="selectable font-mono text-[12.5px] text-fg">{k}</span>
        <span className={cx("text-[12px]", state.tone)}>{state.text}</span>
        {fromFile ? null : (
          <button type="button" data-action="set-value" className={cx(LINK_BUTTON, "ml-auto")} onClick={toggle}>
            {t("mcp.setValue")}
          </button>
        )}
      </div>
      {open ? (
        <form
          className="mt-1.5 flex items-center gap-2"
          onSubmit={(event) => {
            event.preventDefault();
            if (value !== "" && !busy) void save();
          }}
        >
          <SecretInput
            autoFocus
            maxLength={maxSecretChars}
            aria-label={k}
            placeholder={t("mcp.valuePlaceholder")}
            onValue={setValue}
          />
          <button type="submit" className={BUTTON_PRIMARY} disabled={value === "" || busy}>
            {busy ? <Spinner /> : null}
            {t("common.save")}
          </button>
        </form>
      ) : null}
      <McpActionError text={error} name="secret" className="mt-1" />
    </div>
  );
}
