// What the desktop shell's messages do in the page: a link of the app's
// scheme becomes a route carried out on the store, the dialogs and the
// composer (with the rules for a user who is not signed in), and a shell
// action opens a new chat, the settings or the update check, or quits.

import { t } from "../i18n";
import { AccountApi } from "./account";
import { type DeepLinkRoute, defaultLinkScheme, parseDeepLink } from "./deepLinks";
import { isJsonObject } from "./json";
import { clearSessionSearch, newSession, switchMode } from "./persistence/sessions";
import { quitApp, setShellHandlers } from "./shellEvents";
import { appStore } from "./store";
import { openDialog, showToast } from "./toasts";
import { checkForUpdates } from "./updateClient";

function linkScheme(): string {
  const scheme = appStore.getState().shell?.["linkScheme"];
  return typeof scheme === "string" ? scheme : defaultLinkScheme;
}

function nextFrame(): Promise<void> {
  return new Promise((resolve) => {
    if (typeof requestAnimationFrame === "function") requestAnimationFrame(() => resolve());
    else setTimeout(resolve, 0);
  });
}

/**
 * A new chat for a signed-in user: closes a dialog (not the verify dialog),
 * starts a new chat session, then, once it has rendered, prefills the
 * composer with `draft` or focuses it.
 */
export async function openNewChat(draft: string | null = null): Promise<void> {
  const state = appStore.getState();
  if (!state.authed) return;
  if (state.dialog !== null && state.dialog.kind !== "verify") openDialog(null);
  clearSessionSearch();
  if (state.mode === "chat") newSession();
  else switchMode("chat");
  await nextFrame();
  await nextFrame();
  if (typeof globalThis.dispatchEvent !== "function") return;
  if (draft !== null) globalThis.dispatchEvent(new CustomEvent("vexlo:prefill-composer", { detail: draft }));
  else globalThis.dispatchEvent(new Event("vexlo:focus-composer"));
}

async function resumeCheckout(order: string): Promise<void> {
  let found: Record<string, unknown> | null = null;
  try {
    const reply = await AccountApi.orders();
    const orders = isJsonObject(reply) ? reply["orders"] : null;
    if (Array.isArray(orders)) found = orders.find((o) => isJsonObject(o) && o["id"] === order) as typeof found;
  } catch {
    found = null;
  }
  if (found === null || found === undefined) {
    showToast("warn", t("deeplink.orderNotFound"));
    openDialog({ kind: "settings", tab: "plan" });
    return;
  }
  openDialog({
    kind: "checkout",
    plan: found["planKey"],
    resume: { orderId: found["id"], method: found["kind"] === "crypto" ? "crypto" : "card" },
  });
}

/**
 * The links of the app's scheme as the page carries them out, with the one
 * route that waits for a sign-in (a newer one replaces it). One per page,
 * made where the shell's handlers are installed.
 */
export interface LinkRoutes {
  /** A link from the shell: parsed against the scheme in force, refused with one toast. */
  handleDeepLink(link: string): Promise<void>;
  /** Carries out the route that waited for a sign-in, once. */
  replayPendingLink(): Promise<void>;
}

export function createLinkRoutes(): LinkRoutes {
  let pendingLink: DeepLinkRoute | null = null;

  function keepForSignIn(route: DeepLinkRoute): void {
    pendingLink = route;
    showToast("info", t("deeplink.signInFirst"));
  }

  /** Carries a route out for the user as the store has them now. */
  async function routeDeepLink(route: DeepLinkRoute): Promise<void> {
    const authed = appStore.getState().authed;
    switch (route.kind) {
      case "open":
        return;
      case "chatNew":
        if (!authed) {
          showToast("info", t("deeplink.signInFirst"));
          return;
        }
        await openNewChat(route.draft);
        if (route.draft !== null) showToast("info", t("deeplink.draftReady"));
        return;
      case "settings":
        openDialog({ kind: "settings", tab: route.section });
        return;
      case "verify":
        if (authed) openDialog({ kind: "verify", token: route.token });
        else keepForSignIn(route);
        return;
      case "resetPassword":
        if (authed) showToast("warn", t("deeplink.resetSignedIn"));
        else appStore.setState({ authScreen: { kind: "reset", token: route.token } });
        return;
      case "checkoutReturn":
        if (authed) await resumeCheckout(route.order);
        else keepForSignIn(route);
        return;
    }
  }

  async function handleDeepLink(link: string): Promise<void> {
    const parsed = parseDeepLink(link, linkScheme());
    if (!parsed.ok) {
      showToast("warn", t("deeplink.ignored"));
      return;
    }
    await routeDeepLink(parsed.route);
  }

  async function replayPendingLink(): Promise<void> {
    const route = pendingLink;
    pendingLink = null;
    if (route !== null) await routeDeepLink(route);
  }

  return { handleDeepLink, replayPendingLink };
}

/** A "shell-action" word from the tray or the hot key; unknown words do nothing. */
export async function handleShellAction(action: string): Promise<void> {
  switch (action) {
    case "quick_ask":
    case "new_chat":
      await openNewChat();
      return;
    case "settings":
      openDialog({ kind: "settings", tab: "general" });
      return;
    case "check_updates":
      openDialog({ kind: "settings", tab: "about" });
      await checkForUpdates(true);
      return;
    case "quit":
      await quitApp();
      return;
  }
}

/** Makes these, with link routes of their own, the handlers of the shell's events. */
export function installShellRoutes(): void {
  const links = createLinkRoutes();
  setShellHandlers({ onAction: handleShellAction, onDeepLink: links.handleDeepLink, replayPendingLink: links.replayPendingLink });
}
