// The page's one dialog slot: draws the component of the open dialog's kind
// with the dialog's fields as props. A kind without a component draws
// nothing; each dialog's own screen adds its line to the table.

import type { ComponentType } from "react";
import { useStore } from "zustand";

import { appStore, type Dialog } from "../engine/store";
import { openDialog, type DialogKind } from "../engine/toasts";
import { lazyDialog } from "./lazyDialog";

// Every dialog is a chunk of its own, loaded the first time it opens.
const closeDialog = () => openDialog(null);
const PlansDialog = lazyDialog(() => import("./billing/PublicPlans"), "PlansDialog", closeDialog);
const CheckoutScreen = lazyDialog(() => import("./checkout/CheckoutScreen"), "CheckoutScreen", closeDialog);
const ReportDialog = lazyDialog(() => import("./dialogs/ReportDialog"), "ReportDialog", closeDialog);
const RewindDialog = lazyDialog(() => import("./dialogs/RewindDialog"), "RewindDialog", closeDialog);
const DeleteSessionDialog = lazyDialog(() => import("./dialogs/SessionDialogs"), "DeleteSessionDialog", closeDialog);
const RenameSessionDialog = lazyDialog(() => import("./dialogs/SessionDialogs"), "RenameSessionDialog", closeDialog);
const HelpDialog = lazyDialog(() => import("./help/HelpDialog"), "HelpDialog", closeDialog);
const McpReviewDialog = lazyDialog(() => import("./mcp/McpReviewDialog"), "McpReviewDialog", closeDialog);
const McpStatusDialog = lazyDialog(() => import("./mcp/McpStatusDialog"), "McpStatusDialog", closeDialog);
const CommandPalette = lazyDialog(() => import("./palette/CommandPalette"), "CommandPalette", closeDialog);
const PersonaPicker = lazyDialog(() => import("./personas/PersonaPicker"), "PersonaPicker", closeDialog);
const SettingsDialog = lazyDialog(() => import("./settings/SettingsDialog"), "SettingsDialog", closeDialog);
const UpdateDialog = lazyDialog(() => import("./update/UpdateDialog"), "UpdateDialog", closeDialog);
const UsageDialog = lazyDialog(() => import("./usage/UsageDialog"), "UsageDialog", closeDialog);
const VerifyEmailDialog = lazyDialog(() => import("./verify/VerifyEmailDialog"), "VerifyEmailDialog", closeDialog);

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
