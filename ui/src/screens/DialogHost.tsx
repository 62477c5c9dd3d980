// The page's one dialog slot: draws the component of the open dialog's kind
// with the dialog's fields as props. A kind without a component draws
// nothing; each dialog's own screen adds its line to the table.

import type { ComponentType } from "react";
import { useStore } from "zustand";

import { appStore, type Dialog } from "../engine/store";
import type { DialogKind } from "../engine/toasts";
import { PlansDialog } from "./billing/PublicPlans";
import { CheckoutScreen } from "./checkout/CheckoutScreen";
import { ReportDialog } from "./dialogs/ReportDialog";
import { RewindDialog } from "./dialogs/RewindDialog";
import { DeleteSessionDialog, RenameSessionDialog } from "./dialogs/SessionDialogs";
import { McpReviewDialog } from "./mcp/McpReviewDialog";
import { McpStatusDialog } from "./mcp/McpStatusDialog";
import { UpdateDialog } from "./update/UpdateDialog";
import { UsageDialog } from "./usage/UsageDialog";
import { VerifyEmailDialog } from "./verify/VerifyEmailDialog";

export const DIALOG_COMPONENTS: Record<DialogKind, ComponentType<Dialog> | null> = {
  settings: null,
  help: null,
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
  palette: null,
  personaPicker: null,
};

export function DialogHost() {
  const dialog = useStore(appStore, (state) => state.dialog);
  if (!dialog || !Object.prototype.hasOwnProperty.call(DIALOG_COMPONENTS, dialog.kind)) return null;
  const Component = DIALOG_COMPONENTS[dialog.kind as DialogKind];
  return Component ? <Component {...dialog} /> : null;
}
