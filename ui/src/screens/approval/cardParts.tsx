// What the approval and question cards share: the frame (which takes a click
// or a key only once the card has been seen, and passes its focus on when it
// goes), the focus a new request may take, and the approval's buttons with
// the deny field.

import {
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type KeyboardEvent as ReactKeyboardEvent,
  type KeyboardEventHandler,
  type MouseEvent as ReactMouseEvent,
  type ReactNode,
  type RefObject,
} from "react";

import { answerApproval } from "../../engine/run/runControl";
import { appStore } from "../../engine/store";
import { useT } from "../../i18n/useT";
import { cx } from "../components/cx";
import { useEscapeLayer } from "../components/hooks";
import { BUTTON_DANGER, BUTTON_PRIMARY, BUTTON_SECONDARY, INPUT_CLASS } from "../components/looks";
import { ActivationGate, ARM_DELAY_MS, HeldKeys, isActivationKey } from "./activationGuard";
import { focusIfFree, noteHandedFocus, takesText } from "./cardFocus";
import type { AlwaysOffer } from "./requestText";

/** The keys held down in the window, seen before any card's own handlers. */
const heldKeys = new HeldKeys();
if (typeof window !== "undefined") {
  window.addEventListener("keydown", (event) => heldKeys.press(event.code || event.key, event), true);
  window.addEventListener("keyup", (event) => heldKeys.release(event.code || event.key), true);
  window.addEventListener("blur", () => heldKeys.clear());
}

function swallow(event: { preventDefault(): void; stopPropagation(): void }): void {
  event.preventDefault();
  event.stopPropagation();
}

/** A press on the error of a part that failed to load asks for it again: it is never an answer to the card. */
function onLoadError(event: { target: EventTarget }): boolean {
  return event.target instanceof Element && event.target.closest("[data-load-error]") !== null;
}

/**
 * The card's gate (see `ActivationGate`), started once the card's content is
 * drawn (`ready`) and again whenever the window comes back into view, with
 * the handlers that swallow what it refuses; until the gate starts, the card
 * takes no activating key and no click. `armed` turns true once presses act.
 */
function useActivationGuard(ready: boolean) {
  const gate = useRef<ActivationGate | null>(null);
  const [armed, setArmed] = useState(false);
  useLayoutEffect(() => {
    if (!ready) return;
    const current = new ActivationGate(heldKeys.snapshot());
    gate.current = current;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const start = () => {
      clearTimeout(timer);
      setArmed(false);
      if (document.visibilityState === "hidden") {
        current.hide();
        return;
      }
      current.show(performance.now());
      timer = setTimeout(() => setArmed(true), ARM_DELAY_MS);
    };
    start();
    document.addEventListener("visibilitychange", start);
    return () => {
      clearTimeout(timer);
      document.removeEventListener("visibilitychange", start);
      gate.current = null;
      setArmed(false);
    };
  }, [ready]);
  const activation = (event: ReactKeyboardEvent) => isActivationKey(event.key, takesText(event.target as HTMLElement));
  return {
    armed,
    onKeyDownCapture: (event: ReactKeyboardEvent<HTMLDivElement>) => {
      if (onLoadError(event)) return;
      const repeat = event.repeat || heldKeys.isRepeat(event.nativeEvent);
      const code = event.code || event.key;
      const acts = gate.current ? gate.current.keyDown(code, activation(event), repeat, performance.now()) : !activation(event);
      if (!acts) swallow(event);
    },
    onKeyUpCapture: (event: ReactKeyboardEvent<HTMLDivElement>) => {
      if (gate.current && !gate.current.keyUp(event.code || event.key, activation(event))) swallow(event);
    },
    onClickCapture: (event: ReactMouseEvent<HTMLDivElement>) => {
      if (onLoadError(event)) return;
      if (!gate.current?.click(performance.now())) swallow(event);
    },
  };
}

/** Marks the element a card's request gave the focus to (see `useRequestFocus`). */
const REQUEST_FOCUS_ATTR = "data-request-focus";

