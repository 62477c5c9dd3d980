// Dialogs and overlays that load on first use. While the chunk loads, the
// keys already belong to the dialog the user asked for: Escape closes it, and
// no other key reaches the page (the message box, the shortcuts); the text
// typed meanwhile goes to the dialog's field once it shows, while Enter and
// the other keys are dropped, so nothing acts on what the user has not seen.
// A chunk that failed shows a small dialog of its own in its place, which
// tries again or closes. Either way the dialog slot is let go on closing, so
// the page's keys act as before and the next opening loads again.

import { createElement, useEffect, useLayoutEffect, useRef, type ComponentProps, type ComponentType } from "react";

import { useT } from "../i18n/useT";
import { useEscapeLayer } from "./components/hooks";
import { LoadError } from "./components/LoadError";
import { Modal } from "./components/Modal";
import { lazyScreen, type LazyScreen } from "./lazyScreen";

function PendingDialog({ onClose }: { onClose: () => void }) {
  useEscapeLayer(onClose);
  return null;
}

/** The most characters typed while a dialog loads that are kept for its field. */
const MAX_TYPED_CHARS = 1_000;

/** A key press that types one character into a text field. */
function typesCharacter(event: KeyboardEvent): boolean {
  return !event.ctrlKey && !event.metaKey && !event.altKey && !event.isComposing && [...event.key].length === 1;
}

function isTextField(element: Element | null): element is HTMLInputElement | HTMLTextAreaElement {
  if (element instanceof HTMLTextAreaElement) return !element.readOnly && !element.disabled;
  return element instanceof HTMLInputElement && (element.type === "text" || element.type === "search") && !element.readOnly && !element.disabled;
}

/** Adds `text` at the end of a field that React controls, as if typed (React sees the change). */
function appendToField(field: HTMLInputElement | HTMLTextAreaElement, text: string): void {
  const prototype = field instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  const room = field.maxLength >= 0 ? Math.max(0, field.maxLength - field.value.length) : text.length;
  Object.getOwnPropertyDescriptor(prototype, "value")?.set?.call(field, field.value + text.slice(0, room));
  field.dispatchEvent(new Event("input", { bubbles: true }));
}

/**
 * While `loading`, keeps every key but Escape from the page and notes the
 * characters typed; once the dialog shows, hands them to the field it
 * focused (none when it focused no text field).
 */
function useKeysWhileLoading(loading: boolean): void {
  const typed = useRef("");
  const focusedBefore = useRef<Element | null>(null);
  // A layout effect: the keys are held from the render that asked for the chunk on.
  useLayoutEffect(() => {
    if (!loading) return;
    focusedBefore.current = document.activeElement;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") return;
      event.preventDefault();
      event.stopPropagation();
      if (typesCharacter(event) && typed.current.length < MAX_TYPED_CHARS) typed.current += event.key;
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [loading]);
  // Runs after the dialog's own effects, which gave its field the focus.
  useEffect(() => {
    if (loading || typed.current === "") return;
    const text = typed.current;
    typed.current = "";
    const field = document.activeElement;
    if (field !== focusedBefore.current && isTextField(field)) appendToField(field, text);
  }, [loading]);
}

function FailedDialog({ onClose, onRetry }: { onClose: () => void; onRetry: () => void }) {
  const t = useT();
  return (
    <Modal title={t("common.loadFailedTitle")} onClose={onClose} dataAttr="load-failed">
      <LoadError onRetry={onRetry} />
    </Modal>
  );
}

/** `lazyScreen` for a dialog or overlay that `close` closes. */
export function lazyDialog<M extends Record<K, ComponentType<any>>, K extends keyof M>(
  load: () => Promise<M>,
  name: K,
  close: () => void,
): LazyScreen<M[K]> {
  const screen = lazyScreen(
    load,
    name,
    () => <PendingDialog onClose={close} />,
    (_props, retry) => <FailedDialog onClose={close} onRetry={retry} />,
  );
  function Dialog(props: ComponentProps<M[K]>) {
    useKeysWhileLoading(screen.useLoading());
    return createElement(screen, props);
  }
  Dialog.displayName = `Dialog(${String(name)})`;
  return Object.assign(Dialog, { preload: screen.preload, useReady: screen.useReady, useLoading: screen.useLoading });
}
