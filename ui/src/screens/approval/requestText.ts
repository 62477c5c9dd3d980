// The texts an approval request is shown with: its title and the "always"
// offer, decided from the request alone.

import { isExactRule } from "../../engine/policy";
import type { PendingApproval } from "../../engine/runControl";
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

/** The "always" button's label, the prefix it allows, and whether that rule matches its exact command only. */
export interface AlwaysOffer {
  label: string;
  prefix?: string;
  exact?: boolean;
}

/**
 * The "always" button: every edit may allow all edits; a command only with a
 * suggested prefix and no shell operators, which no rule may cover. A rule
 * of the exact command says so.
 */
export function alwaysOffer(request: EditRequest | CommandRequest, t: Translate): AlwaysOffer | null {
  if (request.tool !== "run_command") return { label: t("approval.alwaysEdits") };
  const prefix = request.suggestedPrefix ?? "";
  if (request.operators || prefix.length === 0) return null;
  if (isExactRule(prefix)) return { label: t("approval.alwaysExact", { prefix }), prefix, exact: true };
  return { label: t("approval.alwaysCommand", { prefix }), prefix };
}
