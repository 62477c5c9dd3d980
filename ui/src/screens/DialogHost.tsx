// The page's one dialog slot: draws the component of the open dialog's kind
// with the dialog's fields as props. A kind without a component draws
// nothing; each dialog's own screen adds its line to the table.

import type { ComponentType } from "react";
import { useStore } from "zustand";

import { appStore, type Dialog } from "../engine/store";
import type { DialogKind } from "../engine/toasts";
import { lazyScreen } from "./lazyScreen";

// Every dialog is a chunk of its own, loaded the first time it opens.
const PlansDialog = lazyScreen(() => import("./billing/PublicPlans"), "PlansDialog");
const CheckoutScreen = lazyScreen(() => import("./checkout/CheckoutScreen"), "CheckoutScreen");
const ReportDialog = lazyScreen(() => import("./dialogs/ReportDialog"), "ReportDialog");
const RewindDialog = lazyScreen(() => import("./dialogs/RewindDialog"), "RewindDialog");
const DeleteSessionDialog = lazyScreen(() => import("./dialogs/SessionDialogs"), "DeleteSessionDialog");
const RenameSessionDialog = lazyScreen(() => import("./dialogs/SessionDialogs"), "RenameSessionDialog");
const HelpDialog = lazyScreen(() => import("./help/HelpDialog"), "HelpDialog");
const McpReviewDialog = lazyScreen(() => import("./mcp/McpReviewDialog"), "McpReviewDialog");
const McpStatusDialog = lazyScreen(() => import("./mcp/McpStatusDialog"), "McpStatusDialog");
const CommandPalette = lazyScreen(() => import("./palette/CommandPalette"), "CommandPalette");
const PersonaPicker = lazyScreen(() => import("./personas/PersonaPicker"), "PersonaPicker");
const SettingsDialog = lazyScreen(() => import("./settings/SettingsDialog"), "SettingsDialog");
const UpdateDialog = lazyScreen(() => import("./update/UpdateDialog"), "UpdateDialog");
const UsageDialog = lazyScreen(() => import("./usage/UsageDialog"), "UsageDialog");
const VerifyEmailDialog = lazyScreen(() => import("./verify/VerifyEmailDialog"), "VerifyEmailDialog");

export const DIALOG_COMPONENTS: Record<DialogKind, ComponentType<Dialog> | null> = {
  settings: SettingsDialog,
  help: HelpDialog,
  usage: UsageDialog,
  rewind: RewindDialog,
  rename: RenameSessionDialog,
  delete: DeleteSessionDialog,
  report: ReportDialog,
  update: UpdateDialog,
  plans: PlansDialog,
  checkout: CheckoutScreen,
  verify: VerifyEmailDialog,
  mcpReview: McpReviewDialog,
  mcpStatus: McpStatusDialog,
  palette: CommandPalette,
  personaPicker: PersonaPicker,
};

export function DialogHost() {
  const dialog = useStore(appStore, (state) => state.dialog);
  if (!dialog || !Object.prototype.hasOwnProperty.call(DIALOG_COMPONENTS, dialog.kind)) return null;
  const Component = DIALOG_COMPONENTS[dialog.kind as DialogKind];
  return Component ? <Component {...dialog} /> : null;
}
