// The input under the conversation: the cards and notices of the run above
// the text box, the suggestion list of commands and files, the permission
// mode, the queue, and the send and stop button. It hands text to the
// engine's submit and never runs anything itself.

import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { useStore } from "zustand";

import { isPrompt, submit } from "../../engine/composer";
import { draftOf, setDraft } from "../../engine/persistence/drafts";
import { cycleMode } from "../../engine/permissions";
import { loadFileList } from "../../engine/projects";
import { stopRun } from "../../engine/run/runControl";
import { displayedRequests, runIsDisplayed, runIsElsewhere } from "../../engine/persistence/sessions";
import { showBusyHint } from "../../engine/run/runningSession";
import { appStore } from "../../engine/store";
import { useT } from "../../i18n/useT";
import { ApprovalCard } from "../approval/ApprovalCard";
import { focusWaitingCard } from "../approval/cardParts";
import { QuestionCard } from "../approval/QuestionCard";
import { cx } from "../components/cx";
import { useEscapeLayer } from "../components/hooks";
import { IconArrowUp, IconFile, IconFolder, IconStop } from "../components/icons";
import { PersonaChip } from "../conversation/PersonaChip";
import { EDIT_LAST_EVENT } from "../conversation/TurnView";
import { ComposerNotices } from "./ComposerNotices";
import { composerKeyAction, moveHighlight } from "./keys";
import { PermissionModePicker } from "./PermissionModePicker";
import { RunElsewhereNotice } from "./RunElsewhereNotice";
import { insertMention, suggestionsFor, type Suggestion } from "./suggestions";

/** The text box grows with its text up to this height, then scrolls. */
const MAX_BOX_PX = 260;

export const FOCUS_COMPOSER_EVENT = "vexlo:focus-composer";
export const PREFILL_COMPOSER_EVENT = "vexlo:prefill-composer";

function SuggestionList({
  rows,
  highlight,
  onHover,
  onPick,
}: {
  rows: Suggestion[];
  highlight: number;
  onHover: (index: number) => void;
  onPick: (row: Suggestion) => void;
}) {
  const t = useT();
  return (
    <div
      id="composer-suggestions"
      role="listbox"
      className="thin-scroll absolute right-0 bottom-full left-0 z-20 mb-2 max-h-[18rem] animate-fade-in overflow-y-auto rounded-xl border border-line-strong bg-surface p-1 shadow-lift"
    >
      {rows.map((row, index) => {
        const selected = index === highlight;
        const folder = row.kind === "file" && row.value.endsWith("/");
        const RowIcon = folder ? IconFolder : IconFile;
        return (
          <div
            key={`${row.kind}:${row.value}`}
            id={`composer-suggestion-${index}`}
            role="option"
            aria-selected={selected}
            data-suggestion={row.value}
            // A press on a row keeps the focus in the text box.
            onMouseDown={(event) => {
              event.preventDefault();
              onPick(row);
            }}
            onMouseEnter={() => onHover(index)}
            className={cx(
              "flex cursor-pointer items-center gap-3 rounded-lg px-3 py-1.5 text-[13px]",
              selected ? "bg-surface-3 text-fg shadow-[inset_2px_0_0_var(--primary)]" : "text-muted",
            )}
          >
            {row.kind === "slash" ? (
              <>
                <span className="w-28 shrink-0 font-mono text-fg">/{row.value}</span>
                <span className="min-w-0 truncate">{t(`slash.${row.value}`)}</span>
              </>
            ) : (
              <>
                <RowIcon className="h-3.5 w-3.5 shrink-0 text-subtle" />
                <span className="min-w-0 truncate font-mono text-fg" title={row.value}>
                  {row.value}
                </span>
              </>
            )}
          </div>
        );
      })}
    </div>
  );
}

function placeholderKey(mode: string, hasProject: boolean): string {
  if (mode === "chat") return "composer.placeholderChat";
  return hasProject ? "composer.placeholderCode" : "composer.needProject";
}

