// Editing the last prompt of a chat in place: Enter saves and sends it again,
// Escape cancels and goes no further.

import { useLayoutEffect, useRef, useState } from "react";

import { editAndResend } from "../../engine/run/retry";
import { useT } from "../../i18n/useT";
import { BUTTON_GHOST, BUTTON_PRIMARY, INPUT_CLASS } from "../components/looks";
import { cx } from "../components/cx";
import { useEscapeLayer } from "../components/hooks";

const maxEditorPx = 320;

export function PromptEditor({ initial, onDone }: { initial: string; onDone: () => void }) {
  const t = useT();
  const [text, setText] = useState(initial);
  const area = useRef<HTMLTextAreaElement>(null);
  const blank = text.trim().length === 0;
  // The editor is the newest Escape layer: Escape closes it and goes no further.
  useEscapeLayer(onDone);

  useLayoutEffect(() => {
    const element = area.current;
    if (!element) return;
    element.focus();
    element.setSelectionRange(element.value.length, element.value.length);
  }, []);
  useLayoutEffect(() => {
    const element = area.current;
    if (!element) return;
    element.style.height = "auto";
    element.style.height = `${Math.min(element.scrollHeight + 2, maxEditorPx)}px`;
  }, [text]);

  const save = () => {
    if (blank) return;
    onDone();
    void editAndResend(text);
  };

  return (
    <div data-edit-prompt="" className="ml-auto w-full max-w-[85%]">
      <textarea
        ref={area}
        value={text}
        rows={1}
        onChange={(event) => setText(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === "Enter" && !event.shiftKey && !event.nativeEvent.isComposing) {
            event.preventDefault();
            save();
          }
        }}
        className={cx(INPUT_CLASS, "thin-scroll resize-none py-2 text-[14px] leading-relaxed")}
        style={{ maxHeight: maxEditorPx }}
      />
      <div className="mt-1.5 flex items-center gap-2">
        <span className="flex-1 text-[11.5px] text-subtle">{t("chatx.editHint")}</span>
        <button type="button" className={BUTTON_GHOST} onClick={onDone}>
          {t("chatx.cancelEdit")}
        </button>
        <button type="button" data-action="edit-send" disabled={blank} className={BUTTON_PRIMARY} onClick={save}>
          {t("chatx.saveAndSend")}
        </button>
      </div>
    </div>
  );
}
