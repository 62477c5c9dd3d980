// The texts an approval request is shown with: its title and the "always"
// offer, decided from the request alone.

import { isExactRule } from "../../engine/policy";
import { revealedString } from "../../engine/text";
import type { PendingApproval } from "../../engine/run/runControl";
import type { Translate } from "../../i18n";

export type EditRequest = Extract<PendingApproval, { tool: "write_file" | "edit_file" }>;
export type CommandRequest = Extract<PendingApproval, { tool: "run_command" }>;

/** A write of a file that does not exist yet: its preview has no old text and no binary file. */
export function isNewFile(request: EditRequest): boolean {
  return request.tool === "write_file" && request.preview.oldContent === null && !request.preview.oldIsBinary;
}

export function approvalTitleKey(request: EditRequest | CommandRequest): string {
  if (request.tool === "run_command") return "approval.titleCommand";
  if (request.tool === "edit_file") return "approval.titleEdit";
  return isNewFile(request) ? "approval.titleNew" : "approval.titleWrite";
}

/**
 * The "always" button's label, the prefix it allows, and whether that rule
 * matches its exact command only; `name` is what a screen reader hears where
 * the label alone does not say which card it answers.
 */
export interface AlwaysOffer {
  label: string;
  name?: string;
  prefix?: string;
  exact?: boolean;
}

/**
 * The "always" button: every edit may allow all edits; a command only with a
 * suggested prefix and no shell operators, which no rule may cover. A rule
 * of the exact command says so.
 */
export function alwaysOffer(request: EditRequest | CommandRequest, t: Translate): AlwaysOffer | null {
  if (request.tool !== "run_command") {
    const what = t(approvalTitleKey(request));
    return { label: t("approval.alwaysEdits"), name: t("approval.alwaysEditsDoes", { what, path: revealedString(request.path) }) };
  }
  const prefix = request.suggestedPrefix ?? "";
  if (request.operators || prefix.length === 0) return null;
  if (isExactRule(prefix)) return { label: t("approval.alwaysExact", { prefix }), prefix, exact: true };
  return { label: t("approval.alwaysCommand", { prefix }), prefix };
}

/** A here-document's operator: "<<" or "<<-" and its end word, quoted or not (a "<<<" here-string is not one). */
const hereDocument = /(?<!<)<<(-?)[ \t]*(['"]?)([A-Za-z0-9_.-]+)\2/g;

/** The command without the lines of its here-documents (from the line after "<<WORD" up to the line "WORD"); null when it has none. */
function withoutHereDocuments(command: string): string | null {
  const lines = command.split(/\r?\n/);
  const kept: string[] = [];
  let found = false;
  for (let at = 0; at < lines.length; at += 1) {
    const line = lines[at]!;
    kept.push(line.replace(hereDocument, " "));
    // Each here-document of the line takes the lines after it, in order, up to its end word.
    for (const [, dash, , word] of line.matchAll(hereDocument)) {
      found = true;
      while (at + 1 < lines.length) {
        at += 1;
        const body = dash ? lines[at]!.replace(/^\t+/, "") : lines[at]!;
        if (body === word) break;
      }
    }
  }
  return found ? kept.join("\n") : null;
}

/**
 * Why a command with shell syntax can only be allowed once, as the key of
 * the card's note: what it does beyond running one program, the strongest
 * reason first; a here-document's lines are its text, not commands.
 */
export function onlyOnceKey(command: string): string {
  const outside = withoutHereDocuments(command);
  const text = (outside ?? command).replace(/\s+$/, "");
  if (/[;&|\r\n]/.test(text)) return "approval.operators";
  if (/[`(){}]|\$'/.test(text)) return "approval.operatorsSubstitution";
  if (outside !== null) return "approval.operatorsHereDocument";
  if (/[<>]/.test(text)) return "approval.operatorsRedirect";
  if (/[\u2010-\u2015\u2018-\u201f]/.test(text)) return "approval.operatorsTypographic";
  return "approval.operators";
}
