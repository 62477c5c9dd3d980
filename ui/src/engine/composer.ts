// What the user types: a slash command, or a prompt that is sent, queued
// behind the displayed session's run, or refused while another session works.

import { compactCommand, send } from "./run/runControl";
import { initPrompt } from "./run/context";
import { refreshOverview } from "./mcpActions";
import { runIsDisplayed, startNewSession } from "./persistence/sessions";
import { showBusyHint } from "./run/runningSession";
import { signOut } from "./signIn";
import { appStore, settingsTabFor } from "./store";
import { openDialog, showToast } from "./toasts";
import { refreshUsage } from "./usage";
import { t } from "../i18n";

export const slashCommands = [
  "help",
  "clear",
  "compact",
  "init",
  "resume",
  "usage",
  "permissions",
  "mcp",
  "settings",
  "logout",
] as const;

export type SlashCommand = (typeof slashCommands)[number];

function isSlashCommand(word: string): word is SlashCommand {
  return (slashCommands as readonly string[]).includes(word);
}

function openSettings(tab: string): void {
  openDialog({ kind: "settings", tab: settingsTabFor(tab, appStore.getState().authed) });
}

async function runSlashCommand(command: SlashCommand): Promise<void> {
  switch (command) {
    case "help":
      openDialog({ kind: "help" });
      return;
    case "clear":
      startNewSession();
      return;
    case "compact":
      await compactCommand();
      return;
    case "init": {
      const state = appStore.getState();
      if (state.mode !== "code" || !state.project) {
        showToast("warn", t("slash.codeOnly"));
        return;
      }
      if (state.run) {
        showBusyHint();
        return;
      }
      await send(initPrompt(state.settings.lang), "/init");
      return;
    }
    case "resume":
      (globalThis.document?.getElementById("session-search") as { focus?: () => void } | null | undefined)?.focus?.();
      return;
    case "usage":
      void refreshUsage();
      openDialog({ kind: "usage" });
      return;
    case "permissions":
      openSettings("permissions");
      return;
    case "mcp":
      openDialog({ kind: "mcpStatus" });
      void refreshOverview();
      return;
    case "settings":
      openSettings("general");
      return;
    case "logout":
      await signOut();
      return;
  }
}

/** The word after a leading "/" that the composer takes for a command (known or not), else null. */
function commandWord(trimmed: string): string | null {
  if (!trimmed.startsWith("/")) return null;
  const word = /^\/(\S*)/.exec(trimmed)![1]!;
  return isSlashCommand(word) || /^[a-z]+$/.test(word) ? word : null;
}

/** Whether `submit` sends this text as a prompt (rather than running or refusing a slash command). */
export function isPrompt(text: string): boolean {
  const trimmed = text.trim();
  return trimmed.length > 0 && commandWord(trimmed) === null;
}

/**
 * The composer's send: a slash command runs; "/" and an unknown lower-case
 * word is refused; anything else is a prompt, queued while the displayed
 * session's run works, refused (with the busy hint) while another session's does.
 */
export async function submit(text: string): Promise<void> {
  const trimmed = text.trim();
  if (trimmed.length === 0) return;
  const word = commandWord(trimmed);
  if (word !== null) {
    if (isSlashCommand(word)) return runSlashCommand(word);
    showToast("warn", t("slash.unknown", { cmd: `/${word}` }));
    return;
  }
  const state = appStore.getState();
  if (state.run) {
    if (runIsDisplayed(state)) appStore.setState({ run: { ...state.run, queue: [...state.run.queue, trimmed] } });
    else showBusyHint();
    return;
  }
  await send(trimmed, trimmed);
}
