// The characters screen: the user's characters with their actions, the
// ready-made ones, and the editor and delete confirmation over them.

import { useState } from "react";
import { useStore } from "zustand";

import { deletePersona, startChatWithCharacter } from "../../engine/characters";
import { builtinCharacters, personaLimits, personaRef, type Persona } from "../../engine/persistence/localDocument";
import { appStore } from "../../engine/store";
import { showToast } from "../../engine/toasts";
import { useT } from "../../i18n/useT";
import { IconButton, PersonaAvatar } from "../components/bits";
import { IconArrowLeft, IconChat, IconPencil, IconPlus, IconShield, IconTrash } from "../components/icons";
import { BUTTON_GHOST, BUTTON_PRIMARY, BUTTON_SECONDARY } from "../components/looks";
import { ConfirmDialog } from "../components/Modal";
import { PersonaEditor } from "./PersonaEditor";

type Editing = { persona: Persona | null } | null;

export function CharactersScreen() {
  const t = useT();
  const lang = useStore(appStore, (state) => state.settings.lang);
  const personas = useStore(appStore, (state) => state.local.personas);
  const [editing, setEditing] = useState<Editing>(null);
  const [deleting, setDeleting] = useState<Persona | null>(null);
  const [busy, setBusy] = useState(false);

  const startNew = () => {
    if (personas.length >= personaLimits.maxPersonas) showToast("warn", t("characters.limit", { max: personaLimits.maxPersonas }));
    else setEditing({ persona: null });
  };
  const newButton = (
    <button type="button" data-action="new-character" className={BUTTON_PRIMARY} onClick={startNew}>
      <IconPlus className="h-4 w-4" />
      {t("characters.new")}
    </button>
  );
  const confirmDelete = async (persona: Persona) => {
    setBusy(true);
    const deleted = await deletePersona(persona.id);
    setBusy(false);
    if (deleted) setDeleting(null);
  };

  return (
    <div data-screen-main="characters" className="thin-scroll h-full overflow-y-auto">
      <div className="mx-auto w-full max-w-[56rem] px-8 py-6">
        <button type="button" data-action="back" className={`${BUTTON_GHOST} -ml-3 mb-4`} onClick={() => appStore.setState({ screen: "conversation" })}>
          <IconArrowLeft className="h-4 w-4" />
          {t("characters.back")}
        </button>
        <header className="mb-6 flex flex-wrap items-end justify-between gap-3">
          <div>
            <h1 className="font-display text-[24px] font-bold text-fg">{t("characters.title")}</h1>
            <p className="mt-1 text-[13.5px] text-muted">{t("characters.subtitle")}</p>
          </div>
          {newButton}
        </header>

        <section className="mb-8">
          <div className="mb-3 flex items-baseline gap-2">
            <h2 className="font-display text-[15px] font-semibold text-fg">{t("characters.mine")}</h2>
            <span data-persona-count="" className="text-[12.5px] text-subtle">
              {t("characters.count", { count: personas.length, max: personaLimits.maxPersonas })}
            </span>
          </div>
          {personas.length === 0 ? (
            <div className="flex flex-col items-center gap-3 rounded-2xl border border-dashed border-line-strong px-6 py-8 text-center">
              <p className="text-[13.5px] text-muted">{t("characters.empty")}</p>
              {newButton}
            </div>
          ) : (
            <div className="grid grid-cols-1 gap-3 md:grid-cols-2">
              {personas.map((persona) => (
                <div key={persona.id} data-persona={persona.id} className="flex gap-3 rounded-2xl border border-line bg-surface/70 p-4 shadow-card">
                  <PersonaAvatar value={persona.avatar} />
                  <div className="min-w-0 flex-1">
                    <div className="truncate text-[14px] font-semibold text-fg">{persona.name}</div>
                    <p className="line-clamp-2 text-[12.5px] leading-relaxed text-muted">{persona.description || persona.instructions}</p>
                    <div className="mt-2 flex items-center gap-1">
                      <button
                        type="button"
                        data-action="start-chat"
                        className={`${BUTTON_SECONDARY} px-2.5 py-1 text-[12.5px]`}
                        onClick={() => startChatWithCharacter(personaRef(persona, lang))}
                      >
                        <IconChat className="h-3.5 w-3.5" />
                        {t("characters.startChat")}
                      </button>
                      <IconButton label={t("characters.edit")} action="edit" onClick={() => setEditing({ persona })}>
                        <IconPencil className="h-4 w-4" />
                      </IconButton>
                      <IconButton label={t("characters.delete")} action="delete" onClick={() => setDeleting(persona)}>
                        <IconTrash className="h-4 w-4" />
                      </IconButton>
                    </div>
                  </div>
                </div>
              ))}
            </div>
          )}
        </section>

        <section className="mb-6">
          <h2 className="mb-3 font-display text-[15px] font-semibold text-fg">{t("characters.builtin")}</h2>
          <div className="grid grid-cols-1 gap-3 sm:grid-cols-2 lg:grid-cols-3">
            {builtinCharacters.map((character) => (
              <button
                key={character.key}
                type="button"
                data-builtin={character.key}
                title={t("characters.startChat")}
                onClick={() => startChatWithCharacter(personaRef(character, lang))}
                className="group flex items-start gap-3 rounded-2xl border border-line bg-surface/70 p-4 text-left shadow-card hover:border-primary-line"
              >
                <PersonaAvatar value={character.avatar} />
                <div className="min-w-0">
                  <div className="text-[13.5px] font-semibold text-fg">{character.name[lang]}</div>
                  <p className="text-[12.5px] leading-relaxed text-muted">{character.description[lang]}</p>
                  <span className="mt-1 hidden text-[12px] font-medium text-primary-text group-hover:inline">{t("characters.startChat")}</span>
                </div>
              </button>
            ))}
          </div>
        </section>

        <p className="flex items-center gap-2 text-[12px] text-subtle">
          <IconShield className="h-3.5 w-3.5 shrink-0" />
          {t("characters.policyNote")}
        </p>
      </div>
      {editing ? <PersonaEditor persona={editing.persona} onClose={() => setEditing(null)} /> : null}
      {deleting ? (
        <ConfirmDialog
          title={t("characters.deleteTitle")}
          body={t("characters.deleteBody", { name: deleting.name })}
          confirmLabel={t("characters.delete")}
          cancelLabel={t("common.cancel")}
          busy={busy}
          dataAttr="delete-character"
          onConfirm={() => void confirmDelete(deleting)}
          onClose={() => setDeleting(null)}
        />
      ) : null}
    </div>
  );
}
