// The agent's question to the user: numbered options and, when the agent
// allows one, a free answer.

import { useRef, useState } from "react";
import { useStore } from "zustand";

import { answerQuestion, type PendingQuestion } from "../../engine/run/runControl";
import { runIsDisplayed } from "../../engine/persistence/sessions";
import { appStore, type AppState } from "../../engine/store";
import { useT } from "../../i18n/useT";
import { IconAsk } from "../components/icons";
import { BUTTON_PRIMARY } from "../components/looks";
import { takesText } from "./cardFocus";
import { CardFrame, FieldForm, useRequestFocus } from "./cardParts";

/** The longest free answer. */
export const MAX_ANSWER_CHARS = 2_000;

function questionInView(state: AppState): PendingQuestion | null {
  return runIsDisplayed(state) ? (state.run!.pendingQuestion as PendingQuestion | null) : null;
}

function QuestionBody({ request }: { request: PendingQuestion }) {
  const t = useT();
  const [answer, setAnswer] = useState("");
  const first = useRef<HTMLButtonElement>(null);
  useRequestFocus(first);
  const title = t("ask.title");
  const trimmed = answer.trim();
  return (
    <CardFrame
      tone="question"
      title={title}
      icon={<IconAsk className="h-4 w-4 shrink-0 text-primary-text" />}
      data={{ "data-ask": "" }}
      onKeyDown={(event) => {
        // While an option (not the answer field) has the focus, its number picks it.
        if (takesText(event.target as HTMLElement) || event.ctrlKey || event.altKey || event.metaKey) return;
        const option = /^[1-9]$/.test(event.key) ? request.options[Number(event.key) - 1] : undefined;
        if (option === undefined) return;
        event.preventDefault();
        answerQuestion(option);
      }}
    >
      <p className="selectable text-[13.5px] leading-relaxed whitespace-pre-wrap text-fg [overflow-wrap:anywhere]">{request.question}</p>
      {request.options.length > 0 ? (
        <div className="flex flex-col gap-1.5">
          {request.options.map((option, index) => (
            <button
              key={index}
              ref={index === 0 ? first : undefined}
              type="button"
              data-option={index + 1}
              onClick={() => answerQuestion(option)}
              className="flex items-start gap-2.5 rounded-lg border border-line bg-surface-2 px-3 py-2 text-left text-[13px] text-fg hover:border-primary-line focus-visible:border-primary"
            >
              <span className="w-4 shrink-0 font-mono text-[12px] text-subtle">{index + 1}</span>
              <span className="min-w-0 [overflow-wrap:anywhere]">{option}</span>
            </button>
          ))}
        </div>
      ) : null}
      {request.allowOther ? (
        <FieldForm
          field={{ "data-ask-other": "" }}
          value={answer}
          onChange={setAnswer}
          maxLength={MAX_ANSWER_CHARS}
          placeholder={t("ask.other")}
          onSubmit={() => {
            if (trimmed.length > 0) answerQuestion(trimmed);
          }}
          button={{ "data-action": "answer", className: BUTTON_PRIMARY, label: t("ask.send"), disabled: trimmed.length === 0 }}
        />
      ) : null}
    </CardFrame>
  );
}

export function QuestionCard() {
  const request = useStore(appStore, questionInView);
  return request ? <QuestionBody key={request.callId} request={request} /> : null;
}