export function Composer() {
  const t = useT();
  const mode = useStore(appStore, (state) => state.mode);
  const hasProject = useStore(appStore, (state) => state.project !== null);
  const files = useStore(appStore, (state) => state.files);
  const authed = useStore(appStore, (state) => state.authed);
  const runInView = useStore(appStore, runIsDisplayed);
  const elsewhere = useStore(appStore, runIsElsewhere);
  const queued = useStore(appStore, (state) => (runIsDisplayed(state) ? state.run!.queue.length : 0));
  const cardWaiting = useStore(appStore, (state) => {
    const { approval, question } = displayedRequests(state);
    return approval !== null || question !== null;
  });

  // The text is the shown session's draft: each session keeps its own.
  const text = useStore(appStore, (state) => draftOf(state, state.session.id));
  const setText = (next: string) => setDraft(appStore.getState().session.id, next);
  const [caretAt, setCaret] = useState(0);
  // Read last in another session's draft, the caret stays within this one's.
  const caret = Math.min(caretAt, text.length);
  const [highlight, setHighlight] = useState(0);
  const [focused, setFocused] = useState(false);
  const box = useRef<HTMLTextAreaElement>(null);

  const disabled = !authed || (mode === "code" && !hasProject);
  const suggestions = useMemo(() => suggestionsFor(text, caret, { mode, hasProject, files }), [text, caret, mode, hasProject, files]);
  const { rows } = suggestions;
  const listShown = rows.length > 0;
  const blank = text.trim().length === 0;

  // The highlight goes back to the first row whenever the list changes its length or query.
  useEffect(() => setHighlight(0), [rows.length, suggestions.slash, suggestions.mention]);

  // A mention that starts asks for a fresh file list (the engine skips a recent one).
  const mentioning = suggestions.mention !== null;
  useEffect(() => {
    if (mentioning) void loadFileList(false);
  }, [mentioning]);

  // The box grows with its text up to its limit, then scrolls.
  useLayoutEffect(() => {
    const element = box.current;
    if (!element) return;
    element.style.height = "auto";
    element.style.height = `${Math.min(element.scrollHeight, MAX_BOX_PX)}px`;
    element.style.overflowY = element.scrollHeight > MAX_BOX_PX ? "auto" : "hidden";
  }, [text]);

  /** Puts the caret at `at` on the next frame, once the new text is drawn. */
  const placeCaret = (at: number, focus = false) =>
    requestAnimationFrame(() => {
      const element = box.current;
      if (!element) return;
      if (focus) element.focus();
      element.setSelectionRange(at, at);
      setCaret(at);
    });

  // A session shown anew (a new session, the other mode, one opened from the
  // list) gives the text box the focus, so typing never goes to the control
  // that showed it; an approval or question card of the run keeps its own
  // focus, and an open dialog keeps the focus it has.
  const sessionId = useStore(appStore, (state) => state.session.id);
  const shownSession = useRef(sessionId);
  useEffect(() => {
    if (shownSession.current === sessionId) return;
    shownSession.current = sessionId;
    const state = appStore.getState();
    const { approval, question } = displayedRequests(state);
    if (state.dialog !== null || approval || question) return;
    const element = box.current;
    if (element && !element.disabled) element.focus();
    else if (document.activeElement instanceof HTMLElement) document.activeElement.blur();
  }, [sessionId]);

  // When the signed-in window appears, the text box takes the focus, so what
  // is typed right after signing in lands there; with a dialog open then (the
  // address check after signing up), once the dialog has closed, if it left
  // the focus nowhere.
  const dialogOpen = useStore(appStore, (state) => state.dialog !== null);
  const firstFocus = useRef(true);
  useEffect(() => {
    if (!firstFocus.current || dialogOpen) return;
    firstFocus.current = false;
    const active = document.activeElement;
    if (active === null || active === document.body || !active.isConnected) box.current?.focus();
  }, [dialogOpen]);

  useEffect(() => {
    const onFocus = () => box.current?.focus();
    const onPrefill = (event: Event) => {
      const detail = (event as CustomEvent<unknown>).detail;
      const next = detail === undefined || detail === null ? "" : String(detail);
      setText(next);
      placeCaret(next.length, true);
    };
    window.addEventListener(FOCUS_COMPOSER_EVENT, onFocus);
    window.addEventListener(PREFILL_COMPOSER_EVENT, onPrefill);
    return () => {
      window.removeEventListener(FOCUS_COMPOSER_EVENT, onFocus);
      window.removeEventListener(PREFILL_COMPOSER_EVENT, onPrefill);
    };
  }, []);

  const send = (value: string) => {
    const trimmed = value.trim();
    if (trimmed.length === 0 || disabled) return;
    // A prompt waits in the box while another session works; the hint says why and leads there.
    if (runIsElsewhere() && isPrompt(trimmed)) {
      showBusyHint();
      return;
    }
    setText("");
    setCaret(0);
    void submit(value);
  };

  const pick = (row: Suggestion) => {
    if (row.kind === "slash") {
      send(`/${row.value}`);
      return;
    }
    const next = insertMention(text, caret, row.value);
    setText(next.text);
    placeCaret(next.caret);
  };

  // Escape with the list shown ends the mention with a space and goes no further.
  const closeList = () => {
    const next = `${text} `;
    setText(next);
    placeCaret(next.length);
  };
  useEscapeLayer(closeList, listShown && focused);

  const readCaret = () => setCaret(box.current?.selectionStart ?? 0);

  return (
    <div data-composer="" className="shrink-0 pb-4">
      <div className="mx-auto w-full max-w-[48rem] space-y-2 px-6">
        <ApprovalCard />
        <QuestionCard />
        <RunElsewhereNotice />
        <ComposerNotices />
        <div
          className={cx(
            "relative rounded-2xl border border-line-strong bg-surface shadow-card transition-colors focus-within:border-primary-line",
            disabled && "opacity-60",
          )}
        >
          {listShown ? <SuggestionList rows={rows} highlight={highlight} onHover={setHighlight} onPick={pick} /> : null}
          <textarea
            ref={box}
            id="composer"
            rows={1}
            aria-label={t("composer.send")}
            aria-controls={listShown ? "composer-suggestions" : undefined}
            aria-activedescendant={listShown ? `composer-suggestion-${highlight}` : undefined}
            placeholder={t(placeholderKey(mode, hasProject))}
            disabled={disabled}
            value={text}
            onChange={(event) => {
              setText(event.target.value);
              setCaret(event.target.selectionStart);
            }}
            onSelect={readCaret}
            onFocus={() => setFocused(true)}
            onBlur={() => setFocused(false)}
            onKeyDown={(event) => {
              const action = composerKeyAction(
                {
                  key: event.key,
                  shiftKey: event.shiftKey,
                  ctrlKey: event.ctrlKey,
                  altKey: event.altKey,
                  metaKey: event.metaKey,
                  composing: event.nativeEvent.isComposing,
                },
                { listShown, text, mode, runInView, cardWaiting },
              );
              if (action === null) return;
              event.preventDefault();
              switch (action) {
                case "next":
                case "previous":
                  setHighlight((index) => moveHighlight(index, action === "next" ? 1 : -1, rows.length));
                  return;
                case "pick": {
                  const row = rows[highlight];
                  if (row) pick(row);
                  return;
                }
                case "closeList":
                  event.stopPropagation();
                  closeList();
                  return;
                case "editLast":
                  window.dispatchEvent(new Event(EDIT_LAST_EVENT));
                  return;
                case "cycleMode":
                  cycleMode();
                  return;
                case "toCard":
                  focusWaitingCard();
                  return;
                case "send":
                  send(text);
              }
            }}
            className="thin-scroll block w-full resize-none bg-transparent px-4 pt-3 pb-1 text-[14px] leading-relaxed text-fg outline-none placeholder:text-subtle disabled:cursor-not-allowed"
          />
          <div className="flex items-center gap-2 px-3 pt-1 pb-2.5">
            {mode === "code" ? <PermissionModePicker /> : <PersonaChip />}
            {queued > 0 ? (
              <span data-queued={queued} className="text-[12px] text-muted">
                {t("composer.queued", { n: queued })}
              </span>
            ) : null}
            <span className="ml-auto hidden text-[11.5px] text-subtle md:inline">{t("composer.hint")}</span>
            {runInView ? (
              <button
                type="button"
                data-action="stop"
                title={`${t("composer.stop")} (Esc)`}
                aria-label={t("composer.stop")}
                onClick={stopRun}
                className="ml-auto inline-flex h-8 w-8 shrink-0 items-center justify-center rounded-full bg-fg text-bg hover:opacity-90 md:ml-0"
              >
                <IconStop className="h-3.5 w-3.5" />
              </button>
            ) : (
              <button
                type="button"
                data-action="send"
                title={elsewhere ? t("run.busyHint") : t("composer.send")}
                aria-label={t("composer.send")}
                disabled={disabled || elsewhere || blank}
                onClick={() => send(text)}
                className="ml-auto inline-flex h-8 w-8 shrink-0 items-center justify-center rounded-full bg-btn text-btn-fg hover:bg-btn-hover disabled:opacity-40 md:ml-0"
              >
                <IconArrowUp className="h-4 w-4" />
              </button>
            )}
          </div>
        </div>
      </div>
    </div>
  );
}