/**
 * When the card goes (its request answered), a focus it held, or one left
 * nowhere, goes on to the next card waiting, else to the message box, so
 * that what the user types next lands there (a request that comes before
 * anything is typed takes it back); a focus elsewhere (a field, a dialog)
 * stays where it is.
 */
function usePassFocusOn(frame: RefObject<HTMLDivElement | null>): void {
  // A layout effect: its clean-up runs while the card is still in the page.
  useLayoutEffect(() => {
    const card = frame.current;
    return () => {
      const active = document.activeElement;
      if (active !== null && active !== document.body && !card?.contains(active)) return;
      // Once the page has drawn what replaced the card.
      queueMicrotask(() => {
        const next = document.querySelector<HTMLElement>(`[${REQUEST_FOCUS_ATTR}]`);
        const now = document.activeElement;
        if (now !== null && now !== document.body && now.isConnected) return;
        if (appStore.getState().dialog !== null) return;
        if (next) {
          next.focus({ preventScroll: true });
          return;
        }
        // The next request of the run may still take it from there.
        window.dispatchEvent(new Event("vexlo:focus-composer"));
        noteHandedFocus(document.activeElement);
      });
    };
  }, [frame]);
}

/** The longest deny reason. */
export const MAX_REASON_CHARS = 500;

export function CardFrame({
  tone,
  title,
  icon,
  aside,
  data,
  onKeyDown,
  ready = true,
  children,
}: {
  tone: "approval" | "question";
  title: string;
  icon: ReactNode;
  aside?: ReactNode;
  data: Record<`data-${string}`, string>;
  onKeyDown?: KeyboardEventHandler<HTMLDivElement>;
  /** Whether all of the card's content is drawn: the card takes no answer before, and its wait counts from then. */
  ready?: boolean;
  children: ReactNode;
}) {
  const { armed, ...guard } = useActivationGuard(ready);
  const frame = useRef<HTMLDivElement>(null);
  usePassFocusOn(frame);
  return (
    <div
      ref={frame}
      role="dialog"
      aria-label={title}
      {...data}
      data-armed={armed ? "" : undefined}
      {...guard}
      onKeyDown={onKeyDown}
      className={cx(
        "animate-rise overflow-hidden rounded-2xl border-[1.5px] bg-surface shadow-lift",
        tone === "approval" ? "border-warning/70" : "border-primary-line",
      )}
    >
      <div className="flex items-center gap-2.5 border-b border-line px-4 py-2.5">
        {icon}
        <h3 className="shrink-0 font-display text-[14px] font-semibold text-fg">{title}</h3>
        <div className="ml-auto flex min-w-0 items-center gap-2 text-[12px] text-muted">{aside}</div>
      </div>
      <div className="space-y-3 px-4 py-3">{children}</div>
    </div>
  );
}

/** Moves the focus to the waiting card's first control (the keyboard's way from the message box). */
export function focusWaitingCard(): void {
  document.querySelector<HTMLElement>(`[${REQUEST_FOCUS_ATTR}]`)?.focus({ preventScroll: false });
}

/** Once, when the card of a new request is drawn, its first button takes the focus if nothing else holds it. */
export function useRequestFocus(target: RefObject<HTMLElement | null>): void {
  useEffect(() => {
    target.current?.setAttribute(REQUEST_FOCUS_ATTR, "");
    focusIfFree(target.current, appStore.getState().dialog !== null);
  }, [target]);
}

/** The deny field's state, kept by the card of one request. */
export interface DenyState {
  denyOpen: boolean;
  setDenyOpen: (open: boolean) => void;
  reason: string;
  setReason: (reason: string) => void;
}

