// The start screen of an empty session: what to do first in chat or code mode.

import type { ComponentType } from "react";
import { useStore } from "zustand";

import { submit } from "../../engine/composer";
import { pickProject } from "../../engine/projects";
import { appStore } from "../../engine/store";
import { useT } from "../../i18n/useT";
import { IconChat, IconCode, IconFolder, IconSliders, type IconProps } from "../components/icons";
import { LogoTile } from "../components/LogoTile";
import { BUTTON_PRIMARY } from "../components/looks";
import { PersonaChip } from "./PersonaChip";
import { openSettings } from "./viewActions";

const chatSuggestions = ["email", "explain", "code", "plan"] as const;

/** Fills the composer with a text without sending it. */
function prefillComposer(text: string): void {
  window.dispatchEvent(new CustomEvent("vexlo:prefill-composer", { detail: text }));
}

function Card({ label, icon: Icon, onClick, value }: { label: string; icon: ComponentType<IconProps>; onClick: () => void; value: string }) {
  return (
    <button
      type="button"
      data-suggestion={value}
      onClick={onClick}
      className="flex items-start gap-2.5 rounded-xl border border-line bg-surface/70 px-3.5 py-3 text-left text-[13px] text-fg shadow-card hover:border-line-strong hover:bg-surface-2"
    >
      <Icon className="mt-0.5 h-4 w-4 shrink-0 text-primary-text" />
      <span>{label}</span>
    </button>
  );
}

export function EmptyConversation() {
  const t = useT();
  const mode = useStore(appStore, (state) => state.mode);
  const persona = useStore(appStore, (state) => state.session.persona ?? null);
  const project = useStore(appStore, (state) => state.project);
  const instructions = useStore(appStore, (state) => state.local.customInstructions);

  const title = mode === "code" ? t("empty.codeTitle") : (persona?.name ?? t("empty.chatTitle"));
  const body = mode === "chat" ? t("empty.chatBody") : project ? t("empty.codeBody") : t("empty.codeNoProject");
  const codeCards = [t("empty.ex1"), t("empty.ex2"), t("empty.ex3"), "/init"];

  return (
    <div data-empty={mode} className="relative flex h-full items-center justify-center overflow-y-auto px-6 py-10">
      <div className="bg-atmo pointer-events-none absolute inset-0" aria-hidden="true" />
      <div className="bg-grid pointer-events-none absolute inset-0" aria-hidden="true" />
      <div className="relative flex w-full max-w-[40rem] flex-col items-center text-center">
        <LogoTile size={56} />
        <h1 className="mt-5 font-display text-[26px] font-bold tracking-tight text-fg">{title}</h1>
        <p className="mt-2 max-w-[32rem] text-[14px] leading-relaxed text-muted">{body}</p>
        {mode === "chat" ? (
          <>
            <div className="mt-5 flex flex-wrap items-center justify-center gap-2">
              <PersonaChip />
              {instructions ? (
                <button
                  type="button"
                  data-instructions-chip=""
                  onClick={() => openSettings("personalization")}
                  className="inline-flex items-center gap-1.5 rounded-full border border-line bg-surface-2 px-2.5 py-1 text-[12.5px] text-muted hover:text-fg"
                >
                  <IconSliders className="h-3.5 w-3.5" />
                  {t("personal.active")}
                </button>
              ) : null}
            </div>
            <div data-suggestions="" className="mt-6 grid w-full grid-cols-2 gap-2.5">
              {chatSuggestions.map((name) => (
                <Card
                  key={name}
                  value={name}
                  icon={IconChat}
                  label={t(`chatx.suggestions.${name}Label`)}
                  onClick={() => prefillComposer(t(`chatx.suggestions.${name}Prompt`))}
                />
              ))}
            </div>
          </>
        ) : project ? (
          <div data-suggestions="" className="mt-6 grid w-full grid-cols-2 gap-2.5">
            {codeCards.map((text, index) => (
              <Card
                key={index}
                value={index === 3 ? "init" : `ex${index + 1}`}
                icon={index === 3 ? IconCode : IconChat}
                label={index === 3 ? t("empty.ex4") : text}
                onClick={() => void submit(text)}
              />
            ))}
          </div>
        ) : (
          <button type="button" data-action="pick-folder" onClick={() => void pickProject()} className={`${BUTTON_PRIMARY} mt-6`}>
            <IconFolder className="h-4 w-4" />
            {t("empty.pickFolder")}
          </button>
        )}
      </div>
    </div>
  );
}
