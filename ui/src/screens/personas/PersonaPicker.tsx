// The dialog that chooses the character of a new chat.

import type { ReactNode } from "react";
import { useStore } from "zustand";

import { startChatWithCharacter } from "../../engine/characters";
import { builtinCharacters, personaRef, type PersonaRef } from "../../engine/persistence/localDocument";
import { appStore } from "../../engine/store";
import { openDialog } from "../../engine/toasts";
import { useT } from "../../i18n/useT";
import { openCharacters } from "../actions";
import { PersonaAvatar } from "../components/bits";
import { cx } from "../components/cx";
import { IconCheck } from "../components/icons";
import { BUTTON_GHOST } from "../components/looks";
import { Modal } from "../components/Modal";

function Option({ id, avatar, name, description, chosen, onPick }: { id: string; avatar: string; name: string; description: ReactNode; chosen: boolean; onPick: () => void }) {
  return (
    <button
      type="button"
      data-persona-option={id}
      aria-pressed={chosen}
      onClick={onPick}
      className={cx(
        "flex w-full items-center gap-3 rounded-xl border px-3 py-2 text-left",
        chosen ? "border-primary-line bg-primary-soft" : "border-line hover:bg-row-hover",
      )}
    >
      <PersonaAvatar value={avatar} size={30} />
      <span className="min-w-0 flex-1">
        <span className="block truncate text-[13.5px] font-medium text-fg">{name}</span>
        <span className="block truncate text-[12px] text-muted">{description}</span>
      </span>
      {chosen ? <IconCheck className="h-4 w-4 shrink-0 text-primary-text" /> : null}
    </button>
  );
}

export function PersonaPicker() {
  const t = useT();
  const lang = useStore(appStore, (state) => state.settings.lang);
  const personas = useStore(appStore, (state) => state.local.personas);
  const current = useStore(appStore, (state) => state.session.persona ?? null) as PersonaRef | null;
  const heading = (key: string) => <h3 className="px-1 pt-2 text-[11.5px] font-semibold uppercase tracking-wide text-subtle">{t(key)}</h3>;

  return (
    <Modal title={t("persona.pickerTitle")} description={t("persona.pickerDescription")} onClose={() => openDialog(null)} dataAttr="persona-picker">
      <div className="space-y-1.5">
        <Option
          id="none"
          avatar="·"
          name={t("persona.none")}
          description={t("persona.noneDescription")}
          chosen={current === null}
          onPick={() => startChatWithCharacter(null)}
        />
        {personas.length > 0 ? heading("characters.mine") : null}
        {personas.map((persona) => (
          <Option
            key={persona.id}
            id={persona.id}
            avatar={persona.avatar}
            name={persona.name}
            description={persona.description}
            chosen={current?.kind === "user" && current.id === persona.id}
            onPick={() => startChatWithCharacter(personaRef(persona, lang))}
          />
        ))}
        {heading("characters.builtin")}
        {builtinCharacters.map((character) => (
          <Option
            key={character.key}
            id={character.key}
            avatar={character.avatar}
            name={character.name[lang]}
            description={character.description[lang]}
            chosen={current?.kind === "builtin" && current.key === character.key}
            onPick={() => startChatWithCharacter(personaRef(character, lang))}
          />
        ))}
        <div className="pt-2">
          <button type="button" data-action="manage-characters" className={BUTTON_GHOST} onClick={openCharacters}>
            {t("persona.manage")}
          </button>
        </div>
      </div>
    </Modal>
  );
}
