// The chat's persona: a chooser before the first turn, a fixed chip after it.

import { useStore } from "zustand";

import { appStore } from "../../engine/store";
import { openDialog } from "../../engine/toasts";
import { useT } from "../../i18n/useT";
import { PersonaAvatar } from "../components/bits";
import { IconChevronDown, IconSmile } from "../components/icons";

const chip = "inline-flex max-w-[16rem] items-center gap-1.5 rounded-full border border-line bg-surface-2 py-0.5 pl-0.5 pr-2.5 text-[12.5px]";

export function PersonaChip() {
  const t = useT();
  const mode = useStore(appStore, (state) => state.mode);
  const persona = useStore(appStore, (state) => state.session.persona ?? null);
  const started = useStore(appStore, (state) => state.session.turns.length > 0);
  if (mode !== "chat") return null;
  if (started) {
    if (!persona) return null;
    return (
      <span data-persona-chip="fixed" title={t("persona.active", { name: persona.name })} className={chip}>
        <PersonaAvatar value={persona.avatar} size={20} />
        <span className="truncate text-fg">{persona.name}</span>
      </span>
    );
  }
  return (
    <button
      type="button"
      data-persona-chip={persona ? (persona.kind === "builtin" ? persona.key : persona.id) : "none"}
      title={t("persona.choose")}
      onClick={() => openDialog({ kind: "personaPicker" })}
      className={`${chip} hover:bg-surface-3`}
    >
      {persona ? (
        <PersonaAvatar value={persona.avatar} size={20} />
      ) : (
        <span className="flex h-5 w-5 items-center justify-center">
          <IconSmile className="h-4 w-4 text-muted" />
        </span>
      )}
      <span className="truncate text-fg">{persona ? persona.name : t("persona.label")}</span>
      <IconChevronDown className="h-3.5 w-3.5 text-subtle" />
    </button>
  );
}
