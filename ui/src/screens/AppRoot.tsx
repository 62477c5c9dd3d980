import { useEffect, useState } from "react";
import { useStore } from "zustand";

import { bootApp, type BootOutcome } from "../boot";
import { appStore } from "../engine/store";
import { AuthScreens } from "./auth/AuthScreens";
import { TitleBar } from "./chrome/TitleBar";
import { LogoTile } from "./components/LogoTile";
import { DialogHost } from "./DialogHost";
import { TextContextMenu } from "./TextContextMenu";
import { ToastStack } from "./ToastStack";
import { useGlobalShortcuts } from "./useGlobalShortcuts";
import { VerifyBanner } from "./verify/VerifyBanner";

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

/** The root of the page: the booting screen until the start has finished, then the signed-out or signed-in layout. */
export function AppRoot() {
  const [outcome, setOutcome] = useState<BootOutcome | null>(null);
  const authed = useStore(appStore, (state) => state.authed);
  useGlobalShortcuts();

  useEffect(() => {
    void bootApp().then(setOutcome);
  }, []);

  if (!outcome || !outcome.ok) {
    return (
      <>
        <BootingScreen failed={outcome?.ok === false} />
        <TextContextMenu />
      </>
    );
  }
  return (
    <>
      {authed ? (
        <div className="flex h-full flex-col" data-screen="signed-in" data-boot="ok">
          <TitleBar variant="app" />
          <VerifyBanner />
          {/* The sidebar, the conversation and the composer take this place once they exist. */}
          <main className="min-h-0 flex-1" />
        </div>
      ) : (
        <div className="relative h-full" data-screen="signed-out" data-boot="ok">
          <TitleBar variant="bare" />
          <AuthScreens />
        </div>
      )}
      <DialogHost />
      <ToastStack />
      <TextContextMenu />
    </>
  );
}
