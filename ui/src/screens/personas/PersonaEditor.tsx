// The dialog that creates or edits one of the user's characters.

import { useState, type FormEvent } from "react";

import { savePersona } from "../../engine/characters";
import { checkPersonaForm, defaultAvatar, personaLimits, validAvatar, type Persona, type PersonaFormErrors } from "../../engine/persistence/localDocument";
import { useT } from "../../i18n/useT";
import { Notice, PersonaAvatar, Spinner } from "../components/bits";
import { TextArea, TextField } from "../components/fields";
import { IconShield } from "../components/icons";
import { BUTTON_GHOST, BUTTON_PRIMARY } from "../components/looks";
import { Modal } from "../components/Modal";

type Field = keyof PersonaFormErrors;

/** The tile of a draft: its avatar when valid, else the name's first letter ("?" without a name). */
export function previewAvatar(avatar: string, name: string): string {
  return validAvatar(avatar) ? avatar.trim() : defaultAvatar(name);
}

export function PersonaEditor({ persona, onClose }: { persona: Persona | null; onClose: () => void }) {
  const t = useT();
  const [values, setValues] = useState({
    name: persona?.name ?? "",
    avatar: persona?.avatar ?? "",
    description: persona?.description ?? "",
    instructions: persona?.instructions ?? "",
  });
  const [errors, setErrors] = useState<PersonaFormErrors>({});
  const [formError, setFormError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const formId = "persona-editor";

  const change = (field: Field) => (event: { target: { value: string } }) => {
    setValues((current) => ({ ...current, [field]: event.target.value }));
    setErrors((current) => ({ ...current, [field]: undefined }));
  };
  const errorText = (field: Field) => (errors[field] ? t(`characters.errors.${errors[field]}`) : undefined);

  async function submit(event: FormEvent) {
    event.preventDefault();
    if (saving) return;
    const found = checkPersonaForm(values);
    setErrors(found);
    if (Object.keys(found).length > 0) return;
    setSaving(true);
    setFormError(null);
    const answer = await savePersona(persona ? { ...values, id: persona.id } : values);
    setSaving(false);
    if (answer === "ok") onClose();
    else if (answer === "limit") setFormError(t("characters.limit", { max: personaLimits.maxPersonas }));
    else setFormError(t("apiErrors.generic", { code: "disk" }));
  }

  return (
    <Modal
      title={t(persona ? "characters.editTitle" : "characters.newTitle")}
      onClose={onClose}
      wide
      dataAttr="persona-editor"
      footer={
        <>
          <button type="button" className={BUTTON_GHOST} onClick={onClose}>
            {t("common.cancel")}
          </button>
          <button type="submit" form={formId} className={BUTTON_PRIMARY} disabled={saving}>
            {saving ? <Spinner /> : null}
            {t(persona ? "characters.save" : "characters.create")}
          </button>
        </>
      }
    >
      <form id={formId} noValidate onSubmit={(event) => void submit(event)} className="space-y-4">
        {formError ? <Notice tone="error">{formError}</Notice> : null}
        <div>
          <div className="grid grid-cols-[1fr_7rem] gap-3">
            <TextField
              name="personaName"
              label={t("characters.name")}
              value={values.name}
              maxLength={personaLimits.nameChars}
              hint={t("characters.nameHint", { max: personaLimits.nameChars })}
              error={errorText("name")}
              onChange={change("name")}
            />
            <TextField
              name="personaAvatar"
              label={t("characters.avatar")}
              value={values.avatar}
              maxLength={personaLimits.avatarChars}
              error={errorText("avatar")}
              onChange={change("avatar")}
            />
          </div>
          <p className="mt-1 text-[12px] text-subtle">{t("characters.avatarHint")}</p>
        </div>
        <TextField
          name="personaDescription"
          label={t("characters.description")}
          value={values.description}
          maxLength={personaLimits.descriptionChars}
          hint={t("characters.descriptionHint", { max: personaLimits.descriptionChars })}
          error={errorText("description")}
          onChange={change("description")}
        />
        <TextArea
          name="personaInstructions"
          rows={7}
          label={t("characters.instructions")}
          placeholder={t("characters.instructionsPlaceholder")}
          value={values.instructions}
          maxLength={personaLimits.instructionsChars}
          hint={`${t("characters.instructionsHint", { max: personaLimits.instructionsChars })} · ${values.instructions.length} / ${personaLimits.instructionsChars}`}
          error={errorText("instructions")}
          onChange={change("instructions")}
        />
        <div data-persona-preview="" className="rounded-xl border border-line bg-surface-2 px-4 py-3">
          <div className="mb-2 text-[11.5px] font-semibold uppercase tracking-wide text-subtle">{t("characters.preview")}</div>
          <div className="flex items-center gap-3">
            <PersonaAvatar value={previewAvatar(values.avatar, values.name)} />
            <div className="min-w-0">
              <div className="truncate text-[13.5px] font-semibold text-fg">{values.name.trim() || "…"}</div>
              <div className="truncate text-[12.5px] text-muted">{values.description}</div>
            </div>
          </div>
        </div>
        <p className="flex items-center gap-2 text-[12px] text-subtle">
          <IconShield className="h-3.5 w-3.5 shrink-0" />
          {t("characters.policyNote")}
        </p>
      </form>
    </Modal>
  );
}
