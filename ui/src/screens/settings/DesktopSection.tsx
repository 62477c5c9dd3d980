// The desktop card of the general settings page: the quick-ask hot key with
// its recorder, and the tray, notification and start-at-login switches, under
// a notice while the stored settings cannot be read. What it shows is always
// the shell's last answer; nothing changes before it.

import { useEffect, useState } from "react";
import { useStore } from "zustand";

import {
  applyShellPatch,
  checkHotkey,
  hotkeyErrorText,
  hotkeyFromKeyEvent,
  loadShellInfo,
  setShellSettingsAside,
} from "../../engine/desktopSettings";
import { isJsonObject, type JsonObject } from "../../engine/json";
import { appStore } from "../../engine/store";
import { showToast } from "../../engine/toasts";
import { useT } from "../../i18n/useT";
import { SetAsideButton } from "../components/SetAsideButton";
import { Card, Notice, SegmentedControl } from "../components/bits";
import { cx } from "../components/cx";
import { useEscapeLayer } from "../components/hooks";
import { IconKeyboard } from "../components/icons";
import { BUTTON_GHOST, BUTTON_SECONDARY } from "../components/looks";
import { KeyCap } from "../help/ShortcutList";
import { SettingsRow } from "./blocks";

const fallbackHotkey = "Ctrl+Alt+Space";

function objectOf(value: unknown): JsonObject {
  return isJsonObject(value) ? value : {};
}

function textOf(value: unknown): string | null {
  return typeof value === "string" && value !== "" ? value : null;
}

export function DesktopToggle({ value, onChange, label, attr }: { value: boolean; onChange: (on: boolean) => void; label: string; attr: string }) {
  const t = useT();
  return (
    <span data-toggle={attr} data-on={value ? "yes" : "no"}>
      <SegmentedControl<"on" | "off">
        label={label}
        value={value ? "on" : "off"}
        options={[
          { v: "on", label: t("common.on") },
          { v: "off", label: t("common.off") },
        ]}
        onChange={(option) => onChange(option === "on")}
      />
    </span>
  );
}

export function HotkeyRow() {
  const t = useT();
  const shell = useStore(appStore, (state) => state.shell);
  const [recording, setRecording] = useState(false);
  // The word of the last refusal, drawn in the language of the moment.
  const [error, setError] = useState<string | null>(null);
  const current = textOf(objectOf(shell?.["settings"])["hotkey"]);
  const statusError = textOf(objectOf(shell?.["hotkeyStatus"])["error"]);
  const defaultKey = textOf(shell?.["defaultHotkey"]) ?? fallbackHotkey;

  const save = async (text: string) => {
    const refusal = await applyShellPatch({ hotkey: text });
    setError(refusal);
    if (refusal === null && text !== "") showToast("success", t("desktop.saved", { key: text }));
  };

  // While recording, the row is the newest Escape layer, so that no Escape
  // closes what holds it; the recorder below decides what a key press does.
  useEscapeLayer(() => {}, recording);
  useEffect(() => {
    if (!recording) return;
    const onKey = (event: KeyboardEvent) => {
      event.preventDefault();
      event.stopImmediatePropagation();
      if (event.key === "Escape" && !event.ctrlKey && !event.altKey && !event.shiftKey) {
        setRecording(false);
        return;
      }
      const text = hotkeyFromKeyEvent(event);
      if (text === null) return;
      const checked = checkHotkey(text);
      if (checked.ok) {
        setRecording(false);
        void save(checked.value);
      } else {
        setError(checked.error);
      }
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [recording]);

  const shownError = hotkeyErrorText(t, error ?? statusError);
  return (
    <SettingsRow label={t("desktop.hotkey")} hint={t("desktop.hotkeyHint")}>
      <div data-hotkey-row="" className="flex flex-col items-end gap-1.5">
        <div className="flex flex-wrap items-center justify-end gap-2">
          {recording ? (
            <span
              data-hotkey-recording=""
              className="inline-flex items-center rounded-md border border-primary-line bg-primary-soft px-2 py-0.5 text-[12px] font-medium text-primary-text"
            >
              {t("desktop.record")}
            </span>
          ) : (
            <span data-hotkey-current={current ?? ""} className={cx(current === null && "opacity-50")}>
              <KeyCap>{current ?? t("desktop.hotkeyOff")}</KeyCap>
            </span>
          )}
          <button
            type="button"
            className={BUTTON_SECONDARY}
            data-action="hotkey-change"
            onClick={() => {
              setError(null);
              setRecording(!recording);
            }}
          >
            <IconKeyboard className="h-4 w-4" />
            {t("desktop.change")}
          </button>
          {current !== null ? (
            <button type="button" className={BUTTON_GHOST} data-action="hotkey-disable" onClick={() => void save("")}>
              {t("desktop.disable")}
            </button>
          ) : (
            <button type="button" className={BUTTON_GHOST} data-action="hotkey-enable" onClick={() => void save(defaultKey)}>
              {t("desktop.reset", { key: defaultKey })}
            </button>
          )}
        </div>
        {recording ? <div className="text-[12px] text-subtle">{t("desktop.recordHint")}</div> : null}
        {shownError !== null ? (
          <div data-hotkey-error="" className="max-w-[26rem] text-right text-[12px] text-danger">
            {shownError}
          </div>
        ) : null}
      </div>
    </SettingsRow>
  );
}

export function DesktopSection() {
  const t = useT();
  const shell = useStore(appStore, (state) => state.shell);
  useEffect(() => {
    void loadShellInfo();
  }, []);
  if (shell === null) return null;
  const settings = objectOf(shell["settings"]);
  const change = async (patch: JsonObject) => {
    const refusal = await applyShellPatch(patch);
    if (refusal !== null) showToast("error", t("desktop.saveFailed", { e: refusal }));
  };
  const storeError = textOf(shell["storeError"]);
  const closeToTray = settings["closeToTray"] === true;
  // Without a tray the setting has no effect (closing quits): the hint says why.
  const trayHint = shell["trayAvailable"] === false ? "desktop.trayMissingHint" : closeToTray ? "desktop.trayOnHint" : "desktop.trayHint";
  const switches = [
    { member: "closeToTray", attr: "tray", label: "desktop.tray", hint: <span data-tray-hint={trayHint}>{t(trayHint)}</span> },
    { member: "notifications", attr: "notifications", label: "desktop.notifications", hint: t("desktop.notificationsHint") },
    { member: "autostart", attr: "autostart", label: "desktop.autostart", hint: t("desktop.autostartHint") },
  ];
  return (
    <Card title={t("desktop.title")} dataAttr="desktop-settings">
      {storeError !== null ? (
        <div data-store-error="" className="mb-3">
          <Notice tone="error" title={t("desktop.storeError")}>
            <span className="selectable font-mono text-[12px]">{storeError}</span>
            <SetAsideButton name="shell" setAside={setShellSettingsAside} />
          </Notice>
        </div>
      ) : null}
      <div>
        <HotkeyRow />
        {switches.map(({ member, attr, label, hint }) => (
          <SettingsRow key={attr} label={t(label)} hint={hint}>
            <DesktopToggle value={settings[member] === true} onChange={(on) => void change({ [member]: on })} label={t(label)} attr={attr} />
          </SettingsRow>
        ))}
      </div>
    </Card>
  );
}