/** A one-line text field with its submit button: the deny reason, the free answer. */
export function FieldForm({
  fieldRef,
  field,
  value,
  onChange,
  maxLength,
  placeholder,
  onSubmit,
  button,
}: {
  fieldRef?: RefObject<HTMLInputElement | null>;
  /** The field's markup hook. */
  field: Record<`data-${string}`, string>;
  value: string;
  onChange: (value: string) => void;
  maxLength: number;
  placeholder: string;
  onSubmit: () => void;
  button: { "data-action": string; className: string; label: string; disabled?: boolean };
}) {
  const { label, ...buttonProps } = button;
  return (
    <form
      className="flex items-center gap-2"
      onSubmit={(event) => {
        event.preventDefault();
        onSubmit();
      }}
    >
      <input
        ref={fieldRef}
        {...field}
        value={value}
        maxLength={maxLength}
        placeholder={placeholder}
        onChange={(event) => onChange(event.target.value)}
        className={cx(INPUT_CLASS, "min-w-0 flex-1 py-1.5")}
      />
      <button type="submit" {...buttonProps}>
        {label}
      </button>
    </form>
  );
}

function deny(reason: string): void {
  const given = reason.trim();
  answerApproval(given.length > 0 ? { kind: "deny", reason: given } : { kind: "deny" });
}

function DenyField({
  reason,
  setReason,
  onClose,
}: {
  reason: string;
  setReason: (reason: string) => void;
  /** Told whether the field held the focus. */
  onClose: (hadFocus: boolean) => void;
}) {
  const t = useT();
  const field = useRef<HTMLInputElement>(null);
  // The open field is the newest Escape layer: Escape closes it and goes no further.
  useEscapeLayer(() => onClose(document.activeElement === field.current));
  useEffect(() => field.current?.focus({ preventScroll: true }), []);
  return (
    <FieldForm
      fieldRef={field}
      field={{ "data-deny-reason": "" }}
      value={reason}
      onChange={setReason}
      maxLength={MAX_REASON_CHARS}
      placeholder={t("approval.reasonPlaceholder")}
      onSubmit={() => deny(reason)}
      button={{ "data-action": "deny-send", className: BUTTON_DANGER, label: t("approval.denySend") }}
    />
  );
}

/** Once, an optional "always", and Deny at the right; below them the deny field while it is open. */
export function ApprovalButtons({
  onceRef,
  always,
  state,
  does,
}: {
  onceRef: RefObject<HTMLButtonElement | null>;
  always: AlwaysOffer | null;
  state: DenyState;
  /** What the request would do, in the card's words (its title): the buttons name it to a screen reader. */
  does: string;
}) {
  const t = useT();
  const denyButton = useRef<HTMLButtonElement>(null);
  return (
    <>
      <div className="flex flex-wrap items-center gap-2">
        <button
          ref={onceRef}
          type="button"
          data-action="once"
          aria-label={t("approval.onceDoes", { what: does })}
          className={BUTTON_PRIMARY}
          onClick={() => answerApproval({ kind: "once" })}
        >
          {t("approval.once")}
        </button>
        {always ? (
          <button
            type="button"
            data-action="always"
            data-exact={always.exact ? "" : undefined}
            aria-label={always.name}
            title={always.label}
            // The rule is shown whole, with what it covers: it wraps.
            className={cx(BUTTON_SECONDARY, "block max-w-full text-left [overflow-wrap:anywhere]")}
            onClick={() => answerApproval(always.prefix === undefined ? { kind: "always" } : { kind: "always", prefix: always.prefix })}
          >
            {always.label}
          </button>
        ) : null}
        <button
          ref={denyButton}
          type="button"
          data-action="deny"
          aria-label={t("approval.denyDoes", { what: does })}
          className="ml-auto rounded-lg px-3.5 py-1.5 text-[13px] font-semibold text-danger hover:bg-danger-soft"
          onClick={() => (state.denyOpen ? deny(state.reason) : state.setDenyOpen(true))}
        >
          {t("approval.deny")}
        </button>
      </div>
      {state.denyOpen ? (
        <DenyField
          reason={state.reason}
          setReason={state.setReason}
          onClose={(hadFocus) => {
            state.setDenyOpen(false);
            if (hadFocus) denyButton.current?.focus({ preventScroll: true });
          }}
        />
      ) : null}
    </>
  );
}
