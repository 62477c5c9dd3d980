// The personalization page: the custom instructions sent with chats, and the
// way to the characters.

import { useEffect, useState, type FormEvent } from "react";
import { useStore } from "zustand";

import { personaLimits } from "../../engine/persistence/localDocument";
import { appStore } from "../../engine/store";
import { useT } from "../../i18n/useT";
import { openCharacters, saveCustomInstructions } from "../actions";
import { Card, Spinner } from "../components/bits";
import { TextArea } from "../components/fields";
import { BUTTON_GHOST, BUTTON_PRIMARY, BUTTON_SECONDARY } from "../components/looks";
import { SettingsPageHeader } from "./blocks";

const maxChars = personaLimits.customInstructionsChars;

export function PersonalizationPage() {
  const t = useT();
  const stored = useStore(appStore, (state) => state.local.customInstructions);
  const personas = useStore(appStore, (state) => state.local.personas.length);
  const [text, setText] = useState(stored ?? "");
  const [saving, setSaving] = useState(false);
  useEffect(() => setText(stored ?? ""), [stored]);

  const save = async (value: string | null) => {
    setSaving(true);
    try {
      await saveCustomInstructions(value);
    } finally {
      setSaving(false);
    }
  };
  const submit = (event: FormEvent) => {
    event.preventDefault();
    void save(text.trim().length > 0 ? text : null);
  };

  return (
    <div className="space-y-5">
      <SettingsPageHeader title={t("sections.personalization")} />
      <Card title={t("personal.title")} dataAttr="custom-instructions">
        <p className="text-[13px] leading-relaxed text-muted">{t("personal.description")}</p>
        <form className="space-y-3" onSubmit={submit}>
          <TextArea
            name="customInstructions"
            rows={7}
            label={t("personal.label")}
            placeholder={t("personal.placeholder")}
            maxLength={maxChars}
            value={text}
            hint={t("personal.counter", { count: text.length, max: maxChars })}
            onChange={(event) => setText(event.target.value)}
          />
          <p className="text-[12px] leading-relaxed text-subtle">
            {t("personal.note")} {t("personal.codeNote")}
          </p>
          <div className="flex gap-2">
            <button type="submit" className={BUTTON_PRIMARY} disabled={saving || text === (stored ?? "")}>
              {saving ? <Spinner /> : null}
              {t("personal.save")}
            </button>
            {stored !== null ? (
              <button type="button" data-action="clear" className={BUTTON_GHOST} disabled={saving} onClick={() => void save(null)}>
                {t("personal.clear")}
              </button>
            ) : null}
          </div>
        </form>
      </Card>
      <Card title={t("personal.charactersTitle")} dataAttr="characters">
        <p className="text-[13px] leading-relaxed text-muted">{t("personal.charactersBody")}</p>
        <p className="text-[12.5px] text-subtle">{t("characters.count", { count: personas, max: personaLimits.maxPersonas })}</p>
        <button type="button" data-action="manage-characters" className={BUTTON_SECONDARY} onClick={openCharacters}>
          {t("personal.manage")}
        </button>
      </Card>
    </div>
  );
}
