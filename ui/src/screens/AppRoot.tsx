import { useEffect, useState } from "react";
import { useStore } from "zustand";

import { bootApp, type BootOutcome } from "../boot";
import { appStore } from "../engine/store";
import { startUpdateChecks } from "../engine/updateClient";
import { AuthScreens } from "./auth/AuthScreens";
import { TitleBar } from "./chrome/TitleBar";
import { LoadError } from "./components/LoadError";
import { LogoTile } from "./components/LogoTile";
import { DialogHost } from "./DialogHost";
import { lazyDialog } from "./lazyDialog";
import { lazyScreen } from "./lazyScreen";
import { TooltipLayer } from "./components/TooltipLayer";
import { TextContextMenu } from "./TextContextMenu";
import { ToastStack } from "./ToastStack";
import { useGlobalShortcuts } from "./useGlobalShortcuts";

// The first screen loads only what it draws: the signed-in window and the
// legal overlay are chunks of their own, loaded when first needed.
const SignedInLayout = lazyScreen(
  () => import("./SignedInLayout"),
  "SignedInLayout",
  () => <SignedInLoading />,
  (_props, retry) => <SignedInLoading onRetry={retry} />,
);
const closeLegal = () => appStore.setState({ legal: null });
const LegalDocumentHost = lazyDialog(() => import("./help/LegalDocumentViewer"), "LegalDocumentHost", closeLegal);

/** The booting screen: the bare title bar and the logo tile, softly pulsing, in the middle. */
export function BootingScreen({ failed = false }: { failed?: boolean }) {
  return (
    <div className="relative flex h-full items-center justify-center" data-screen="booting" data-boot={failed ? "failed" : undefined}>
      <TitleBar variant="bare" />
      <div className="animate-pulse-soft">
        <LogoTile size={48} />
      </div>
    </div>
  );
}

/**
 * Stands in for the signed-in window while its chunk loads: the title bar
 * over the empty window; with `onRetry`, once it failed to load, an error
 * that tries again in the middle.
 */
function SignedInLoading({ onRetry }: { onRetry?: () => void }) {
  return (
    <div className="flex h-full flex-col" data-screen={onRetry ? "signed-in-failed" : "signed-in-loading"}>
      <TitleBar variant="app" />
      {onRetry ? (
        <div className="flex flex-1 items-center justify-center p-6">
          <LoadError onRetry={onRetry} />
        </div>
      ) : null}
    </div>
  );
}

/** The root of the page: the booting screen until the start has finished, then the signed-out or signed-in layout. */
export function AppRoot() {
  const [outcome, setOutcome] = useState<BootOutcome | null>(null);
  const authed = useStore(appStore, (state) => state.authed);
  const legalOpen = useStore(appStore, (state) => typeof state.legal === "string");
  useGlobalShortcuts();

  // A stored sign-in is known before the start has finished: the signed-in
  // window loads meanwhile.
  useEffect(() => {
    if (authed) void SignedInLayout.preload().catch(() => undefined);
  }, [authed]);

  useEffect(() => {
    void bootApp().then(setOutcome);
  }, []);

  // The automatic update checks start once the engine has booted, whether or
  // not anyone is signed in.
  const booted = useStore(appStore, (state) => state.booted);
  useEffect(() => {
    if (booted) startUpdateChecks();
  }, [booted]);

  if (!outcome || !outcome.ok) {
    return (
      <>
        <BootingScreen failed={outcome?.ok === false} />
        <TextContextMenu />
        <TooltipLayer />
      </>
    );
  }
  return (
    <>
      {authed ? (
        <SignedInLayout />
      ) : (
        <div className="relative h-full" data-screen="signed-out" data-boot="ok">
          <TitleBar variant="bare" />
          <AuthScreens />
        </div>
      )}
      <DialogHost />
      {legalOpen ? <LegalDocumentHost /> : null}
      <ToastStack />
      <TextContextMenu />
      <TooltipLayer />
    </>
  );
}
