import { useEffect, useState } from "react";
import { useStore } from "zustand";

import { bootApp, type BootOutcome } from "../boot";
import { appStore } from "../engine/store";
import { startUpdateChecks } from "../engine/updateClient";
import { AuthScreens } from "./auth/AuthScreens";
import { TitleBar } from "./chrome/TitleBar";
import { LogoTile } from "./components/LogoTile";
import { Composer } from "./composer/Composer";
import { ConversationView } from "./conversation/ConversationView";
import { DialogHost } from "./DialogHost";
import { SidePanel } from "./panel/SidePanel";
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

/** The signed-in window: the title bar over the conversation and the composer, with the side panel in code mode. */
function SignedInLayout() {
  const mode = useStore(appStore, (state) => state.mode);
  const screen = useStore(appStore, (state) => state.screen);
  const panelOpen = useStore(appStore, (state) => state.settings.panelOpen);
  return (
    <div className="flex h-full flex-col" data-screen="signed-in" data-boot="ok">
      <TitleBar variant="app" />
      <div className="flex min-h-0 flex-1">
        <main className="flex min-w-0 flex-1 flex-col">
          <VerifyBanner />
          {screen === "conversation" ? (
            <>
              <div className="min-h-0 flex-1">
                <ConversationView />
              </div>
              <Composer />
            </>
          ) : null}
        </main>
        {mode === "code" && panelOpen && screen === "conversation" ? <SidePanel /> : null}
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
      <ToastStack />
      <TextContextMenu />
    </>
  );
}
